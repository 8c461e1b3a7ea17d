// The text record reader: records and fields of delimited text.
#include "libs/ie/textreader.h"

#include "libs/ie/iecharsets.h"
#include "libs/ie/iemessages.h"
#include "libs/ziroduz/ravedevoz.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Grows the field table to hold position (a power of two), new entries zeroed.
bool ensure_table(TextReader *r, int32_t position)
{
    if (position < r->field_capacity)
        return true;
    // Doubling starts from 1 for an empty table: position 5 leads through 2 and 4 to 8 entries.
    // The 64-bit type lets the count pass the int32 range without overflow, so that the next test
    // can refuse it.
    int64_t next = r->field_capacity ? r->field_capacity : 1;
    while (next <= position)
        next *= 2;
    if (next > INT32_MAX)
        return false;
    void *grown = realloc(r->fields, sizeof(TextReaderField) * static_cast<size_t>(next));
    if (!grown)
        return false;
    // Growing may move the whole table, so a reference to an entry taken earlier is no longer
    // valid. TextReaderReadField therefore takes its reference after this call.
    r->fields = static_cast<TextReaderField *>(grown);
    // Zeroed entries are a valid start state: no binding, no own buffer and all switches off.
    // TextReaderClose depends on it, as it frees own in every entry, used or not.
    memset(r->fields + r->field_capacity, 0,
           sizeof(TextReaderField) * static_cast<size_t>(next - r->field_capacity));
    r->field_capacity = static_cast<int32_t>(next);
    return true;
}

// Where one field's text goes while it is read.
struct Sink {
    // Code points, one per uint32_t. The array may belong to the caller or to the field, and it
    // may move when it grows, so the owner must take the pointer back after the read.
    uint32_t *array;
    int32_t length;   // characters stored
    int32_t capacity; // characters
    // Off for bound buffers and skipped fields, and turned off for the rest of the field after a
    // failed growth.
    bool may_grow;
    int64_t chars; // characters offered

    // Adds one character, growing the array when allowed. Without room the character is dropped
    // but still counted in chars, which is how a cut field can be recognised later.
    void put(uint32_t c)
    {
        ++chars;
        if (length >= capacity && may_grow) {
            // Doubling keeps the number of reallocations low: 64 characters become 128. The length
            // + 1 term covers a capacity of 0, which doubling would leave at 0.
            const int64_t next = std::max<int64_t>(static_cast<int64_t>(length) + 1, 2 * static_cast<int64_t>(capacity));
            void *grown = next <= INT32_MAX ? realloc(array, sizeof(uint32_t) * static_cast<size_t>(next)) : nullptr;
            if (grown) {
                array = static_cast<uint32_t *>(grown);
                capacity = static_cast<int32_t>(next);
            } else {
                may_grow = false; // the field is cut; its count stays right
            }
        }
        if (length < capacity)
            array[length++] = c;
    }
};

// The working state of one field's read. Its methods wrap the stream calls so that each result
// passes through check and each character is counted in sink.
struct FieldRead {
    TextReader *r;
    int32_t position;
    Sink sink;
    int16_t status = 0;
    bool quoted = false;
    bool end_of_record = false;
    bool end_of_data = false;

    iecharsetconv_stream *stream() { return r->stream; }

    // After every stream call: a failed growth is message 101, an
    // undecodable byte message 383.
    void check(int32_t stream_status)
    {
        if (stream_status == -1) {
            status = IssueMessage(r->handle, 101);
        } else if (static_cast<uint32_t>(stream_status) == IECONV_INVALID) {
            // The stream keeps the details of the bad byte, and they are fetched here for the
            // message. Positions count from 0 in the code and from 1 in the message. Setting
            // status does not stop the read, so the rest of the field is still consumed.
            uint32_t err = 0;
            int64_t offset = 0;
            uint8_t byte = 0;
            iecharsetconv_error(stream(), &err, &offset, &byte);
            status = IssueMessage(r->handle, 383, position + 1, static_cast<int>(byte));
        }
    }

    int64_t getc()
    {
        uint32_t st = 0;
        const int64_t c = iecharsetconv_getc(stream(), &st);
        check(static_cast<int32_t>(st));
        return c;
    }

    // A run up to a stop character; returns it, -1 at the end, or 0 after
    // an undecodable byte (stored).
    int64_t run(bool apostrophe, bool quote, int64_t stop1, int64_t stop2)
    {
        int32_t st = 0;
        int64_t taken = 0;
        // The stream appends straight into the sink's array and may grow and move it, which is why
        // the members go in by address. These characters do not pass through put, so taken is
        // added to the count separately. A stop of -1 stands for no such character.
        const int64_t stop = iecharsetconv_read_until(stream(), &sink.array, &sink.length, &sink.capacity,
                                                      &sink.may_grow, &st, apostrophe, quote, stop1, stop2, &taken);
        sink.chars += taken;
        check(st);
        return stop;
    }

    // Reads the rest of an unquoted field; the character that ended it.
    int64_t unquoted_rest(int64_t separator, int64_t terminator)
    {
        // A 0 means that an undecodable byte interrupted the run, not that the field ended, so
        // reading goes on until a real stop or the end of the data.
        for (;;) {
            const int64_t stop = run(false, false, separator, terminator);
            if (stop != 0)
                return stop;
        }
    }
};

} // namespace

void TextReaderDefaultOptions(TextReaderOptions *options)
{
    // Zeroing leaves naive_delimiting and preserve_spaces off: quotes are honoured, and blanks
    // before a field are skipped.
    memset(options, 0, sizeof *options);
    options->separator = ',';
    options->terminator = '\n';
}

// Builds the reader in steps, each of which undoes the earlier ones on failure. The path is
// copied, so the caller's string need not outlive the call, and null options mean the defaults.
TextReader *TextReaderOpen(ImpExpHandle *handle, const char *path, FILE *file, const TextReaderOptions *options)
{
    TextReader *r = static_cast<TextReader *>(IeCalloc(handle, sizeof(TextReader)));
    if (!r)
        return nullptr;
    r->handle = handle;
    if (path) {
        r->path = strdup(path);
        if (!r->path) {
            IeFree(r);
            return nullptr;
        }
    }
    r->stream = iecharsetconv_open(handle, path, file, options ? options->charset : nullptr);
    if (!r->stream) {
        free(r->path);
        IeFree(r);
        return nullptr;
    }
    // Delimited records are always read a block at a time.
    iecharsetconv_set_convert_ahead(r->stream, true);
    r->options = static_cast<TextReaderOptions *>(IeCalloc(handle, sizeof(TextReaderOptions)));
    if (!r->options) {
        // From here on the stream exists and the field and string counts are zero, so the ordinary
        // close can take the half-built reader apart.
        TextReaderClose(r);
        return nullptr;
    }
    if (options)
        *r->options = *options;
    else
        TextReaderDefaultOptions(r->options);
    // Gives the handle a function that tells which record is being read, for use by code that
    // knows the handle but not this reader type.
    if (handle)
        handle->conv.reader_location = TextReaderLocation;
    return r;
}

void TextReaderClose(TextReader *r)
{
    if (!r)
        return;
    iecharsetconv_free(r->stream);
    // The loop covers the whole capacity, because entries beyond the last record's fields may
    // still hold buffers from wider records. Bound buffers are the caller's and are not freed.
    for (int32_t i = 0; i < r->field_capacity; ++i)
        free(r->fields[i].own);
    free(r->fields);
    for (int32_t i = 0; i < r->string_count; ++i)
        free(r->strings[i]);
    free(r->strings);
    IeFree(r->options);
    free(r->path);
    // Clears the handle's pointer if it refers to this reader, so that it does not outlive the
    // memory. A pointer to another reader is left in place.
    if (r->handle && r->handle->conv.reader == r)
        r->handle->conv.reader = nullptr;
    IeFree(r);
}

// Stores the pointers without copying, so buffer and length must stay valid for as long as records
// are read with them. size is in bytes: 40 bytes hold 10 code points, of which the last is kept
// for the terminator. A null length is allowed.
int32_t TextReaderBindField(TextReader *r, int32_t position, uint32_t *buffer, int32_t size, int32_t *length)
{
    if (position < 0 || position >= TEXTREADER_MAX_BOUND || !ensure_table(r, position))
        return -1;
    TextReaderField &f = r->fields[position];
    f.bound = buffer;
    f.bound_size = size;
    f.bound_length = length;
    return 0;
}

void TextReaderUnbindAll(TextReader *r)
{
    // Own buffers and the skip, trim and terminator switches are kept; the fields simply go back
    // to being read into the reader's memory.
    for (int32_t i = 0; i < r->field_capacity; ++i) {
        r->fields[i].bound = nullptr;
        r->fields[i].bound_size = 0;
        r->fields[i].bound_length = nullptr;
    }
}

namespace {

TextReaderField *switchable(TextReader *r, int32_t position)
{
    // Creates the entry when the table does not reach that far, so a switch can be set before any
    // record has been read.
    if (position < 0 || position >= TEXTREADER_MAX_BOUND || !ensure_table(r, position))
        return nullptr;
    return &r->fields[position];
}

} // namespace

int32_t TextReaderSkipField(TextReader *r, int32_t position)
{
    TextReaderField *f = switchable(r, position);
    return f ? (f->skip = 1, 0) : -1;
}

int32_t TextReaderKeepField(TextReader *r, int32_t position)
{
    TextReaderField *f = switchable(r, position);
    return f ? (f->skip = 0, 0) : -1;
}

int32_t TextReaderSetTrimLeading(TextReader *r, int32_t position, bool on)
{
    TextReaderField *f = switchable(r, position);
    return f ? (f->trim_leading = on, 0) : -1;
}

int32_t TextReaderTrimLeadingOn(TextReader *r, int32_t position) { return TextReaderSetTrimLeading(r, position, true); }
int32_t TextReaderTrimLeadingOff(TextReader *r, int32_t position)
{
    return TextReaderSetTrimLeading(r, position, false);
}

int32_t TextReaderSetTerminatorInField(TextReader *r, int32_t position, bool on)
{
    TextReaderField *f = switchable(r, position);
    return f ? (f->terminator_in_field = on, 0) : -1;
}

int32_t TextReaderTerminatorInFieldOn(TextReader *r, int32_t position)
{
    return TextReaderSetTerminatorInField(r, position, true);
}
int32_t TextReaderTerminatorInFieldOff(TextReader *r, int32_t position)
{
    return TextReaderSetTerminatorInField(r, position, false);
}

// Reads one field in three stages: choose where the text goes, consume characters up to the
// separator, terminator or end of data, then tidy the text and store the results. The stream is
// left just after the delimiter, so calls must come in order of position. Both flags are set at
// the end of the data, the first alone at a terminator.
int16_t TextReaderReadField(TextReader *r, int32_t position, int *end_of_record, int *end_of_data)
{
    *end_of_record = *end_of_data = 0;
    if (position < 0)
        return IMPEXP_ERROR;
    if (!ensure_table(r, position))
        return IssueMessage(r->handle, 101);
    TextReaderField &f = r->fields[position];
    FieldRead fr{r, position, {}};
    if (f.skip) {
        // With no room and no growth the characters are counted and thrown away. Skip is tested
        // first, so a skipped field's bound buffer is not written.
        fr.sink = {nullptr, 0, 0, false, 0};
    } else if (f.bound) {
        fr.sink = {f.bound, 0, f.bound_size / 4, false, 0};
    } else {
        // The field's own buffer is made on first use and reused for later records. It starts with
        // 256 bytes, which is 64 code points.
        if (!f.own) {
            f.own = static_cast<uint32_t *>(malloc(256));
            if (!f.own)
                return IssueMessage(r->handle, 101);
            f.own_size = 256;
        }
        fr.sink = {f.own, 0, f.own_size / 4, true, 0};
    }
    // Both characters are widened from an unsigned value, so neither can be equal to -1, which
    // stands for the end of the data.
    const int64_t S = static_cast<uint32_t>(r->options->separator);
    const int64_t T = static_cast<uint32_t>(r->options->terminator);
    const bool tif = f.terminator_in_field;
    const int64_t T_stop = tif ? -1 : T; // the terminator as a stop of unquoted text
    const bool skip_blanks = f.skip || !r->options->preserve_spaces;

    int64_t end = 0; // what ended the field: S, T or -1
    // In this mode quotes are ordinary text, and the field runs to the next separator or
    // terminator whatever it contains.
    if (r->options->naive_delimiting) {
        int64_t c = 0;
        bool have_first = false;
        if (skip_blanks) {
            do
                c = fr.getc();
            while (c == ' ');
            // The first character that is not a blank may already end the field, which is then
            // empty. With terminator_in_field on, a terminator at this place is stored as text
            // instead.
            if (c == -1 || c == S || (c == T && !tif))
                end = c;
            else {
                fr.sink.put(static_cast<uint32_t>(c));
                have_first = true;
            }
        } else {
            // Nothing has been consumed when blanks are kept, so the run below reads the field
            // from its very first character.
            have_first = true;
        }
        if (have_first)
            end = fr.unquoted_rest(S, T_stop);
    } else {
        int64_t c = 0;
        if (skip_blanks) {
            do
                c = fr.getc();
            while (c == ' ');
        } else {
            c = fr.getc();
        }
        if (c == '"' || c == '\'') {
            const int64_t Q = c;
            fr.quoted = true;
            for (;;) {
                // Stops at the opening kind of quote or at the terminator; the other kind of quote
                // and the separator are plain text here. Stopping at the terminator lets line
                // feeds within quotes be counted before they are stored.
                const int64_t stop = fr.run(Q == '\'', Q == '"', T, -1);
                if (stop == 0)
                    continue;
                if (stop == -1) { // an unclosed quote ends with the data
                    end = -1;
                    break;
                }
                if (stop == Q) {
                    // One character of lookahead decides what the quote meant. In "a""b", the
                    // second quote is followed by another, so a single quote is stored and the
                    // text goes on to a"b; the last one is followed by the separator and closes
                    // the field.
                    c = fr.getc();
                    if (c == Q) { // a doubled quote stands for one
                        fr.sink.put(static_cast<uint32_t>(Q));
                        continue;
                    }
                    // Blanks, tabs and a carriage return may follow the
                    // closing quote; other text is not silently dropped.
                    std::u16string junk;
                    // Reads on to the real delimiter so that the next field starts in the right
                    // place. Leading blanks are not collected and trailing ones are removed
                    // afterwards: for "ab" x y , the message shows x y. Collection stops at 60
                    // units to bound the message, while the reading continues.
                    while (c != S && c != T && c != -1) {
                        if (!junk.empty() || (c != ' ' && c != '\t' && c != '\r')) {
                            if (junk.size() < 60) {
                                char16_t units[2];
                                const int n = ucs_utf16_put(static_cast<uint32_t>(c), units, '?');
                                junk.append(units, static_cast<size_t>(n));
                            }
                        }
                        c = fr.getc();
                    }
                    while (!junk.empty() && (junk.back() == ' ' || junk.back() == '\t' || junk.back() == '\r'))
                        junk.pop_back();
                    if (!junk.empty())
                        fr.status = MinResult(fr.status, IssueMessage(r->handle, 504, position + 1, junk.c_str(),
                                                                      r->record_line));
                    end = c;
                    break;
                }
                // The terminator inside quotes is data.
                if (stop == '\n')
                    ++r->quoted_lines;
                fr.sink.put(static_cast<uint32_t>(stop));
            }
        } else if (c == -1 || c == S || (c == T && (skip_blanks || !tif))) {
            // An empty field that ended at its first character. With terminator_in_field on, a
            // leading terminator ends the field when blanks are skipped and is text when they are
            // kept.
            end = c;
        } else {
            // This character has already been taken from the stream, so it must be stored before
            // the run continues behind it.
            fr.sink.put(static_cast<uint32_t>(c));
            end = fr.unquoted_rest(S, T_stop);
        }
    }

    if (end == T || end == -1) {
        *end_of_record = 1;
        // A carriage return before the terminator belongs to the line end,
        // unless it was inside quotes.
        if (!fr.quoted && fr.sink.length > 0 && fr.sink.array[fr.sink.length - 1] == '\r')
            --fr.sink.length;
        if (end == -1)
            *end_of_data = 1;
    }
    // A skipped field leaves here with its delimiter consumed. Its blank, quoted and text members
    // keep the values of an earlier read.
    if (f.skip)
        return fr.status;

    Sink &sink = fr.sink;
    f.quoted = fr.quoted;
    // An empty or all-space field counts as blank when it was not quoted, while "" does not. This
    // keeps a missing value apart from a deliberate empty string.
    bool blank = !fr.quoted;
    for (int32_t i = 0; i < sink.length && blank; ++i)
        blank = sink.array[i] == ' ';
    f.blank = blank;
    // Counts the characters offered, including any that were cut, so it can be larger than the
    // stored length. Trimming below does not change it.
    f.chars_read = sink.chars;
    if (f.trim_leading) {
        // Removes spaces at the start of the stored text, quoted text included. For two spaces
        // before ab, k is 2 and the two remaining characters move to the front.
        int32_t k = 0;
        while (k < sink.length && sink.array[k] == ' ')
            ++k;
        if (k) {
            memmove(sink.array, sink.array + k, sizeof(uint32_t) * static_cast<size_t>(sink.length - k));
            sink.length -= k;
        }
    }
    // An own buffer gets room for the terminator rather than losing the
    // field's last character to it.
    if (sink.length >= sink.capacity && sink.may_grow) {
        void *grown = realloc(sink.array, sizeof(uint32_t) * (static_cast<size_t>(sink.length) + 1));
        if (grown) {
            sink.array = static_cast<uint32_t *>(grown);
            sink.capacity = sink.length + 1;
        }
    }
    if (sink.length < sink.capacity) {
        sink.array[sink.length] = 0;
    } else if (sink.capacity >= 1) {
        // The last character gives way to the terminator when the buffer is full: a bound buffer
        // for 10 code points keeps 9 and reports a length of 9. With a capacity of 0 nothing is
        // written at all.
        sink.array[sink.capacity - 1] = 0;
        sink.length = sink.capacity - 1;
    }
    if (f.bound) {
        if (f.bound_length)
            *f.bound_length = sink.length;
    } else {
        // The array may have moved while it grew, so the pointer must be stored back; the old one
        // may already have been freed. The size is kept in bytes and limited to the int32 range.
        f.own = sink.array;
        f.own_size = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(sink.capacity) * 4, INT32_MAX));
        f.own_length = sink.length;
    }
    return fr.status;
}

// Returns the number of fields, 0 at the end of the data, or the first negative status. Fields are
// read by position until one of them ends the record, and the stream records the bytes in between
// so that TextReaderLocation can tell where the record began.
int32_t TextReaderReadRecord(TextReader *r)
{
    iecharsetconv_stream *s = r->stream;
    iecharsetconv_record_clear(s);
    iecharsetconv_record_start(s);
    // At the start of a line the stream has not yet counted the line about to be read, so one is
    // added.
    r->record_line = s->lines_begun + (s->at_line_start ? 1 : 0);
    r->record_number = r->record_count + 1;
    if (iecharsetconv_eof(s)) {
        iecharsetconv_record_stop(s);
        r->field_count = 0;
        return 0;
    }
    const int64_t chars_before = iecharsetconv_chars_read(s);
    int16_t first_bad = 0;
    int32_t position = 0;
    for (;;) {
        int end_of_record = 0, end_of_data = 0;
        const int16_t st = TextReaderReadField(r, position, &end_of_record, &end_of_data);
        // The first bad status is kept while the remaining fields are still read. The next record
        // then begins at its proper place, and one bad field does not hide messages about later
        // ones.
        if (st < 0 && first_bad == 0)
            first_bad = st;
        // The empty rest after a final terminator is no record; a last
        // record without a terminator is one, even of a single field.
        if (position > 0 || !end_of_data || iecharsetconv_chars_read(s) > chars_before)
            ++position;
        // IMPEXP_ERROR ends the record at once, since going on after it could repeat the same
        // failure without reaching a delimiter.
        if (end_of_record || end_of_data || st == IMPEXP_ERROR)
            break;
    }
    r->field_count = position;
    if (position > 0)
        ++r->record_count;
    iecharsetconv_record_stop(s);
    return first_bad ? first_bad : position;
}

// Reads one record as UTF-16 strings without disturbing the caller's setup. The field table is
// saved, the record goes through TextReaderReadRecord into own buffers, the texts are converted,
// and the bindings and switches are put back. Returns the number of strings, 0 at the end, or -1.
int32_t TextReaderReadStrings(TextReader *r)
{
    const int32_t saved_capacity = r->field_capacity;
    TextReaderField *saved = nullptr;
    if (saved_capacity) {
        saved = static_cast<TextReaderField *>(malloc(sizeof(TextReaderField) * static_cast<size_t>(saved_capacity)));
        if (!saved) {
            IssueMessage(r->handle, 101);
            return -1;
        }
        memcpy(saved, r->fields, sizeof(TextReaderField) * static_cast<size_t>(saved_capacity));
    }
    // Every field of a heading goes to the own buffers, skipped ones too.
    TextReaderUnbindAll(r);
    for (int32_t i = 0; i < r->field_capacity; ++i)
        r->fields[i].skip = 0;

    int32_t result = TextReaderReadRecord(r);
    if (result < 0)
        result = -1;
    // The strings of an earlier call are released once a new record has been read, so they survive
    // the end of the data or a failed read.
    if (result > 0) {
        for (int32_t i = 0; i < r->string_count; ++i)
            free(r->strings[i]);
        free(r->strings);
        r->string_count = 0;
        r->strings = static_cast<char16_t **>(calloc(static_cast<size_t>(result), sizeof(char16_t *)));
        if (!r->strings) {
            IssueMessage(r->handle, 101);
            result = -1;
        } else {
            r->string_count = result;
            for (int32_t i = 0; i < result; ++i) {
                const TextReaderField &f = r->fields[i];
                const int32_t n = f.own ? f.own_length : 0;
                // Four bytes per character are enough for the conversion in place: a code point
                // needs at most two UTF-16 units of two bytes each. One more element holds the
                // terminator.
                uint32_t *text = static_cast<uint32_t *>(malloc((static_cast<size_t>(n) + 1) * 4));
                if (!text) {
                    IssueMessage(r->handle, 101);
                    result = -1;
                    // The slot stays null from calloc, and the other strings are still made.
                    // string_count covers all slots, so they are freed later as usual.
                    continue;
                }
                if (n)
                    memcpy(text, f.own, static_cast<size_t>(n) * 4);
                CodePointsToUtf16(text, n);
                r->strings[i] = reinterpret_cast<char16_t *>(text);
            }
        }
    }

    // Back as they were: bindings and switches; entries this record added go.
    for (int32_t i = saved_capacity; i < r->field_capacity; ++i)
        free(r->fields[i].own);
    // The table's memory is kept but its capacity shrinks, so entries beyond it count as absent.
    // When it grows again ensure_table zeroes them, and the freed pointers are not seen again.
    if (r->field_capacity > saved_capacity) {
        r->field_capacity = saved_capacity;
        if (saved_capacity == 0) {
            free(r->fields);
            r->fields = nullptr;
        }
    }
    for (int32_t i = 0; i < saved_capacity; ++i) {
        TextReaderField &f = r->fields[i];
        const TextReaderField &k = saved[i];
        // Members are copied back one by one, because own, own_size and own_length must keep their
        // new values. The read may have moved a buffer, and the saved pointer could refer to freed
        // memory.
        f.bound = k.bound;
        f.bound_size = k.bound_size;
        f.bound_length = k.bound_length;
        f.terminator_in_field = k.terminator_in_field;
        f.trim_leading = k.trim_leading;
        f.skip = k.skip;
        f.blank = k.blank;
        f.quoted = k.quoted;
    }
    free(saved);
    return result;
}

char16_t **TextReaderStrings(const TextReader *r, int32_t *count)
{
    *count = r->string_count;
    // The array and its strings still belong to the reader. They are valid until
    // TextReaderReadStrings reads another record or the reader is closed.
    return r->strings;
}

int32_t TextReaderFieldCount(const TextReader *r) { return r->field_count; }

const uint32_t *TextReaderFieldText(const TextReader *r, int32_t position, int32_t *length)
{
    // The capacity is tested as well as the count, because TextReaderReadStrings can shrink the
    // table while field_count still describes the wider heading. The text returned is the field's
    // own buffer, which the next record overwrites.
    if (position < 0 || position >= r->field_count || position >= r->field_capacity || !r->fields[position].own) {
        *length = 0;
        return nullptr;
    }
    *length = r->fields[position].own_length;
    return r->fields[position].own;
}

int TextReaderFieldQuoted(const TextReader *r, int32_t position)
{
    if (position < 0 || position >= r->field_count || position >= r->field_capacity)
        return 0;
    return r->fields[position].quoted;
}

int TextReaderFieldBlank(const TextReader *r, int32_t position)
{
    // A position beyond the record counts as blank, so a short record looks as if its missing
    // fields were empty.
    if (position < 0 || position >= r->field_count || position >= r->field_capacity)
        return 1;
    return r->fields[position].blank;
}

// Skips by full reads, so a line feed inside quotes does not end a record, the record count
// advances and bound buffers are overwritten. Running out of data early is not an error.
int32_t TextReaderSkipRecords(TextReader *r, int64_t n)
{
    for (int64_t i = 0; i < n; ++i) {
        const int32_t got = TextReaderReadRecord(r);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
    }
    return 0;
}

// Counts raw line feeds without regard to quotes or fields, and leaves the record count alone.
// This suits leading lines that are not in the delimited format.
int32_t TextReaderSkipLines(TextReader *r, int64_t n)
{
    // A null array with no capacity and no growth makes the stream discard the text it passes
    // over.
    uint32_t *none = nullptr;
    int32_t used = 0, capacity = 0;
    bool grow = false;
    for (int64_t i = 0; i < n;) {
        int32_t st = 0;
        int64_t taken = 0;
        const int64_t stop = iecharsetconv_read_until(r->stream, &none, &used, &capacity, &grow, &st, false, false,
                                                      '\n', -1, &taken);
        if (stop == -1)
            break;
        // A stop of 0 comes from an undecodable byte within a line, so it is not counted and the
        // same line is read on.
        if (stop == '\n')
            ++i;
    }
    return 0;
}

int32_t TextReaderSeek(TextReader *r, int64_t offset, int64_t record)
{
    const int32_t rc = iecharsetconv_seek(r->stream, offset);
    if (rc < 0)
        return rc;
    // The caller states how many records lie before the offset: with 100 the next record read is
    // number 101. A negative value keeps the current count.
    if (record >= 0)
        r->record_count = record;
    return 0;
}

int32_t TextReaderRewind(TextReader *r)
{
    const int32_t rc = iecharsetconv_rewind(r->stream);
    if (rc != 0) {
        // A result of 1 points to the error number kept in the stream, while other failures carry
        // theirs as a negative result.
        const int err = rc == 1 ? r->stream->read_errno : -rc;
        IssueMessage(r->handle, 244, static_cast<int64_t>(0), r->path ? r->path : "", rc, err, strerror(err));
        return -1;
    }
    // The counts start again with the data, while bindings, switches and heading strings stay as
    // they are.
    r->quoted_lines = 0;
    r->record_count = 0;
    return 0;
}

int64_t TextReaderByteOffset(TextReader *r) { return iecharsetconv_input_offset(r->stream); }
int64_t TextReaderLineNumber(const TextReader *r) { return iecharsetconv_line_number(r->stream); }
int64_t TextReaderBlankLines(const TextReader *r) { return iecharsetconv_empty_lines(r->stream); }
int64_t TextReaderBytesRead(const TextReader *r) { return iecharsetconv_buffer_offset(r->stream); }
int TextReaderAtEnd(const TextReader *r) { return iecharsetconv_eof(r->stream); }

void TextReaderLocation(const TextReader *reader, RecordLocation *location)
{
    // Working the offset out converts again; the stream's state is not
    // changed by it.
    TextReader *r = const_cast<TextReader *>(reader);
    location->line_number = r->record_line;
    location->record_number = r->record_number;
    const int64_t now = iecharsetconv_input_offset(r->stream);
    const int64_t recorded = iecharsetconv_record_bytes(r->stream);
    // The bytes recorded since the record began are taken off the current offset: 1000 now and 40
    // recorded give 960. If either figure is unavailable or they do not fit together, the current
    // offset is passed on as it is.
    location->record_offset = now >= 0 && recorded >= 0 && recorded <= now ? now - recorded : now;
}
