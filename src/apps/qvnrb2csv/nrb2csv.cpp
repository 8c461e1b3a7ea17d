/*
 * Turns an NRB dump into CSV text, one line per record. nrb_to_csv builds a Converter; convert
 * reads the first eight bytes and picks the reader for the version found there. That reader turns
 * the header's column descriptions into Plan entries, and only when all of them are known are
 * their offsets in a record set. convert_record then walks the plans for a record and writes text
 * into the shared OutBuf, which run flushes at the end, after a failure too. Failures travel up as
 * -1, with the reason in the Converter's error fields or already printed, and run reports them
 * last.
 */
#include "apps/qvnrb2csv/nrb2csv.h"

#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "libs/clientutil/compat.h"
#include "libs/clientutil/logsink.h"
#include "libs/lulcommon/nrb_reader.h"
#include "libs/ziroduz/ravedevoz.h"

namespace {

// Prefix of the messages printed by nrb2csv_message; holds until nrb2csv_set_program_name replaces
// it.
char g_program[100] = "qvnrb2csv";

std::string format(const char *fmt, ...) COMPAT_PRINTF_LIKE(1, 2);

std::string format(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    char *text = nrb_format_text(fmt, args);
    va_end(args);
    // A null result still gives a usable message, so callers can store or print the string without
    // a check. The text is copied before it is freed.
    std::string s = text ? text : "Out of memory";
    free(text);
    return s;
}

// ---------------------------------------------------------------- output

// Converted text is gathered here and handed to stdio in large pieces; a
// record costs no allocation.
struct OutBuf {
    FILE *file = nullptr;
    char *buf = nullptr;
    size_t len = 0;
    size_t cap = 0;
    int error = 0; // errno of a failed write

    // The first write error is kept and never cleared: later calls write nothing and return false.
    // Bytes go to stdio only, so the stream itself is neither flushed nor closed here.
    bool flush()
    {
        if (len > 0 && !error) {
            if (fwrite(buf, 1, len, file) != len)
                error = errno ? errno : EIO;
        }
        // The buffer is emptied even after an error, so that len can never run past cap while the
        // failure travels up.
        len = 0;
        return !error;
    }
    // Room for n more bytes; false when a flush failed.
    bool reserve(size_t n)
    {
        if (cap - len >= n)
            return true;
        if (!flush())
            return false;
        // The buffer is now empty, so only a request larger than the whole buffer fails here. In
        // that case error stays 0, as no write has failed.
        return cap >= n;
    }
    // Neither form of put checks for room: the caller must have reserved at least as many bytes as
    // it puts.
    void put(char c) { buf[len++] = c; }
    void put(const char *p, size_t n)
    {
        memcpy(buf + len, p, n);
        len += n;
    }
};

constexpr size_t OUT_CAPACITY = 1 << 16;

// Digits come out lowest first and are copied back in reverse. The do-while makes 0 print as "0",
// and 24 places hold the 20 digits of the largest 64-bit value. Returns the position after the
// last digit; no terminator is written.
char *put_uint(char *p, uint64_t v)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n)
        *p++ = digits[--n];
    return p;
}

// width is a minimum, not a limit: 7 at width 2 gives "07", while 123 at width 2 gives "123". A
// width of zero or less adds no zeros.
char *put_uint_padded(char *p, uint64_t v, int width)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    for (int i = n; i < width; ++i)
        *p++ = '0';
    while (n)
        *p++ = digits[--n];
    return p;
}

char *put_int(char *p, int64_t v)
{
    if (v < 0) {
        *p++ = '-';
        // Negating in unsigned arithmetic is defined for INT64_MIN too, where -v would overflow.
        return put_uint(p, uint64_t(0) - uint64_t(v));
    }
    return put_uint(p, uint64_t(v));
}

// "%02d" of a value that may be negative in a damaged file.
char *put_2d(char *p, int64_t v)
{
    if (v < 0) {
        *p++ = '-';
        // The sign counts towards the two places, as it does in printf: -5 is already full as "-5"
        // and gets no zero.
        return put_uint_padded(p, uint64_t(0) - uint64_t(v), 1);
    }
    return put_uint_padded(p, uint64_t(v), 2);
}

// width includes the sign: -5 at width 4 gives "-005", and 5 gives "0005".
char *put_padded(char *p, int64_t v, int width)
{
    if (v < 0) {
        *p++ = '-';
        return put_uint_padded(p, uint64_t(0) - uint64_t(v), width - 1);
    }
    return put_uint_padded(p, uint64_t(v), width);
}

// Doubles from a file may be anything; conversions to integers stay defined.
int64_t clamp_to_int64(double v)
{
    // Casting NaN or an out-of-range double to an integer is undefined, so these cases leave
    // early. The bounds lie just inside the 64-bit range of about 9.22e18, and the halved limits
    // leave callers room to add to the result, as civil_from_day does.
    if (std::isnan(v))
        return 0;
    if (v >= 9.2e18)
        return INT64_MAX / 2;
    if (v <= -9.2e18)
        return INT64_MIN / 2;
    return int64_t(v);
}

// nearbyint follows the current rounding mode; in the default one halves go to the even neighbour,
// so 2.5 gives 2 and 3.5 gives 4.
int64_t round_to_int64(double v)
{
    return clamp_to_int64(std::nearbyint(v));
}

// Day-time interval units: 0 day, 1 hour, 2 minute, 3 second, and how many
// of each a day holds.
constexpr int64_t kPerDay[4] = {1, 24, 1440, 86400};

// The fields after the leading one, from unit Unit down to unit Last, of a
// count of Last units: two digits each. Templates keep every divisor a
// constant.
template <int Unit, int Last> char *put_day_time_rest(char *q, int64_t n)
{
    // This has to be if constexpr: it ends the recursion, and with Last 3 the other branch would
    // otherwise be built for Unit 4 and index past the end of kPerDay.
    if constexpr (Unit > Last) {
        return q;
    } else {
        *q++ = Unit == 1 ? ' ' : ':';
        // The division turns the count into whole units of this field, and the remainder drops
        // what belongs to the field above. For seconds n = 93784 the hour is 93784 / 3600 = 26, 26
        // % 24 = 2, the minute 1563 % 60 = 3 and the second 4: " 02:03:04" after the day.
        q = put_2d(q, n / (kPerDay[Last] / kPerDay[Unit]) % (kPerDay[Unit] / kPerDay[Unit - 1]));
        return put_day_time_rest<Unit + 1, Last>(q, n);
    }
}

// A day-time interval of the fields from unit First down to unit Last, all
// split from one rounded count of Last units; the leading field is padded
// to width.
template <int First, int Last> char *put_day_time(char *q, double days, int width)
{
    // Rounding once, before the split, lets a carry reach the leading field. 1.99 days as day to
    // hour is 47.76 hours, rounded to 48, and prints day 2 hour 00 rather than day 1 hour 24.
    const int64_t n = round_to_int64(days * kPerDay[Last]);
    q = put_padded(q, n / (kPerDay[Last] / kPerDay[First]), width);
    return put_day_time_rest<First + 1, Last>(q, n);
}

// Proleptic Gregorian date of a day number (0001-01-01 is day 1).
void civil_from_day(int64_t day, int64_t *y, int *m, int *d)
{
    int64_t z = day - 1 + 306; // days since 0000-03-01
    // An era is 400 years, or 146097 days. Integer division truncates towards zero, so negative
    // values are shifted first to round down: z = -1 falls in era -1, which keeps doe within 0 to
    // 146096.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March, so the leap day ends the year and January and February belong to
    // the next calendar year. Day 1: z = 306, era 0, yoe 0, doy 306, mp = 1532 / 153 = 10, which
    // gives day 306 - 306 + 1 = 1, month 1 and year 0 + 1 = 1.
    int64_t mp = (5 * doy + 2) / 153;
    *d = int(doy - (153 * mp + 2) / 5 + 1);
    *m = int(mp < 10 ? mp + 3 : mp - 9);
    *y = yoe + era * 400 + (*m <= 2 ? 1 : 0);
}

char *put_date(char *p, int64_t day)
{
    int64_t y;
    int m, d;
    civil_from_day(day, &y, &m, &d);
    p = put_padded(p, y, 4);
    *p++ = '-';
    p = put_uint_padded(p, uint64_t(m), 2);
    *p++ = '-';
    return put_uint_padded(p, uint64_t(d), 2);
}

// Indexed by the number of fraction digits, so add_column must keep Plan::digits within 0 to 2.
const int64_t POW10[] = {1, 10, 100};

// fraction is a part of a day. It becomes one rounded count of the smallest unit shown, from which
// all fields are split: 0.5 with 2 digits gives f = 100 and n = 4320000, and 4320000 / 360000 = 12
// prints "12:00:00.00".
char *put_time(char *p, double fraction, int digits)
{
    int64_t f = POW10[digits];
    int64_t n = round_to_int64(double(f) * fraction * 86400.0);
    p = put_2d(p, n / (3600 * f));
    *p++ = ':';
    p = put_2d(p, (n % (3600 * f)) / (60 * f));
    *p++ = ':';
    p = put_2d(p, (n % (60 * f)) / f);
    if (digits > 0) {
        *p++ = '.';
        int64_t frac = n % f;
        // The remainder takes the sign of n. A negative one goes through put_int, since cast to
        // unsigned it would print as a number of about twenty digits.
        p = frac < 0 ? put_int(p, frac) : put_uint_padded(p, uint64_t(frac), digits);
    }
    return p;
}

// ---------------------------------------------------------------- locale

bool g_locale_utf8 = false;

// Appends a code point in the locale's multibyte form; false when the locale
// cannot express it. The caller has reserved 16 bytes.
bool put_codepoint(OutBuf &out, uint32_t cp)
{
    // The bytes land beyond out.len, which moves only on success, so a character that cannot be
    // expressed leaves no trace and a substitute can take its place.
    const int n = ucs_locale_put(cp, g_locale_utf8, out.buf + out.len);
    if (n < 0) {
        errno = EILSEQ;
        return false;
    }
    out.len += size_t(n);
    return true;
}

// ---------------------------------------------------------------- layout

// Every value other than character data is written straight into the output
// buffer after reserving this much: the longest is a DECIMAL of the largest
// scale accepted (sign, 19 digits, point, 19 fraction digits).
constexpr int MAX_DECIMAL_SCALE = 19;
constexpr size_t VALUE_TEXT_ROOM = 64;
static_assert(VALUE_TEXT_ROOM >= 2 + 2 * MAX_DECIMAL_SCALE + 1);

// add_column picks the kind once per column, and convert_record switches on it for each value that
// is not null.
enum Kind {
    K_CHAR,
    K_VARCHAR,
    K_DECIMAL4,
    K_DECIMAL8,
    K_INT8,
    K_INT16,
    K_INT32,
    K_DOUBLE,
    K_REAL,
    K_DATE,
    K_TIME,
    K_TIMESTAMP,
    K_INTERVAL_YM,
    K_INTERVAL_DT,
    K_UNKNOWN,
};

// How bytes become characters: D_RAW copies them unchanged, D_LATIN1 takes each byte value as the
// code point, and D_CODEC calls the plan's decoder.
enum Decode { D_RAW, D_LATIN1, D_CODEC };

// What convert_record needs to know about one column. add_column fills it in, except for offset,
// which place_columns sets once the whole list is known.
struct Plan {
    Kind kind;
    int offset;
    // Bytes taken in the fixed part of a record. For a VARCHAR that is the 8-byte slot holding its
    // offset and length, not the text.
    int size;
    int scale;
    int digits;     // times: fraction digits written (at most 2)
    int qualifier;  // intervals: precision with the low byte cleared
    int width;      // intervals: leading precision
    int type;
    int precision;
    Decode decode;
    UcsDecodeFn decoder;
    // Set only for the charsets decoded through a table; null for the others, though it is passed
    // to the decoder either way.
    const UcsCharsetTable *table;
    int charset;
};

// Bytes that one declared character takes up in a CHAR column; 0 marks an unknown charset, which
// add_column refuses. UTF-8 counts as 1, so there the declared length is a length in bytes. -1 is
// what run_v12 passes, as its column descriptions give no charset.
int bytes_per_char(int charset)
{
    switch (charset) {
    case -1:
    case 0:
    case 1:
    case 2:
    case 15:
    case 437:
    case 666:
    case 1252:
    case 1021:
    case 2000: return 1;
    case 1022:
    case 1031: return 2;
    case 1023:
    case 2001: return 4;
    default: return 0;
    }
}

// The low byte is masked off, so the leading precision it carries does not affect the match: 0xF02
// is looked up as 0xF00. Size 8 is a double counting days, size 4 an integer counting months, and
// 0 makes add_column refuse the column.
int interval_size(int precision)
{
    switch (precision & ~0xFF) {
    case 0x100:
    case 0x200:
    case 0x300:
    case 0x400:
    case 0x600:
    case 0x700:
    case 0x800:
    case 0xC00:
    case 0xE00:
    case 0xF00: return 8;
    case 0x1000:
    case 0x2000:
    case 0x3000: return 4;
    default: return 0;
    }
}

// ---------------------------------------------------------------- converter

struct Converter {
    // A reference, so the options must outlive the converter.
    const nrb2csv_options &opt;
    const char *input;
    OutBuf out;
    nrb_reader reader{};
    bool reader_open = false;
    std::string error; // the stored error text
    // Makes report_failure name the output path instead of the input.
    bool error_is_output = false;
    // errno at the moment a column failed, kept because printing the message may change errno.
    int saved_errno = 0;
    int version = 0;
    std::vector<Plan> columns;
    int bitmap_words = 0;
    // End of the fixed slots, and so the shortest record convert_record accepts.
    int fixed_end = 0;
    int64_t converted = 0;
    // Stays -1 unless the input is a regular file with content; progress then has no size to work
    // out a percentage from.
    int64_t file_size = -1;
    int64_t next_progress = 2000;
    // Holds one character value with its bytes put in reading order. It is large enough because
    // place_columns limits a CHAR, and the bounds check in convert_record a VARCHAR, to the size
    // of a record.
    unsigned char scratch[NRB_MAX_RECORD_LENGTH * 4 + 16];

    explicit Converter(const nrb2csv_options &o) : opt(o) {}

    // A negative maxRecords means no limit; 0 is reached before the first record.
    bool limit_reached() const { return opt.maxRecords >= 0 && converted >= opt.maxRecords; }

    // Checks one column description and appends its plan. Returns 0, or -1 with error set and
    // nothing appended. Columns must be added in file order, since both their numbers in messages
    // and their null bits follow from the position.
    int add_column(int type, int precision, int scale, int charset)
    {
        int number = int(columns.size()) + 1;
        if (type == 19) {
            error = format("NRB column %d is a BINARY column. This cannot be converted to CSV.", number);
            return -1;
        }
        Plan p{};
        p.type = type;
        p.precision = precision;
        p.scale = scale;
        p.charset = charset;
        int size = 0;
        switch (type) {
        case 5:
            // Type 5 covers both character forms: a scale other than 0 means a fixed-length CHAR,
            // and 0 a VARCHAR.
            if (scale != 0) {
                int w = bytes_per_char(charset);
                if (w == 0) {
                    error = format("NRB column %d has unknown character set %d", number, charset);
                    return -1;
                }
                p.kind = K_CHAR;
                // The range is checked before multiplying, so the product cannot overflow. A
                // length outside it leaves size 0 and ends in the "no known NRB type" error below.
                // Ten characters of charset 1022 take 10 * 2 = 20 bytes.
                size = precision > 0 && precision <= NRB_MAX_RECORD_LENGTH ? precision * w : 0;
            } else {
                if (bytes_per_char(charset) == 0) {
                    error = format("NRB column %d has unknown character set %d", number, charset);
                    return -1;
                }
                p.kind = K_VARCHAR;
                size = 8;
            }
            break;
        case 6:
        case 7:
            // The value is a 64-bit integer of at most 19 digits; a larger
            // scale is damage, and writing its zeros would need text of any
            // size the file asks for.
            if (scale > MAX_DECIMAL_SCALE) {
                error = format("NRB column %d: type %d, prec %d, scale %d has a scale above the %d digits its values "
                               "can hold",
                               number, type, precision, scale, MAX_DECIMAL_SCALE);
                return -1;
            }
            // Nine digits fit in 32 bits, as 999999999 is below 2^31; longer decimals take 64.
            p.kind = precision <= 9 ? K_DECIMAL4 : K_DECIMAL8;
            size = precision <= 9 ? 4 : 8;
            break;
        case 8: p.kind = K_INT32, size = 4; break;
        case 9:
            // For this type the precision selects the width: 2 is one byte, 4 two bytes and 8 four
            // bytes. Other values leave size 0 and are refused below.
            if (precision == 2)
                p.kind = K_INT8, size = 1;
            else if (precision == 4)
                p.kind = K_INT16, size = 2;
            else if (precision == 8)
                p.kind = K_INT32, size = 4;
            break;
        case 10:
        case 12: p.kind = K_DOUBLE, size = 8; break;
        case 11: p.kind = K_REAL, size = 4; break;
        case 13: p.kind = K_DATE, size = 4; break;
        case 14:
        case 16: p.kind = K_TIME, size = 4; break;
        case 15:
        case 17: p.kind = K_TIMESTAMP, size = 8; break;
        case 18:
            size = interval_size(precision);
            p.kind = size == 4 ? K_INTERVAL_YM : K_INTERVAL_DT;
            p.qualifier = precision & ~0xFF;
            p.width = precision & 0xF;
            break;
        default: break;
        }
        // The common exit for unknown types and impossible lengths: whatever was not recognised
        // above still has size 0.
        if (size == 0) {
            error = format("NRB column %d: type %d, prec %d, scale %d corresponds to no known NRB type", number, type,
                           precision, scale);
            return -1;
        }
        if (p.kind == K_TIME || p.kind == K_TIMESTAMP)
            p.digits = scale < 0 ? 0 : scale > 2 ? 2 : scale;
        if (p.kind == K_CHAR || p.kind == K_VARCHAR) {
            p.decode = D_CODEC;
            switch (charset) {
            case -1: p.decode = D_RAW; break;
            case 0:
            case 1: p.decode = D_LATIN1; break;
            case 1021:
            case 2000: p.decoder = ucs_decode_utf8; break;
            // convert_record reverses the bytes of a value before decoding, so the multi-byte
            // units arrive here with the high byte first.
            case 1022: p.decoder = ucs_decode_utf16be; break;
            case 1031: p.decoder = ucs_decode_ucs2be; break;
            case 1023:
            case 2001: p.decoder = ucs_decode_utf32be; break;
            default:
                // Only the one-byte charsets that bytes_per_char lists and the cases above do not
                // name get this far; unknown numbers were refused earlier.
                p.decoder = ucs_decode_table_le;
                p.table = nrb2csv_charset_table(charset);
                break;
            }
        }
        p.size = size;
        columns.push_back(p);
        return 0;
    }

    // Offsets once every column is known: the null flags come first. A
    // layout longer than any record is refused before its offsets can
    // overflow.
    int place_columns()
    {
        // One null bit per column, in whole 32-bit words: 32 columns take 4 bytes and 33 take 8.
        int64_t pos = 4 * int64_t((columns.size() + 31) / 32);
        for (Plan &p : columns) {
            bool unaligned = (p.type == 5 && p.scale == 1) || p.size == 1;
            // Slots are aligned to their size, but to no more than 4 bytes, even for 8-byte
            // values. After a one-byte column at offset 4, a 4-byte integer moves from 5 to (5 +
            // 3) / 4 * 4 = 8.
            int alignment = unaligned ? 1 : p.size < 4 ? p.size : 4;
            if (alignment > 1)
                pos = (pos + alignment - 1) / alignment * alignment;
            if (pos + p.size > NRB_MAX_RECORD_LENGTH) {
                error = format("NRB columns need more than the %d bytes a record can hold", NRB_MAX_RECORD_LENGTH);
                return -1;
            }
            p.offset = int(pos);
            pos += p.size;
        }
        bitmap_words = int((columns.size() + 31) / 32);
        fixed_end = int(pos);
        return 0;
    }

    // The column widths match the heading that the header readers print; files without charsets
    // leave that column out of both.
    void print_column_row(int number, const Plan &p, bool with_charset)
    {
        char description[200];
        nrb_type_description(p.type, p.precision, p.scale, p.charset, description, sizeof description, nullptr,
                             nullptr);
        if (with_charset)
            log_printf(LOG_NOTE, "%6d%6d%6d%6d%6d  %s\n", number, p.type, p.precision, p.scale, p.charset, description);
        else
            log_printf(LOG_NOTE, "%6d%6d%6d%6d  %s\n", number, p.type, p.precision, p.scale, description);
    }

    // Prints only from verbosity 2 up. The text need not be terminated, so its length bounds the
    // %s.
    void show_create_text(const unsigned char *text, int64_t length)
    {
        if (opt.verbosity < 2)
            return;
        if (text && length > 0) {
            log_printf(LOG_NOTE, "Create text follows (%d bytes)\n%.*s\n", int(length), int(length),
                       reinterpret_cast<const char *>(text));
        } else {
            log_printf(LOG_NOTE, "No create text\n");
        }
    }

    // Without force, a line appears only after the count has passed the next multiple of 2000. The
    // carriage return at the end lets the next line overwrite it; run adds the final newline.
    void progress(bool force)
    {
        if (opt.progressFd < 0)
            return;
        if (!force && converted < next_progress)
            return;
        // A block may hold many records, so several steps can pass at once: after 4100 records the
        // next mark goes from 2000 to 6000.
        while (next_progress <= converted)
            next_progress += 2000;
        char line[80];
        int n;
        int64_t bytes = reader.offset;
        if (opt.maxRecords < 0 && file_size <= 0) {
            n = compat_snprintf(line, sizeof line, " %10lld records converted  %12lld bytes\r", (long long)converted,
                                (long long)bytes);
        } else {
            // A record limit takes precedence over the file size. A limit of 0 is handled apart
            // because it would be a divisor, and without a limit the test above has made sure that
            // file_size is positive.
            int percent = opt.maxRecords == 0  ? 100
                          : opt.maxRecords > 0 ? int(converted * 100 / opt.maxRecords)
                                               : int(bytes * 100 / file_size);
            n = compat_snprintf(line, sizeof line, " %10lld records converted  %12lld bytes    %3d%%\r",
                                (long long)converted, (long long)bytes, percent);
        }
        // When the text did not fit, the returned count cannot be used as a length, so only what
        // is really in the buffer is sent.
        if (n < 0 || n >= int(sizeof line))
            n = int(strnlen(line, sizeof line));
        const char *p = line;
        // write may take only part of the line, so the rest is tried again. An interrupted call is
        // repeated; any other error drops the line, because a lost progress display must not stop
        // the conversion.
        while (n > 0) {
            ssize_t w = write(opt.progressFd, p, size_t(n));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            p += w;
            n -= int(w);
        }
    }

    // ------------------------------------------------------------ values

    bool text_failure(const char *why, uint32_t cp)
    {
        if (why)
            nrb2csv_message(why);
        else
            nrb2csv_message(format("character U+%04X cannot be expressed in current locale", cp).c_str());
        return false;
    }

    // An empty substitute means that none was chosen: the character is then reported and the
    // record fails. cp only matters when why is null.
    bool put_substitute_or_fail(uint32_t cp, const char *why)
    {
        if (opt.substitute.empty())
            return text_failure(why, cp);
        if (!out.reserve(opt.substitute.size()))
            return false;
        out.put(opt.substitute.data(), opt.substitute.size());
        return true;
    }

    // Writes the value between quotes and doubles the quotes inside it, so a"b becomes "a""b".
    // With trim, blanks are counted instead of written until another character follows: "a b  "
    // gives "a b". Returns false when a character or the output fails, which convert_record turns
    // into a column failure.
    bool write_quoted(const Plan &p, const unsigned char *bytes, int n, bool trim)
    {
        if (!out.reserve(1))
            return false;
        out.put('"');
        int pending_blanks = 0;
        int32_t pos = 0;
        while (pos < n) {
            uint32_t cp;
            if (p.decode != D_CODEC) {
                cp = bytes[pos++];
            } else {
                UcsError err = 0;
                cp = p.decoder(p.table, bytes, &pos, n, &err);
                if (err) {
                    // The blanks held back stand before the bad bytes, so they must go out before
                    // the substitute.
                    if (!flush_blanks(&pending_blanks))
                        return false;
                    std::string why = format("invalid %s character data in character set %d",
                                             nrb_charset_name(p.charset), p.charset);
                    if (!put_substitute_or_fail(cp, why.c_str())) {
                        errno = EILSEQ;
                        return false;
                    }
                    // The decoder has to move pos forward on an error too, since the loop goes on
                    // from wherever it left pos.
                    continue;
                }
            }
            if (trim && cp == ' ') {
                ++pending_blanks;
                continue;
            }
            // 16 bytes cover each case below: two quotes, one raw byte, or the room put_codepoint
            // asks for.
            if (!flush_blanks(&pending_blanks) || !out.reserve(16))
                return false;
            if (cp == '"') {
                out.put("\"\"", 2);
            } else if (p.decode == D_RAW) {
                out.put(char(cp));
            } else if (!put_codepoint(out, cp)) {
                if (!put_substitute_or_fail(cp, nullptr))
                    return false;
            }
        }
        // Held-back blanks at the end are what trimming drops.
        if (!out.reserve(1))
            return false;
        out.put('"');
        return true;
    }

    // Written in pieces of at most 256, so a long run of blanks never needs more free buffer than
    // that at once. Sets the count back to 0 as it goes.
    bool flush_blanks(int *pending)
    {
        while (*pending > 0) {
            int n = *pending < 256 ? *pending : 256;
            if (!out.reserve(size_t(n)))
                return false;
            memset(out.buf + out.len, ' ', size_t(n));
            out.len += size_t(n);
            *pending -= n;
        }
        return true;
    }

    // v is the value without its decimal point: 12345 at scale 2 is "123.45". The sign is written
    // on its own because the whole part may be 0: for -5 at scale 2, 5 / 100 = 0 and 5 % 100 = 5,
    // which gives "-0.05".
    char *put_decimal(char *q, int64_t v, int scale)
    {
        if (scale <= 0)
            return put_int(q, v);
        uint64_t mag = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
        if (v < 0)
            *q++ = '-';
        // A 64-bit magnitude is below 10^19, so the whole part is 0 and all digits belong after
        // the point. This also keeps the power of ten below at 10^18 or less.
        if (scale >= 19) {
            *q++ = '0';
            *q++ = '.';
            return put_uint_padded(q, mag, scale);
        }
        uint64_t f = 1;
        for (int i = 0; i < scale; ++i)
            f *= 10;
        q = put_uint(q, mag / f);
        *q++ = '.';
        return put_uint_padded(q, mag % f, scale);
    }

    // The first place is a minus or a blank, and the fields are split from the magnitude, so no
    // field carries a sign of its own. 1.5 days with qualifier 0xC00 and width 2 is 36 hours and
    // prints " 01 12".
    char *put_interval_dt(char *q, const Plan &p, double value)
    {
        *q++ = value < 0 ? '-' : ' ';
        double v = std::fabs(value);
        int w = p.width;
        switch (p.qualifier) {
        case 0x800: return put_day_time<0, 0>(q, v, w);
        case 0x400: return put_day_time<1, 1>(q, v, w);
        case 0x200: return put_day_time<2, 2>(q, v, w);
        case 0x100: return put_day_time<3, 3>(q, v, w);
        case 0x300: return put_day_time<2, 3>(q, v, w);
        case 0x600: return put_day_time<1, 2>(q, v, w);
        case 0x700: return put_day_time<1, 3>(q, v, w);
        case 0xC00: return put_day_time<0, 1>(q, v, w);
        case 0xE00: return put_day_time<0, 2>(q, v, w);
        // Only 0xF00 gets here, because interval_size let no other qualifier through.
        default: return put_day_time<0, 3>(q, v, w); // 0xF00
        }
    }

    char *put_interval_ym(char *q, const Plan &p, int32_t months)
    {
        *q++ = months < 0 ? '-' : ' ';
        // Widened before negating, since the smallest 32-bit value has no positive counterpart.
        // -14 months with qualifier 0x3000 and width 2 print as "-01-02".
        int64_t m = months < 0 ? -int64_t(months) : int64_t(months);
        switch (p.qualifier) {
        case 0x1000: return put_padded(q, m, p.width);
        case 0x2000: return put_padded(q, m / 12, p.width);
        default:
            q = put_padded(q, m / 12, p.width);
            *q++ = '-';
            return put_2d(q, m % 12);
        }
    }

    // Converts one record's data (after its length word). Returns 0, or -1
    // with the failure reported or stored.
    int convert_record(unsigned char *data, int length, int64_t record_offset)
    {
        // After this check the null flags and all fixed slots can be read without further tests;
        // only VARCHAR data, which is found through an offset, needs its own.
        if (length < fixed_end) {
            error = format("NRB record %lld of %d bytes is shorter than its %d bytes of columns",
                           (long long)(converted + 1), length, fixed_end);
            return -1;
        }
        size_t ncols = columns.size();
        for (size_t i = 0; i < ncols; ++i) {
            const Plan &p = columns[i];
            uint32_t flags = nrb_get_word(data + 4 * (i / 32));
            bool ok = true;
            // A set bit means null, counted from the lowest bit of each word: column 33 is bit 0
            // of the second word. A null writes nothing between the separators, which keeps it
            // apart from an empty string, written as two quotes.
            if (!(flags >> (i % 32) & 1)) {
                const unsigned char *slot = data + p.offset;
                if (p.kind == K_CHAR || p.kind == K_VARCHAR) {
                    const unsigned char *src = slot;
                    int n = p.size;
                    if (p.kind == K_VARCHAR) {
                        int64_t off = int32_t(nrb_get_word(slot));
                        int64_t len = int32_t(nrb_get_word(slot + 4));
                        // Version 1 offsets count from a point 24 bytes before the data, later
                        // ones from the column's own slot. With the slot at 8, a later offset of
                        // 12 and a version 1 offset of 44 both give 20. The sums are 64-bit, so
                        // damaged values cannot wrap past the check below.
                        int64_t start = version == 1 ? off - 24 : p.offset + off;
                        if (len < 0 || start < 0 || start + len > length) {
                            error = format("NRB record %lld has VARCHAR data of column %d outside the record "
                                           "(offset %lld, length %lld)",
                                           (long long)(converted + 1), int(i + 1), (long long)off, (long long)len);
                            return -1;
                        }
                        src = data + start;
                        n = int(len);
                    }
                    // Character data is stored last byte first, so the bytes 43 42 41 (hex) read
                    // "ABC". The whole value is turned round at once, which also reverses the
                    // bytes within wide characters.
                    for (int k = 0; k < n; ++k)
                        scratch[k] = src[n - 1 - k];
                    ok = write_quoted(p, scratch, n, p.kind == K_CHAR && opt.trimChar);
                } else {
                    // One reservation covers any value below, so the put functions write through q
                    // unchecked and out.len is brought up to date once at the end.
                    if (!out.reserve(VALUE_TEXT_ROOM)) {
                        ok = false;
                    } else {
                        char *q = out.buf + out.len;
                        switch (p.kind) {
                        case K_DECIMAL4: q = put_decimal(q, int32_t(nrb_get_word(slot)), p.scale); break;
                        case K_DECIMAL8: {
                            // The low word comes first. Joining unsigned and then casting keeps
                            // the sign bit from spreading over the upper half.
                            uint64_t v = uint64_t(nrb_get_word(slot)) | uint64_t(nrb_get_word(slot + 4)) << 32;
                            q = put_decimal(q, int64_t(v), p.scale);
                            break;
                        }
                        case K_INT8: q = put_int(q, int8_t(slot[0])); break;
                        case K_INT16: q = put_int(q, int16_t(uint16_t(slot[0] | slot[1] << 8))); break;
                        case K_INT32: q = put_int(q, int32_t(nrb_get_word(slot))); break;
                        case K_DOUBLE: {
                            double v;
                            memcpy(&v, slot, 8);
                            // Needs at most 24 or so of the 40 places, so the call cannot run out
                            // of room. to_chars also ignores the locale: the decimal point stays a
                            // point.
                            q = std::to_chars(q, q + 40, v, std::chars_format::scientific, 14).ptr;
                            break;
                        }
                        case K_REAL: {
                            float v;
                            memcpy(&v, slot, 4);
                            q = std::to_chars(q, q + 40, double(v), std::chars_format::scientific, 6).ptr;
                            break;
                        }
                        case K_DATE: q = put_date(q, int32_t(nrb_get_word(slot))); break;
                        case K_TIME: {
                            float v;
                            memcpy(&v, slot, 4);
                            q = put_time(q, double(v), p.digits);
                            break;
                        }
                        case K_TIMESTAMP: {
                            double v;
                            memcpy(&v, slot, 8);
                            // Rounding down rather than towards zero keeps the time part from 0 to
                            // 1 for negative values: -0.25 is day -1 and fraction 0.75, which is
                            // 18:00:00.
                            double day = std::floor(v);
                            q = put_date(q, clamp_to_int64(day));
                            *q++ = ' ';
                            q = put_time(q, v - day, p.digits);
                            break;
                        }
                        case K_INTERVAL_YM: q = put_interval_ym(q, p, int32_t(nrb_get_word(slot))); break;
                        case K_INTERVAL_DT: {
                            double v;
                            memcpy(&v, slot, 8);
                            q = put_interval_dt(q, p, v);
                            break;
                        }
                        default:
                            error = format("unknown NRB type %d", p.type);
                            return fail_column(i, record_offset);
                        }
                        out.len = size_t(q - out.buf);
                    }
                }
            }
            // Written after each column but the last, nulls included, so every line has the same
            // number of fields.
            if (ok && i + 1 < ncols) {
                ok = out.reserve(opt.separator.size());
                if (ok)
                    out.put(opt.separator.data(), opt.separator.size());
            }
            if (!ok)
                return fail_column(i, record_offset);
        }
        if (!out.reserve(1))
            return fail_column(ncols - 1, record_offset);
        out.put('\n');
        // Counted only once the line is complete, which is why messages about the current record
        // use converted + 1.
        ++converted;
        return 0;
    }

    // Common exit when a value cannot be written. It prints which column and record failed; the
    // cause follows from report_failure, under the output path.
    int fail_column(size_t column, int64_t record_offset)
    {
        saved_errno = errno;
        nrb2csv_message(format("failed to convert column %d of record %lld which starts at offset %lld of NRB file",
                               int(column + 1), (long long)(converted + 1), (long long)record_offset)
                            .c_str());
        error_is_output = true;
        return -1;
    }

    // ------------------------------------------------------------ versions

    int run_v3(uint32_t magic)
    {
        if (magic != NRB_MAGIC) {
            error = format("NRB3 file has bad magic number: expected 0x%08x, got 0x%08x\n", NRB_MAGIC, magic);
            return -1;
        }
        // The record limit is not checked before the first block, so a limit of 0 still reads and
        // checks the header and can list the columns.
        bool first = true;
        for (;;) {
            if (!first && limit_reached())
                break;
            int64_t block_offset = reader.offset;
            nrb_block block;
            char errbuf[200] = "";
            int r = nrb_reader_read_block(&reader, &block, errbuf, sizeof errbuf);
            if (r == 0) {
                if (first) {
                    error = "NRB3 header block not first block in file";
                    return -1;
                }
                break;
            }
            if (r == -1) {
                // If the text is empty, report_failure goes on to the error fields of the reader.
                error = errbuf;
                return -1;
            }
            if (r == -2) {
                error = format("NRB3 block checksum failure: alleged 0x%08x, calculated 0x%08x\n", block.given_checksum,
                               block.calculated_checksum);
                return -1;
            }
            int rc = 0;
            if (first) {
                if (block.type != NRB_HEADER_BLOCK) {
                    error = "NRB3 header block not first block in file";
                    rc = -1;
                } else {
                    rc = read_v3_header(block);
                }
                first = false;
            } else if (block.type == NRB_RECORD_BLOCK) {
                rc = convert_v3_records(block, block_offset);
                progress(false);
            }
            // Failures above are carried in rc instead of returned at once, so that the block is
            // freed on those paths too. Blocks of other types are read and dropped.
            nrb_block_free(&block);
            if (rc != 0)
                return rc;
        }
        return 0;
    }

    int read_v3_header(const nrb_block &block)
    {
        size_t length = size_t(block.data_length);
        uint32_t text_length = 0;
        const unsigned char *text = nrb_find_field(block.data, length, NRB_FIELD_CREATE_TEXT, &text_length);
        // The create text is only for display, so an excessive length is cut at the end of the
        // block. The column field, on which the layout depends, is refused in the same case.
        if (text && size_t(text - block.data) + text_length > length)
            text_length = uint32_t(length - size_t(text - block.data));
        show_create_text(text, text ? int64_t(text_length) : 0);
        uint32_t spec_length = 0;
        const unsigned char *specs = nrb_find_field(block.data, length, NRB_FIELD_COLUMN_SPECS, &spec_length);
        if (!specs) {
            error = "NRB3 header block doesn't contain column specification field";
            return -1;
        }
        if (size_t(specs - block.data) + spec_length > length) {
            error = "NRB3 column specification field extends past the end of the header block";
            return -1;
        }
        if (opt.verbosity >= 2) {
            log_printf(LOG_NOTE, "\nColumn specification\n");
            log_printf(LOG_NOTE, "%6s%6s%6s%6s%6s  %s\n", "Col", "Type", "Prec", "Scale", "ChSet", "Type description");
        }
        size_t words = spec_length / 4;
        // Each description is a length word followed by at least type, precision, scale and
        // charset. A zero length or the end of the field closes the list.
        for (size_t i = 0; i < words;) {
            int32_t len = int32_t(nrb_get_word(specs + 4 * i));
            if (len == 0)
                break;
            if (len < 16) {
                error = format("NRB3 column spec has column description of less than 16 bytes (%d)", len);
                return -1;
            }
            if (i + 5 > words) {
                error = format("NRB3 column spec has column description of %d bytes past the end of the field", len);
                return -1;
            }
            int type = int(nrb_get_word(specs + 4 * (i + 1)));
            int precision = int(nrb_get_word(specs + 4 * (i + 2)));
            int scale = int(nrb_get_word(specs + 4 * (i + 3)));
            int charset = int(nrb_get_word(specs + 4 * (i + 4)));
            if (add_column(type, precision, scale, charset) != 0)
                return -1;
            if (opt.verbosity >= 2)
                print_column_row(int(columns.size()), columns.back(), true);
            // Steps over the length word and the description rounded up to whole words: length 16
            // moves 5 words, length 20 moves 6, so extra data at the end of a description is
            // skipped.
            i += (size_t(len) + 3) / 4 + 1;
        }
        return finish_layout();
    }

    // The last step of both header readers. Refusing an empty list here is what lets
    // convert_record count on having at least one column.
    int finish_layout()
    {
        if (columns.empty()) {
            error = "NRB file describes no columns";
            return -1;
        }
        return place_columns();
    }

    int convert_v3_records(const nrb_block &block, int64_t block_offset)
    {
        int64_t length = block.data_length;
        if (length < 4)
            return 0;
        int32_t count = int32_t(nrb_get_word(block.data));
        int64_t pos = 4;
        // Skips the 12 bytes ahead of the block's data and the 4-byte record count.
        int64_t first_record_offset = block_offset + 16;
        for (int32_t k = 0; k < count; ++k) {
            if (limit_reached())
                return 0;
            if (pos + 4 > length) {
                error = format("NRB3 record block at offset %lld holds fewer records than its count of %d",
                               (long long)block_offset, count);
                return -1;
            }
            int32_t reclen = int32_t(nrb_get_word(block.data + pos));
            pos += 4;
            if (reclen <= 0)
                continue;
            // Records start on 4-byte boundaries, so one of 13 bytes is followed by 3 of padding.
            // The check below uses the bare length, so the last record may end without its
            // padding.
            int64_t padded = (int64_t(reclen) + 3) & ~int64_t(3);
            if (reclen > NRB_MAX_RECORD_LENGTH || pos + reclen > length) {
                error = format("NRB3 record of length %d at offset %lld runs past the end of its block", reclen,
                               (long long)(block_offset + 12 + pos - 4));
                return -1;
            }
            if (convert_record(block.data + pos, reclen, first_record_offset) != 0)
                return -1;
            pos += padded;
        }
        return 0;
    }

    bool read_units(void *buffer, size_t n)
    {
        int64_t got = nrb_reader_read_checksummed(&reader, buffer, n);
        if (got == int64_t(n))
            return true;
        // A short read without an error of its own means that the file ended too early. Marking it
        // lets report_failure say so with the offset.
        if (got >= 0 && !reader.error_text && !reader.error_number)
            reader.at_end = 1;
        return false;
    }

    int run_v12(uint32_t first_word, uint32_t version_word)
    {
        // convert has already consumed these two words, so the reader is given them before any
        // checksummed read.
        nrb_reader_continue_first_unit(&reader, first_word, version_word);
        unsigned char word[4];
        if (!read_units(word, 4))
            return -1;
        int32_t header_length = int32_t(nrb_get_word(word));
        // The smallest header holds two length words, one for the create text and one for the
        // column descriptions.
        if (header_length < 8) {
            error = format("NRB2 header length %d is too short", header_length);
            return -1;
        }
        std::vector<unsigned char> header;
        // Grown as the bytes arrive: a damaged length costs no more memory
        // than the file holds.
        int64_t want = (int64_t(header_length) + 3) & ~int64_t(3);
        for (int64_t have = 0; have < want;) {
            int64_t piece = std::min<int64_t>(want - have, 1 << 20);
            try {
                header.resize(size_t(have + piece));
            } catch (const std::bad_alloc &) {
                error = format("%s: out of memory", g_program);
                return -1;
            }
            if (!read_units(header.data() + have, size_t(piece)))
                return -1;
            have += piece;
        }
        int64_t text_length = int32_t(nrb_get_word(header.data()));
        // The header is a length word, the text padded to 4 bytes, a second length word and the
        // descriptions. For a text of 5 bytes the padded size is 8, the second length is at 12 and
        // the descriptions start at 16.
        int64_t text_padded = (text_length + 3) & ~int64_t(3);
        if (text_length < 0 || 8 + text_padded > header_length) {
            error = format("NRB2 create text length %lld does not fit in the header", (long long)text_length);
            return -1;
        }
        show_create_text(header.data() + 4, text_length);
        int64_t spec_length = int32_t(nrb_get_word(header.data() + 4 + text_padded));
        const unsigned char *specs = header.data() + 8 + text_padded;
        if (spec_length < 0 || 8 + text_padded + spec_length > int64_t(header.size())) {
            error = format("NRB2 column spec length %lld does not fit in the header", (long long)spec_length);
            return -1;
        }
        if (opt.verbosity >= 2) {
            log_printf(LOG_NOTE, "\nColumn specification\n");
            log_printf(LOG_NOTE, "%6s%6s%6s%6s  %s\n", "Col", "Type", "Prec", "Scale", "Type description");
        }
        // Each description takes 16 bytes, of which type, precision and scale are read; type 0
        // ends the list early. The charset is given as -1, so character data is copied byte for
        // byte.
        int64_t n = spec_length / 16;
        for (int64_t i = 0; i < n; ++i) {
            const unsigned char *s = specs + 16 * i;
            int type = int(nrb_get_word(s));
            if (type == 0)
                break;
            if (add_column(type, int(nrb_get_word(s + 4)), int(nrb_get_word(s + 8)), -1) != 0)
                return -1;
            if (opt.verbosity >= 2)
                print_column_row(int(columns.size()), columns.back(), false);
        }
        if (finish_layout() != 0)
            return -1;
        // The extra 4 bytes take the padding, as a record is read in whole words.
        std::vector<unsigned char> record(NRB_MAX_RECORD_LENGTH + 4);
        while (!limit_reached()) {
            int64_t record_offset = reader.offset;
            int64_t got = nrb_reader_read_checksummed(&reader, word, 4);
            if (got < 0)
                return -1;
            // The file may end only here, between two records. One to three bytes of a length word
            // count as a truncated file.
            if (got == 0 && reader.at_end && !reader.error_text && !reader.error_number)
                break;
            if (got < 4) {
                if (!reader.error_text && !reader.error_number)
                    reader.at_end = 1;
                return -1;
            }
            int32_t length = int32_t(nrb_get_word(word));
            // The shortest record has one word of null flags and at least one byte of data.
            if (length < 5 || length > NRB_MAX_RECORD_LENGTH) {
                error = format("NRB2 preposterous record length %d", length);
                return -1;
            }
            if (!read_units(record.data(), size_t((length + 3) & ~3)))
                return -1;
            if (convert_record(record.data(), length, record_offset) != 0)
                return -1;
            if (converted % 2000 == 0)
                progress(true);
        }
        return 0;
    }

    // Returns 0 or 1. An open failure is reported on the spot; later ones go through
    // report_failure.
    int run()
    {
        if (nrb_reader_open(input, &reader) != 0) {
            nrb2csv_message(input, errno);
            return 1;
        }
        reader_open = true;
        struct stat st;
        if (fstat(fileno(reader.stream), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
            file_size = int64_t(st.st_size);
        int rc = convert();
        // What was converted before a failure stays in the output.
        if (!out.flush() && rc == 0) {
            rc = -1;
            // Set only when the conversion itself succeeded, so an earlier failure is not hidden
            // by this one.
            error_is_output = true;
        }
        if (rc == 0)
            progress(true);
        if (opt.progressFd >= 0 && rc == 0) {
            ssize_t w = write(opt.progressFd, "\n", 1);
            (void)w;
        }
        if (rc != 0)
            report_failure();
        // Closed after report_failure, which still needs the reader's error fields and offset.
        nrb_reader_close(&reader);
        return rc == 0 ? 0 : 1;
    }

    int convert()
    {
        unsigned char head[8];
        // Read without checksumming, because only the second word tells the version and whether
        // checksums are to be verified. In version 3 the first word is the magic number.
        if (nrb_reader_read(&reader, head, 8) != 8)
            return -1;
        uint32_t first = nrb_get_word(head);
        uint32_t version_word = nrb_get_word(head + 4);
        version = int(version_word & NRB_VERSION_MASK);
        if (version_word & NRB_VERSION_NO_CHECKSUMS)
            reader.verify = 0;
        if (opt.verbosity >= 1)
            log_printf(LOG_NOTE, "NRB version is %d\n", version);
        if (version == 3)
            return run_v3(first);
        if (version > 3 || version == 0) {
            error = format("NRB version number unknown (%d)", version);
            return -1;
        }
        return run_v12(first, version_word);
    }

    // Prints one cause, the most specific first: the stored text, then the reader's errors, a
    // failed write, an early end of file, and at last errno. The early end applies only to input
    // failures, as at_end may also be set while a value or the output failed.
    void report_failure()
    {
        const char *prefix = error_is_output ? opt.outputPath : input;
        if (!error.empty())
            nrb2csv_message(format("%s: %s", prefix, error.c_str()).c_str());
        else if (reader.error_text)
            nrb2csv_message(format("%s: %s", prefix, reader.error_text).c_str());
        else if (reader.error_number)
            nrb2csv_message(prefix, reader.error_number);
        else if (out.error)
            nrb2csv_message(prefix, out.error);
        else if (reader.at_end && !error_is_output)
            nrb2csv_message(format("%s: unexpected EOF at offset %lld", prefix, (long long)reader.offset).c_str());
        else if (saved_errno)
            nrb2csv_message(prefix, saved_errno);
        else if (errno)
            nrb2csv_message(prefix, errno);
        else
            nrb2csv_message(format("%s: unknown error", prefix).c_str());
    }
};

} // namespace

void nrb2csv_set_program_name(const char *name)
{
    compat_snprintf(g_program, sizeof g_program, "%s", name);
    // Longer names are cut to 99 bytes, and the terminator is set here whatever the call above
    // left.
    g_program[sizeof g_program - 1] = '\0';
}

void nrb2csv_message(const char *text, int error_number)
{
    // text goes in as an argument and not as the format, so a percent sign in a path or message
    // prints as it is.
    log_report(nullptr, g_program, error_number, "%s", text);
}

// Takes a hexadecimal code, a decimal code or a single character: "0x2C", "44" and "," all give a
// comma. A lone digit is read as a code, so "9" means a tab. out changes only on success, and only
// a code the locale cannot express is reported here; other failures return -1 without a message.
int nrb2csv_char_argument(const char *text, std::string *out)
{
    long code = -1;
    char *end = nullptr;
    if ((text[0] == '0') && (text[1] == 'x' || text[1] == 'X')) {
        errno = 0;
        code = strtol(text + 2, &end, 16);
        // A bad hexadecimal code ends here, including "0x" with no digits. A bad decimal one falls
        // through to the single-character test and fails there, being longer than one character.
        if (text[2] == '\0' || *end != '\0' || errno != 0)
            return -1;
    } else if (text[0] >= '0' && text[0] <= '9') {
        errno = 0;
        code = strtol(text, &end, 10);
        if (*end != '\0' || errno != 0)
            code = -1;
    }
    if (code < 0) {
        // One multibyte character of the locale, and nothing after it.
        size_t len = strlen(text);
        size_t n = 0;
        UcsError error = 0;
        const uint32_t wc = len ? ucs_locale_next(text, len, &n, &error) : 0;
        if (len == 0 || error || n != len)
            return -1;
        code = long(wc);
    }
    char mb[UCS_LOCALE_CHAR_MAX];
    // The range is tested before the cast, which could otherwise cut a large code down to a valid
    // one.
    const int n = code > 0x10FFFF ? -1 : ucs_locale_put_mb(uint32_t(code), mb);
    if (n < 0) {
        errno = EILSEQ;
        nrb2csv_message(format("illegal character argument %s", text).c_str(), errno);
        return -1;
    }
    out->assign(mb, size_t(n));
    return 0;
}

int nrb_to_csv(const char *input, FILE *output, const nrb2csv_options &options)
{
    // Reflects the locale in force, so the caller must have called setlocale first; without that
    // the C locale applies.
    const char *codeset = nl_langinfo(CODESET);
    g_locale_utf8 = codeset && strcmp(codeset, "UTF-8") == 0;
    // On the heap because the scratch array inside makes the object larger than four records of
    // maximum length.
    auto *c = new Converter(options);
    c->input = input;
    // OutBuf only borrows this memory, so the vector has to live until run has made its last
    // flush. The output stream stays open for the caller.
    std::vector<char> buffer(OUT_CAPACITY);
    c->out.file = output;
    c->out.buf = buffer.data();
    c->out.cap = buffer.size();
    int rc = c->run();
    delete c;
    return rc;
}
