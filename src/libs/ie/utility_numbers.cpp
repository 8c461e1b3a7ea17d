// Numbers through text: the readers, the 8-byte integer helpers and packed
// decimal.
#include "libs/ie/utility_numbers.h"

#include "libs/ie/iemessages.h"

#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Compared with ColType in PackedToText, where these two types take the even-precision rule for
// the spare leading digit.
constexpr int16_t COL_NUMERIC = 2;
constexpr int16_t COL_DECIMAL = 3;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Ends at the terminator too, since a null byte is neither blank nor tab, so an all-blank text
// yields a pointer to its end.
const char *skip_blanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// Ties to even: the first dropped digit decides, a 5 rounds up when a later
// dropped digit is non-zero and otherwise towards the even neighbour.
bool rounds_up(int first_dropped, bool later_nonzero, bool kept_odd)
{
    // With a kept value of 2, "2.5" stays 2 and "2.51" becomes 3; with a kept value of 3, "3.5"
    // becomes 4. The callers gather the three arguments while they scan, so no floating-point
    // value takes part in the rounding.
    if (first_dropped > 5)
        return true;
    if (first_dropped < 5)
        return false;
    return later_nonzero || kept_odd;
}

// The number reader's locale, made once: reading never depends on (nor
// changes) the process locale.
locale_t reading_locale()
{
    // The function-local static is initialised on the first call and kept for the life of the
    // process. strtod_l and nl_langinfo_l both take it, so the radix written into a text is the
    // one the reader expects.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// READ_TOO_LARGE covers both ends of the range for the float readers, which carry a separate flag
// to choose between the two messages. READ_TOO_MANY_DECIMALS comes only from read_decimal in
// strict mode.
enum ReadResult { READ_OK = 0, READ_TOO_LARGE = 1, READ_INVALID = 2, READ_TOO_MANY_DECIMALS = 3 };

// Picks one of four message numbers by side and kind of failure for the integer readers. Any
// result other than READ_INVALID takes the "large" pair, so a new ReadResult reaching this
// function would be reported as too large.
int16_t report(ImpExpHandle *h, const ConvDef *conv, const char *text, bool import_side, int invalid_import,
               int invalid_export, int large_import, int large_export, ReadResult result)
{
    int16_t number = MessageFieldNumber(conv, import_side);
    int message = result == READ_INVALID ? (import_side ? invalid_import : invalid_export)
                                         : (import_side ? large_import : large_export);
    return IssueMessage(h, message, text, number, conv->Name);
}

// Trims the text and takes its one sign: where the number's digits start,
// or null for a text of blanks only (which reads as 0).
const char *number_start(char *text, bool *negative)
{
    // Shortens the caller's buffer itself, so a message issued later shows the text without its
    // trailing blanks. The digit loops rely on it as well: a blank they still meet has something
    // after it.
    TrimRight(text);
    const char *p = skip_blanks(text);
    *negative = false;
    if (!*p)
        return nullptr;
    // Only one sign is consumed. A second one is left for the caller's digit loop, and a sign
    // alone leaves an empty rest, which the callers reject because no digit was seen.
    if (*p == '+' || *p == '-')
        *negative = *p++ == '-';
    return p;
}

// The shared reading rule of the decimal readers: the mantissa's digits, the
// count of fraction digits and the exponent, then value * 10^k computed
// exactly from the digits, rounded to nearest, ties to even.
ReadResult read_decimal(char *text, NumberMarks marks, bool pre_scaled, bool strict, bool point_counts_when_scaled,
                        int scale, int precision, uint64_t limit_magnitude, bool *negative, uint64_t *magnitude)
{
    *magnitude = 0;
    // Null here means blanks only, which is a valid 0; a sign without digits is not null and fails
    // at the any_digit test further down.
    const char *p = number_start(text, negative);
    if (!p)
        return READ_OK;

    // The digits are collected as text because a mantissa may be longer than 64 bits hold. Range
    // is judged only once the exponent and scale are known, so "1000000000000000000000e-20" can
    // still be read as 10.
    std::string digits;
    int fraction_digits = 0;
    bool in_fraction = false;
    bool any_digit = false;
    for (; *p; ++p) {
        char c = *p;
        if (is_digit(c)) {
            any_digit = true;
            digits.push_back(c);
            if (in_fraction)
                ++fraction_digits;
        } else if (!in_fraction && c == marks.point) {
            // The 32-bit reader lets a point through in pre-scaled text, where it has no effect on
            // the value: "1.23" gives 123. The 64-bit reader rejects the same text.
            if (pre_scaled && !point_counts_when_scaled)
                return READ_INVALID;
            in_fraction = true;
        } else if (!in_fraction && marks.thousands && c == marks.thousands) {
            // Separators are dropped wherever they stand before the point, with no check of group
            // lengths. After the point a separator ends the scan and the text is refused as having
            // an unread rest.
            continue;
        } else {
            // Stops at an exponent letter or at anything foreign, a second point included;
            // whatever the exponent step does not consume is caught by the test for leftover text.
            break;
        }
    }
    if (!any_digit)
        return READ_INVALID;

    long exponent = 0;
    if (*p == 'e' || *p == 'E') {
        ++p;
        bool exponent_negative = false;
        if (*p == '+' || *p == '-')
            exponent_negative = *p++ == '-';
        while (is_digit(*p)) {
            // Stops accumulating once the exponent reaches 100000, so it stays below 1000000 and
            // cannot overflow however many digits follow. The remaining digits are still consumed,
            // or they would count as unread text.
            if (exponent < 100000)
                exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        if (exponent_negative)
            exponent = -exponent;
    }
    if (*p)
        return READ_INVALID;
    // Counts the fraction digits as written, trailing zeros included and before the exponent is
    // applied: with scale 2, "1.230" is refused although its value would fit.
    if (strict && fraction_digits > scale)
        return READ_TOO_MANY_DECIMALS;

    // The digits stand for digits * 10^-fraction_digits; the result is the
    // value times 10^scale (or, pre-scaled, the digits as they stand).
    long k = exponent + (pre_scaled ? 0 : scale - fraction_digits);
    // Leading zeros must go before the length is judged, or a long run of them would look like a
    // large number. An all-zero mantissa returns here, so "0e99" reads as 0 instead of failing the
    // size test below.
    size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return READ_OK;
    digits.erase(0, first);
    long n = static_cast<long>(digits.size());
    // For "12.345" with scale 2 the digits are 12345, k is 0 + 2 - 3 = -1 and n is 5, so kept is
    // 4: the value is 1234 and the 5 is dropped. The tie leaves the even 1234, while "12.355"
    // becomes 1236.
    long kept = n + k; // digits before the unit place
    uint64_t value = 0;
    // Nineteen digits fit in a uint64_t, so the accumulation loops below cannot overflow. More
    // than nineteen exceed every permitted precision anyway.
    if (kept > 19)
        return READ_TOO_LARGE;
    // Nothing is dropped in this branch: all digits are taken and k zeros appended. For "7" with
    // scale 2, k is 2 and the value becomes 700.
    if (k >= 0) {
        for (char c : digits)
            value = value * 10 + static_cast<uint64_t>(c - '0');
        for (long i = 0; i < k; ++i) {
            if (value > UINT64_MAX / 10)
                return READ_TOO_LARGE;
            value *= 10;
        }
    } else {
        // A negative kept runs this loop zero times and leaves value at 0. "0.0004" with scale 2
        // has the single digit 4, k = -2 and kept = -1, so the first dropped digit is a 0 and the
        // result stays 0.
        for (long i = 0; i < kept; ++i)
            value = value * 10 + static_cast<uint64_t>(digits[static_cast<size_t>(i)] - '0');
        int first_dropped = kept >= 0 ? digits[static_cast<size_t>(kept)] - '0' : 0;
        bool later_nonzero = false;
        for (long i = kept >= 0 ? kept + 1 : 0; i < n; ++i)
            if (digits[static_cast<size_t>(i)] != '0')
                later_nonzero = true;
        if (kept < 0 && n > 0)
            later_nonzero = true; // every digit lies below the first dropped place
        if (rounds_up(first_dropped, later_nonzero, value & 1))
            ++value;
    }
    // Clamped so the index stays inside kPow10, whose last entry is 10^18. The test comes after
    // rounding because rounding can add a digit: with precision 4 and scale 2, "99.995" becomes
    // 10000, which is not below 10^4 and is refused.
    int p10 = precision < 1 ? 1 : precision > 18 ? 18 : precision;
    if (value >= static_cast<uint64_t>(kPow10[p10]) || value > limit_magnitude)
        return READ_TOO_LARGE;
    *magnitude = value;
    // The magnitude is written only on success; each rejected path leaves the 0 set at the start.
    return READ_OK;
}

// Shared body of the four decimal entry points. "wide" settles three things together: the size
// stored in ColData, the magnitude limit, and whether pre-scaled text may contain a point.
int16_t text_to_decimal(ImpExpHandle *h, ConvDef *conv, char *text, bool pre_scaled, bool strict, NumberMarks marks,
                        bool wide)
{
    bool negative = false;
    uint64_t magnitude = 0;
    // The 32-bit limit takes effect from precision 10 on, where 10^precision exceeds INT32_MAX. In
    // the wide case the precision clamp at 18 is the tighter bound. Being symmetric, the limit
    // also makes the later negation and narrowing exact.
    uint64_t limit = wide ? static_cast<uint64_t>(INT64_MAX) : static_cast<uint64_t>(INT32_MAX);
    ReadResult r = read_decimal(text, marks, pre_scaled, strict, !wide, conv->ColScale, conv->ColPrec, limit,
                                &negative, &magnitude);
    int64_t value = 0;
    if (r == READ_OK)
        value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    // The store happens before the result is examined, so a rejected text overwrites ColData with
    // 0 and no earlier record's value remains there. memcpy is used because the buffer need not be
    // aligned.
    if (wide) {
        memcpy(conv->ColData, &value, sizeof(int64_t));
    } else {
        int32_t v32 = static_cast<int32_t>(value);
        memcpy(conv->ColData, &v32, sizeof(int32_t));
    }
    if (r == READ_OK)
        return 0;
    int16_t number = MessageFieldNumber(conv, true);
    int message = r == READ_INVALID ? 332 : r == READ_TOO_LARGE ? 330 : 343;
    return IssueMessage(h, message, text, number, conv->Name);
}

} // namespace

NumberMarks FieldMarks(const ConvDef *conv)
{
    // A thousands separator of 0 is passed on unchanged and means none; the readers test for it
    // before comparing, so it cannot match a character.
    return {conv->DecimalPoint ? conv->DecimalPoint : '.', conv->ThousandsSeparator};
}

int16_t MessageFieldNumber(const ConvDef *conv, bool import_side)
{
    // A FieldNo of 0 stands for a column without a field, hence the fall back to the column
    // number.
    if (import_side && conv->FieldNo != 0)
        return conv->FieldNo;
    return conv->ColNo;
}

// ---- TextToInt32 ------------------------------------------------------------------------------

int16_t TextToInt32(ImpExpHandle *handle, const ConvDef *conv, char *text, int32_t *out, bool import_side,
                    bool no_fraction)
{
    return TextToInt32(handle, conv, text, out, import_side, no_fraction, FieldMarks(conv));
}

int16_t TextToInt32(ImpExpHandle *handle, const ConvDef *conv, char *text, int32_t *out, bool import_side,
                    bool no_fraction, NumberMarks marks)
{
    *out = 0;
    bool negative;
    const char *p = number_start(text, &negative);
    if (!p)
        return 0;

    uint64_t magnitude = 0;
    bool in_fraction = false, any_digit = false, later_nonzero = false;
    // -1 marks that no fraction digit has been seen, which keeps "5." apart from "5.0" and skips
    // the rounding step.
    int first_dropped = -1;
    ReadResult result = READ_OK;
    for (; *p && result == READ_OK; ++p) {
        char c = *p;
        if (in_fraction) {
            // A thousands separator, a second point or an exponent after the point all end up here
            // as invalid. Only the first fraction digit and whether a later one is non-zero are
            // kept, so a fraction of any length needs no storage.
            if (!is_digit(c))
                result = READ_INVALID;
            else if (first_dropped < 0)
                first_dropped = c - '0';
            else if (c != '0')
                later_nonzero = true;
            any_digit = true;
        } else if (is_digit(c)) {
            any_digit = true;
            magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
            // A coarse stop that keeps the 64-bit accumulator from overflowing on long texts. The
            // exact limit is applied after rounding, once the sign and the fraction are both
            // accounted for.
            if (magnitude > UINT32_MAX)
                result = READ_TOO_LARGE;
        } else if (c == marks.point) {
            // With no_fraction the point itself is refused, so "5." fails even though no digit
            // follows it.
            if (no_fraction)
                result = READ_INVALID;
            in_fraction = true;
        } else if (!(marks.thousands && c == marks.thousands)) {
            result = READ_INVALID; // a blank included: "12 34" is not one number
        }
    }
    // Catches a lone sign or a lone point. ".5" does count as a number: it is a tie on 0 and
    // rounds to 0, while ".6" gives 1.
    if (result == READ_OK && !any_digit)
        result = READ_INVALID;
    if (result == READ_OK && first_dropped >= 0 && rounds_up(first_dropped, later_nonzero, magnitude & 1))
        ++magnitude;
    // Must follow the rounding: "2147483647.5" is a tie on an odd number and becomes 2147483648,
    // which is too large, whereas the same text with a minus sign is exactly the smallest int32_t
    // and is accepted.
    if (result == READ_OK && magnitude > (negative ? 2147483648ull : 2147483647ull))
        result = READ_TOO_LARGE;
    if (result != READ_OK)
        return report(handle, conv, text, import_side, 332, 333, 330, 331, result);
    *out = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
    return 0;
}

// ---- decimals ----------------------------------------------------------------------------------

int16_t TextToDecimal32(ImpExpHandle *handle, ConvDef *conv, char *text, bool pre_scaled, bool strict)
{
    return text_to_decimal(handle, conv, text, pre_scaled, strict, FieldMarks(conv), false);
}

int16_t TextToDecimal32(ImpExpHandle *handle, ConvDef *conv, char *text, bool pre_scaled, bool strict,
                        NumberMarks marks)
{
    return text_to_decimal(handle, conv, text, pre_scaled, strict, marks, false);
}

int16_t TextToDecimal64(ImpExpHandle *handle, ConvDef *conv, char *text, bool pre_scaled, bool strict)
{
    return text_to_decimal(handle, conv, text, pre_scaled, strict, FieldMarks(conv), true);
}

int16_t TextToDecimal64(ImpExpHandle *handle, ConvDef *conv, char *text, bool pre_scaled, bool strict,
                        NumberMarks marks)
{
    return text_to_decimal(handle, conv, text, pre_scaled, strict, marks, true);
}

// ---- TextToInt64 ----------------------------------------------------------------------------------

int16_t TextToInt64(ImpExpHandle *handle, const ConvDef *conv, char *text, Int64Value *out, bool import_side,
                    bool no_fraction)
{
    return TextToInt64(handle, conv, text, out, import_side, no_fraction, FieldMarks(conv));
}

int16_t TextToInt64(ImpExpHandle *handle, const ConvDef *conv, char *text, Int64Value *out, bool import_side,
                    bool no_fraction, NumberMarks marks)
{
    *out = Int64Make(0);
    bool negative;
    const char *p = number_start(text, &negative);
    if (!p)
        return 0;
    // The negative side reaches one further. Because 2^63 has no positive int64_t, the final
    // negation is done in unsigned arithmetic before the cast.
    const uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;

    uint64_t magnitude = 0;
    bool any_digit = false;
    ReadResult result = READ_OK;
    for (; *p && result == READ_OK; ++p) {
        char c = *p;
        if (is_digit(c)) {
            any_digit = true;
            uint64_t d = static_cast<uint64_t>(c - '0');
            // Tests before multiplying, so magnitude cannot pass the limit. With
            // 922337203685477580 read so far, a 7 gives (limit - 7) / 10 = 922337203685477580 and
            // is accepted; an 8 gives 922337203685477579 and is refused, unless a minus sign has
            // raised the limit by one.
            if (magnitude > (limit - d) / 10)
                result = READ_TOO_LARGE;
            else
                magnitude = magnitude * 10 + d;
        } else if (c == marks.point) {
            // Leaves p on the point, which is how the code after the loop knows that a fraction
            // follows.
            break;
        } else if (!(c == ' ' || (marks.thousands && c == marks.thousands))) {
            // Only a space is passed over between digits; a tab before the point is invalid, as is
            // an exponent letter.
            result = READ_INVALID;
        }
    }
    if (result == READ_OK && *p == marks.point) {
        if (no_fraction)
            result = READ_INVALID;
        ++p;
        int first_dropped = -1;
        bool later_nonzero = false;
        // A blank ends the fraction here, unlike the whole part where spaces are skipped. The
        // check after the loop then refuses any text behind that blank, so "1.5 2" is invalid.
        for (; result == READ_OK && *p && *p != ' ' && *p != '\t'; ++p) {
            if (!is_digit(*p))
                result = READ_INVALID;
            else if (first_dropped < 0)
                first_dropped = *p - '0';
            else if (*p != '0')
                later_nonzero = true;
            any_digit = true;
        }
        // Text is trimmed: whatever follows a blank here is not a blank.
        if (result == READ_OK && *skip_blanks(p))
            result = READ_INVALID;
        if (result == READ_OK && first_dropped >= 0 && rounds_up(first_dropped, later_nonzero, magnitude & 1)) {
            // Checked before the increment because magnitude may already stand at the limit.
            // "9223372036854775807.5" would round to 2^63 and is refused; "-9223372036854775808.5"
            // is a tie on an even number and stays at -2^63.
            if (magnitude == limit)
                result = READ_TOO_LARGE;
            else
                ++magnitude;
        }
    }
    if (result == READ_OK && !any_digit)
        result = READ_INVALID;
    if (result != READ_OK)
        return report(handle, conv, text, import_side, 332, 333, 330, 331, result);
    *out = Int64Make(negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude));
    return 0;
}

// ---- floats ----------------------------------------------------------------------------------------

namespace {

const char *reading_radix(size_t *length)
{
    // The result is a string and may be more than one byte long, so its length is handed back with
    // it and used for sizing the copy.
    const char *radix = nl_langinfo_l(RADIXCHAR, reading_locale());
    // The "." fallback also keeps the length at one or more, which the buffer size computed from
    // it depends on.
    if (!radix || !*radix)
        radix = ".";
    *length = strlen(radix);
    return radix;
}

// Writes the localised text to out, which holds strlen(text) * the radix's
// length + 1 bytes.
void localise_into(char *out, char decimal_point, char thousands_separator, const char *text, const char *radix,
                   size_t radix_length)
{
    for (const char *p = text; *p; ++p) {
        // Tested before the decimal point, so a character set as both marks is dropped. With "."
        // as separator and "," as point, "1.234,5" becomes "1234.5" when the radix is ".".
        if (thousands_separator && *p == thousands_separator)
            continue;
        if (*p == decimal_point) {
            memcpy(out, radix, radix_length);
            out += radix_length;
        } else {
            *out++ = *p;
        }
    }
    *out = '\0';
}

} // namespace

char *LocaliseNumberText(char decimal_point, char thousands_separator, const char *text)
{
    size_t radix_length = 0;
    const char *radix = reading_radix(&radix_length);
    // Sized for the worst case in which each character is a decimal point and grows to the full
    // radix. The caller owns the copy and releases it with free.
    char *copy = static_cast<char *>(malloc(strlen(text) * radix_length + 1));
    if (copy)
        localise_into(copy, decimal_point, thousands_separator, text, radix, radix_length);
    return copy;
}

namespace {

// 0 with the value, or the read result.
ReadResult read_double(char *text, NumberMarks marks, double *value, int *range_error, bool *no_memory)
{
    *value = 0;
    *range_error = 0;
    *no_memory = false;
    // Needed because anything left behind the number counts as unread. Leading blanks need no such
    // step: strtod_l skips them.
    TrimRight(text);
    // Read in the "C" locale, a "." that is not the field's decimal point
    // must not pass for one.
    if (marks.point != '.' && marks.thousands != '.' && strchr(text, '.'))
        return READ_INVALID;
    // A number of a field fits on the stack: no record allocates for it.
    char small[128];
    size_t radix_length = 0;
    const char *radix = reading_radix(&radix_length);
    const size_t need = strlen(text) * radix_length + 1;
    // With a one-byte radix a text of up to 127 characters stays on the stack. The comparison of
    // work with small further down decides whether there is anything to free.
    char *work = need <= sizeof small ? small : static_cast<char *>(malloc(need));
    if (!work) {
        *no_memory = true;
        // The READ_INVALID is only a carrier; report_float looks at no_memory first and posts the
        // memory message instead.
        return READ_INVALID;
    }
    localise_into(work, marks.point, marks.thousands, text, radix, radix_length);
    char *end = nullptr;
    // strtod_l leaves errno alone on success, so an old ERANGE would otherwise be taken for this
    // number's.
    errno = 0;
    double v = strtod_l(work, &end, reading_locale());
    int error = errno;
    // Taken before the free because end points into work. An empty text converts nothing and
    // leaves end at the terminator, so it reads as 0, while "abc" leaves end at the "a" and is
    // refused.
    bool unread = *end != '\0';
    if (work != small)
        free(work);
    if (unread)
        return READ_INVALID;
    if (error == ERANGE) {
        *range_error = v > DBL_MAX ? 1 : -1;
        return READ_TOO_LARGE;
    }
    if (!std::isfinite(v))
        return READ_INVALID; // "inf" and "nan" are no value for a column
    *value = v;
    return READ_OK;
}

int16_t report_float(ImpExpHandle *h, const ConvDef *conv, const char *text, bool import_side, ReadResult r,
                     bool too_large, bool no_memory)
{
    // Has to come first: a failed allocation also arrives with READ_INVALID and would otherwise be
    // reported as a bad number.
    if (no_memory)
        return IssueMessage(h, 101);
    int16_t number = MessageFieldNumber(conv, import_side);
    int message;
    if (r == READ_INVALID)
        message = import_side ? 332 : 333;
    else if (too_large)
        message = import_side ? 334 : 335;
    else
        message = import_side ? 336 : 337;
    return IssueMessage(h, message, text, number, conv->Name);
}

} // namespace

int16_t TextToDouble(ImpExpHandle *handle, const ConvDef *conv, char *text, double *out, bool import_side)
{
    return TextToDouble(handle, conv, text, out, import_side, FieldMarks(conv));
}

int16_t TextToDouble(ImpExpHandle *handle, const ConvDef *conv, char *text, double *out, bool import_side,
                     NumberMarks marks)
{
    double v = 0;
    int range = 0;
    bool no_memory = false;
    // The value goes through a local, so *out receives it only after the read has succeeded and is
    // 0 otherwise.
    ReadResult r = read_double(text, marks, &v, &range, &no_memory);
    *out = 0;
    if (r != READ_OK)
        return report_float(handle, conv, text, import_side, r, range > 0, no_memory);
    *out = v;
    return 0;
}

int16_t TextToReal(ImpExpHandle *handle, const ConvDef *conv, char *text, float *out, bool import_side)
{
    return TextToReal(handle, conv, text, out, import_side, FieldMarks(conv));
}

int16_t TextToReal(ImpExpHandle *handle, const ConvDef *conv, char *text, float *out, bool import_side,
                   NumberMarks marks)
{
    double v = 0;
    int range = 0;
    bool no_memory = false;
    // Reads with double precision and range, then checks the float range itself before narrowing.
    ReadResult r = read_double(text, marks, &v, &range, &no_memory);
    *out = 0;
    // Starts from what the double reader found; the checks below apply only to a value that fits a
    // double but perhaps not a float.
    bool too_large = range > 0;
    if (r == READ_OK) {
        double magnitude = std::fabs(v);
        // The bounds are the largest finite float and the smallest normal one, compared as a
        // magnitude so that both signs are treated alike. "1e39" is too large and "1e-39" too
        // small; a true 0 is exempted from the lower bound.
        if (magnitude > 3.4028234663852886e38) {
            r = READ_TOO_LARGE;
            too_large = true;
        } else if (v != 0 && magnitude < 1.1754943508222875e-38) {
            r = READ_TOO_LARGE;
            too_large = false;
        }
    }
    if (r != READ_OK)
        return report_float(handle, conv, text, import_side, r, too_large, no_memory);
    *out = static_cast<float>(v);
    return 0;
}

// ---- 8-byte integers --------------------------------------------------------------------------------

int32_t Int64ToText(int32_t high, uint32_t low, char *out)
{
    Int64Value v = {low, static_cast<uint32_t>(high)};
    // The longest result, "-9223372036854775808", has 20 characters, and the terminator makes 21.
    return snprintf(out, 21, "%lld", static_cast<long long>(Int64Get(v)));
}

int32_t FormatInt64Value(const Int64Value *value, char *out)
{
    // The cast only changes the type of the high word; Int64ToText turns it back into the same 32
    // bits.
    return Int64ToText(static_cast<int32_t>(value->high), value->low, out);
}

int32_t Int32ToInt64(int32_t value, Int64Value *out)
{
    *out = Int64Make(value);
    // The return value equals the high word read as signed. For -5 the words are low 4294967291
    // and high 4294967295, and the result is -1.
    return value < 0 ? -1 : 0;
}

// The range test is written as a negated "inside" condition so that a NaN, for which each
// comparison is false, takes the error path too. Both bounds are powers of two and therefore exact
// as doubles.
int16_t DoubleToInt64(ImpExpHandle *handle, const ConvDef *conv, double value, Int64Value *out)
{
    // -2^63 is the one value at the edge that fits.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) {
        *out = Int64Make(0);
        int16_t kind = handle ? handle->kind : 0;
        // These kinds get the import message with the field number; any other kind, as well as a
        // null handle's 0 if it matches none of them, gets the export message with the column
        // number.
        bool import = kind == OP_IMP_CONV || kind == OP_IMP_CONV_LOAD || kind == OP_IMP_LOAD || kind == OP_IMP_WRAP ||
                      kind == OP_IMP_SERVER_CONV;
        if (import)
            return IssueMessage(handle, 320, value, MessageFieldNumber(conv, true), conv->Name, "8-byte integer");
        return IssueMessage(handle, 353, value, conv->ColNo, conv->Name, 8);
    }
    // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4, the same tie rule the text
    // readers use.
    double rounded = std::nearbyint(value);
    if (rounded >= 9223372036854775808.0)
        rounded = 9223372036854775807.0; // unreachable: doubles this large are whole
    *out = Int64Make(static_cast<int64_t>(rounded));
    return 0;
}

// A double holds whole numbers exactly up to 2^53; beyond that the nearest double is stored, so
// 9007199254740993 becomes 9007199254740992.
double *Int64ToDouble(const Int64Value *value, double *out)
{
    *out = static_cast<double>(Int64Get(*value));
    return out;
}

// ---- packed decimal ------------------------------------------------------------------------------------

int16_t PackedToText(ImpExpHandle *handle, const ConvDef *conv, std::string &out)
{
    out.clear();
    const unsigned char *bytes = static_cast<const unsigned char *>(conv->FieldData);
    int32_t n = conv->FieldLen;
    // There is no nibble to name in this case, so the message carries 0 in its place.
    if (n <= 0 || !bytes)
        return IssueMessage(handle, 338, MessageFieldNumber(conv, true), conv->Name, 0);
    bool sign_first = conv->Endian == 1;
    int32_t nibbles = 2 * n;
    // Nibble 0 is the high half of the first byte. The bytes 12 34 5C (hex) give 1, 2, 3, 4, 5, C:
    // with the sign last that is plus and the digits 12345, and with ColScale 2 and precision 5
    // the result is "+123.45".
    auto nibble = [bytes](int32_t i) { return i % 2 == 0 ? bytes[i / 2] >> 4 : bytes[i / 2] & 0x0F; };
    int sign = sign_first ? nibble(0) : nibble(nibbles - 1);
    char sign_char;
    if (sign == 0xC || sign == 0xF)
        sign_char = '+';
    else if (sign == 0xD || sign == 0xE)
        sign_char = '-';
    else
        return IssueMessage(handle, 338, MessageFieldNumber(conv, true), conv->Name, sign);

    std::string digits;
    // Both layouts hold 2n - 1 digits; a leading sign only shifts the window by one nibble.
    int32_t from = sign_first ? 1 : 0;
    for (int32_t i = from; i < from + nibbles - 1; ++i) {
        int d = nibble(i);
        if (d > 9) {
            out.clear();
            return IssueMessage(handle, 338, MessageFieldNumber(conv, true), conv->Name, d);
        }
        digits.push_back(static_cast<char>('0' + d));
    }
    int16_t type = conv->ColType;
    // A time with an odd number of fraction digits fills every place of the
    // field its export writes: the first digit is then the hour's.
    const int32_t places = nibbles - 1;
    bool decimal = type == COL_NUMERIC || type == COL_DECIMAL;
    bool time_column = type == 10 || type == 15;
    // An even precision leaves one place over, as precision 4 in the five places of three bytes.
    // For the time types it depends on the width: seven places with scale 0 give 7 > 6 and a spare
    // digit, while scale 1 gives 7 > 7, which is false, so the first digit is kept.
    bool spare_digit = (decimal && conv->ColPrec % 2 == 0) || type == 9 || type == 11 || type == 16 ||
                       (time_column && places > 6 + conv->ColScale);
    // Overwrites the digit instead of removing it, so the digit count and the position of the
    // point are unchanged. The nibble has already been checked to be 0 to 9 like the others.
    if (spare_digit)
        digits[0] = '0';
    int32_t scale = conv->ColScale;
    if (scale > 0) {
        int32_t count = static_cast<int32_t>(digits.size());
        // Digits "123" with scale 5 get 5 - 3 + 1 = 3 zeros and become "000123", then "0.00123".
        // Without the padding the insert position below would fall before the start of the string.
        if (scale >= count) // no digit before the point: zeros stand in for them
            digits.insert(0, static_cast<size_t>(scale - count + 1), '0');
        digits.insert(digits.size() - static_cast<size_t>(scale), 1, '.');
    }
    // The sign is written for positive values as well, and the point is "." whatever the
    // definition's own mark, so a reader of this text needs marks with "." as the point.
    out.push_back(sign_char);
    out += digits;
    return 0;
}

int32_t TextToPacked(ConvDef *conv, const char *text)
{
    int32_t n = conv->FieldLen;
    if (n <= 0)
        return -1;
    char point = conv->DecimalPoint ? conv->DecimalPoint : '.';
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    std::string digits;
    for (const char *p = text; *p; ++p) {
        // The point is dropped without any scaling: "12.5" and "125" pack to the same digits. The
        // text must already carry as many fraction digits as the field's scale.
        if (*p == point || *p == '.')
            continue;
        if (!is_digit(*p))
            return -1;
        digits.push_back(*p);
    }
    int32_t places = 2 * n - 1;
    size_t first = digits.find_first_not_of('0');
    // Leading zeros do not count against the available places. A text without digits, or with
    // zeros only, leaves nothing here and is filled up to a packed 0.
    digits.erase(0, first == std::string::npos ? digits.size() : first);
    if (static_cast<int32_t>(digits.size()) > places)
        return -1;
    // The subtraction cannot wrap, since the length was just checked against places.
    digits.insert(0, static_cast<size_t>(places) - digits.size(), '0');

    // Nibbles in order: the sign first or last, the digits around it.
    unsigned char sign = negative ? 0xD : 0xC;
    // Ends up with exactly 2n entries, the sign and 2n - 1 digits. "-12.5" in two bytes gives 1,
    // 2, 5, D and the bytes 12 5D (hex); with Endian 1 it gives D, 1, 2, 5 and the bytes D1 25.
    std::string nibbles;
    if (conv->Endian == 1)
        nibbles.push_back(static_cast<char>(sign));
    for (char c : digits)
        nibbles.push_back(static_cast<char>(c - '0'));
    if (conv->Endian != 1)
        nibbles.push_back(static_cast<char>(sign));
    // Reached only after all checks have passed, so a refused text leaves the field untouched.
    // FieldData must have room for FieldLen bytes.
    unsigned char *out = static_cast<unsigned char *>(conv->FieldData);
    for (int32_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(nibbles[static_cast<size_t>(2 * i)] << 4 |
                                            nibbles[static_cast<size_t>(2 * i + 1)]);
    return n;
}
