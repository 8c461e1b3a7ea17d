// Character-set conversion streams over glibc's iconv.
#include "libs/ie/iecharsetconv.h"

#include "libs/ie/iemessages.h"
#include "libs/ziroduz/ravedevoz.h"

#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

using Stream = iecharsetconv_stream;

namespace {

// Turns a file's bytes in a given character set into 32-bit code points, counts characters and
// lines as they are delivered, and can record them so a record can be written back or measured in
// the file's own set. In convert-ahead mode, refill loads raw_buf, fill has a block decoded into
// ahead, and the readers take entries from there; in direct mode they convert from raw_buf on
// demand. Undecodable bytes do not stop the reading. raw_offset is the file position of
// raw_buf[0], and offsets, seeking and recording depend on it staying in step with raw_pos and
// ahead_pos.
const iconv_t NO_ICONV = reinterpret_cast<iconv_t>(-1);

// The counting step every delivered character passes through.
inline void count_char(Stream *s, uint32_t c)
{
    // The flag is sampled before it changes, because a line feed at the start of a line both
    // begins and ends an empty line. The text "a\n\nb" gives three lines begun, two newlines, one
    // empty line and four characters.
    const bool line_start = s->at_line_start;
    if (line_start) {
        ++s->lines_begun;
        if (c != '\n')
            s->at_line_start = false;
    }
    if (c == '\n') {
        ++s->newlines;
        if (line_start)
            ++s->empty_lines;
        s->at_line_start = true;
    }
    ++s->chars_read;
}

// The same for n characters, line feeds among them only when lf is set.
inline void count_run(Stream *s, const uint32_t *p, int32_t n, bool lf)
{
    if (n <= 0)
        return;
    if (lf) {
        for (int32_t i = 0; i < n; ++i)
            count_char(s, p[i]);
        return;
    }
    // Without line feeds only the first character can begin a line, so the run is counted in one
    // step. Leaving lf unset for a run that holds a line feed would lose lines.
    if (s->at_line_start) {
        ++s->lines_begun;
        s->at_line_start = false;
    }
    s->chars_read += n;
}

// Grows a buffer by doubling, starting from first when it is empty: with first 100 and a need of
// 350 it goes 100, 200, 400. Sizes count elements, not bytes, and need is 64-bit so that a
// caller's sum cannot overflow. On false, buffer and capacity are unchanged.
template <typename T>
bool reserve(T **buffer, int32_t *capacity, int64_t need, int32_t first)
{
    if (need <= *capacity)
        return true;
    int64_t next = *capacity ? *capacity : first;
    while (next < need)
        next *= 2;
    if (next > INT32_MAX)
        return false;
    void *grown = realloc(*buffer, sizeof(T) * static_cast<size_t>(next));
    if (!grown)
        return false;
    *buffer = static_cast<T *>(grown);
    *capacity = static_cast<int32_t>(next);
    return true;
}

void record_chars(Stream *s, const uint32_t *p, int32_t n)
{
    if (!s->recording || n <= 0)
        return;
    if (!reserve(&s->rec_chars, &s->rec_chars_cap, static_cast<int64_t>(s->rec_chars_len) + n, IECONV_BLOCK)) {
        s->recording = false; // keeps what it has rather than stopping the read
        return;
    }
    memcpy(s->rec_chars + s->rec_chars_len, p, sizeof(uint32_t) * static_cast<size_t>(n));
    s->rec_chars_len += n;
}

// The characters of a convert-ahead recording stay in ahead until the
// block is refilled or the recording is looked at; this copies them out.
void record_pending(Stream *s)
{
    // rec_mark is the first entry of ahead not yet copied to the recording, and -1 means there is
    // nothing to follow. This has to run before ahead is overwritten, or delivered characters
    // would be missing from the record.
    if (s->rec_mark < 0)
        return;
    if (s->recording && s->ahead_pos > s->rec_mark)
        record_chars(s, s->ahead + s->rec_mark, s->ahead_pos - s->rec_mark);
    // Moving the mark to the read position keeps the same characters from being copied twice. If
    // record_chars ran out of memory, recording is off by now and the mark goes with it.
    s->rec_mark = s->recording ? s->ahead_pos : -1;
}

void record_raw(Stream *s, const uint8_t *p, int32_t n)
{
    // The direct mode's counterpart of record_chars: it keeps the bytes as they stood in the file,
    // so they can be written back without converting.
    if (!s->recording || n <= 0)
        return;
    if (!reserve(&s->rec_bytes, &s->rec_bytes_cap, static_cast<int64_t>(s->rec_bytes_len) + n, IECONV_BLOCK)) {
        s->recording = false;
        return;
    }
    memcpy(s->rec_bytes + s->rec_bytes_len, p, static_cast<size_t>(n));
    s->rec_bytes_len += n;
}

void note_invalid(Stream *s, int64_t offset, uint8_t byte)
{
    // Each invalid byte replaces the one before, so iecharsetconv_error reports the latest.
    s->err_status = IECONV_INVALID;
    s->err_offset = offset;
    s->err_byte = byte;
}

// Moves the unconverted tail to the front and reads behind it; the bytes
// read (0 at the end of the file or after a read error).
int32_t refill(Stream *s)
{
    // The consumed bytes leave the buffer, so its file position moves up by as many. With
    // raw_offset 8192, raw_pos 4090 and raw_len 4096 the new offset is 12282 and a tail of 6 bytes
    // moves to the front.
    s->raw_offset += s->raw_pos;
    const int32_t tail = s->raw_len - s->raw_pos;
    if (tail > 0 && s->raw_pos > 0)
        memmove(s->raw_buf, s->raw_buf + s->raw_pos, static_cast<size_t>(tail));
    s->raw_pos = 0;
    s->raw_len = tail;
    if (s->file_ended || s->read_failed || tail >= s->raw_size)
        return 0;
    const size_t n = fread(s->raw_buf + tail, 1, static_cast<size_t>(s->raw_size - tail), s->file);
    // A short read means an error or the end of the file. Either is remembered so that later calls
    // do not read again, and the bytes that did arrive are still used.
    if (n < static_cast<size_t>(s->raw_size - tail)) {
        if (ferror(s->file)) {
            s->read_failed = true;
            s->read_errno = errno;
        } else {
            s->file_ended = true;
        }
    }
    s->raw_len += static_cast<int32_t>(n);
    return static_cast<int32_t>(n);
}

void mark_invalid_byte(Stream *s)
{
    // The byte travels in the low eight bits of the marker, where the readers get it back by a
    // cast. ahead_src keeps its place in raw_buf, from which they work out the file offset. The
    // caller makes sure ahead has room.
    s->ahead[s->ahead_len] = IECONV_INVALID | s->raw_buf[s->raw_pos];
    s->ahead_src[s->ahead_len] = static_cast<uint32_t>(s->raw_pos);
    ++s->ahead_len;
    ++s->raw_pos;
}

// convert_block for UTF-8, which is most input: iconv goes through its
// internal form in two steps and took half the reader's time. This yields
// what iconv yields: a byte that starts no valid character (an overlong
// form, a surrogate, past U+10FFFF, a stray trail byte, a character cut
// short) is that byte's marker, and a character cut by the block's end
// waits for the next block.
void convert_utf8_block(Stream *s, bool at_end)
{
    const uint8_t *raw = s->raw_buf;
    while (s->raw_pos < s->raw_len && s->ahead_len < s->ahead_cap) {
        int32_t pos = s->raw_pos;
        int32_t len = s->ahead_len;
        // An ASCII byte makes exactly one entry, so the smaller of bytes left and entries free
        // bounds both: 100 bytes and 60 free entries give a fast stretch of 60.
        const int32_t ascii_end = pos + std::min(s->raw_len - pos, s->ahead_cap - len);
        // Eight bytes at a time while they are all ASCII.
        for (uint64_t word; pos + 8 <= ascii_end; pos += 8, len += 8) {
            // The copy avoids an unaligned read. The mask then tests the top bit of all eight
            // bytes at once, whatever the byte order.
            memcpy(&word, raw + pos, sizeof word);
            if (word & 0x8080808080808080u)
                break;
            for (int k = 0; k < 8; ++k)
                s->ahead[len + k] = raw[pos + k];
        }
        while (pos < ascii_end && raw[pos] < 0x80)
            s->ahead[len++] = raw[pos++];
        s->raw_pos = pos;
        s->ahead_len = len;
        if (pos >= ascii_end)
            continue;
        size_t next = static_cast<size_t>(pos);
        UcsError error = 0;
        const uint32_t c = ucs_utf8_next(raw, static_cast<size_t>(s->raw_len), &next, &error);
        // raw_pos still points at the character's first byte, so refill carries it over to the
        // next block. At the end of the input the bytes become markers one by one: a file ending
        // in E2 82 gives two.
        if (error == UCS_SRC_ENDS_IN_PARTIAL_CHAR && !at_end)
            break;
        if (error != 0) {
            mark_invalid_byte(s);
            continue;
        }
        s->ahead[s->ahead_len++] = c;
        s->raw_pos = static_cast<int32_t>(next);
    }
}

// Converts the raw bytes behind raw_pos into ahead behind ahead_len. At the
// end of the input an incomplete character is delivered byte by byte as
// invalid bytes rather than lost.
void convert_block(Stream *s, bool at_end)
{
    if (s->utf8) {
        convert_utf8_block(s, at_end);
        return;
    }
    while (s->raw_pos < s->raw_len && s->ahead_len < s->ahead_cap) {
        char *in = reinterpret_cast<char *>(s->raw_buf + s->raw_pos);
        size_t in_left = static_cast<size_t>(s->raw_len - s->raw_pos);
        char *out = reinterpret_cast<char *>(s->ahead + s->ahead_len);
        size_t out_left = static_cast<size_t>(s->ahead_cap - s->ahead_len) * 4;
        const size_t r = iconv(s->to_utf32, &in, &in_left, &out, &out_left);
        const int e = errno;
        // iconv advances its pointers even when it fails, so the positions are taken over before
        // the result is looked at. Characters converted ahead of a bad byte are thereby kept.
        s->raw_pos = static_cast<int32_t>(reinterpret_cast<uint8_t *>(in) - s->raw_buf);
        s->ahead_len = static_cast<int32_t>(reinterpret_cast<uint32_t *>(out) - s->ahead);
        if (r != static_cast<size_t>(-1))
            break;
        if (e == EILSEQ || (e == EINVAL && at_end)) {
            // With no room for the marker the byte stays where it is, and it is met again in the
            // next block.
            if (s->ahead_len >= s->ahead_cap)
                break;
            mark_invalid_byte(s);
            if (e == EINVAL)
                iconv(s->to_utf32, nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        break; // an incomplete character waiting for the next block, or a full ahead
    }
}

// Refills the converted-ahead characters; their number, 0 at the end.
int32_t fill(Stream *s)
{
    // Has to come before ahead is reset, since it copies the delivered part of the old block.
    record_pending(s);
    s->ahead_pos = 0;
    s->ahead_len = 0;
    // A block can yield no character when its bytes are just the beginning of one, so reading goes
    // on until something is delivered or the input ends.
    for (;;) {
        const bool at_end = refill(s) == 0;
        if (s->raw_len == 0)
            return 0;
        convert_block(s, at_end);
        if (s->ahead_len > 0)
            break;
        if (at_end && s->raw_pos >= s->raw_len)
            return 0;
    }
    // Looked at once, on the first block. A file that holds nothing but the mark returns 0 from
    // here and so reads as empty.
    if (!s->bom_checked) {
        s->bom_checked = true;
        if (s->raw_offset == 0 && s->ahead[0] == 0xFEFF)
            s->ahead_pos = 1; // a byte-order mark at the very start is no character
    }
    // A running recording continues in the new block at the first character that will be
    // delivered, which leaves out a skipped byte-order mark.
    if (s->rec_mark >= 0)
        s->rec_mark = s->ahead_pos;
    s->offset_ahead = -1;
    return s->ahead_len - s->ahead_pos;
}

const iecharsetconv_stream::StopSet *stop_set(Stream *s, bool apostrophe, bool quote, int64_t stop1, int64_t stop2)
{
    const int64_t key[3] = {(apostrophe ? 1 : 0) | (quote ? 2 : 0), stop1, stop2};
    for (int32_t i = 0; i < s->stop_set_count; ++i) {
        const iecharsetconv_stream::StopSet &set = s->stop_sets[i];
        if (set.key[0] == key[0] && set.key[1] == key[1] && set.key[2] == key[2])
            return &set;
    }
    // Four tables are kept and replaced in turn, so a reader alternating between a few stop
    // combinations does not rebuild a 256-entry map at each call. The pointer returned holds until
    // its slot is reused.
    const int32_t slot = s->stop_set_next;
    s->stop_set_next = (slot + 1) % 4;
    if (s->stop_set_count < 4)
        ++s->stop_set_count;
    iecharsetconv_stream::StopSet &set = s->stop_sets[slot];
    memcpy(set.key, key, sizeof key);
    memset(set.map, 0, sizeof set.map);
    // Bit 1 means stop and bit 2 means a line feed was passed. If the line feed is itself a stop
    // the entry is 3, and the scan tests the stop bit first.
    set.map['\n'] = 2;
    if (apostrophe)
        set.map['\''] |= 1;
    if (quote)
        set.map['"'] |= 1;
    const int64_t stops[2] = {stop1, stop2};
    for (int i = 0; i < 2; ++i) {
        set.big[i] = 0xFFFFFFFF; // no code point
        if (stops[i] >= 0 && stops[i] < 256)
            set.map[stops[i]] |= 1;
        else if (stops[i] >= 256 && stops[i] < 0xFF000000)
            set.big[i] = static_cast<uint32_t>(stops[i]);
    }
    return &set;
}

// Appends n characters to a caller's growable array.
void append(uint32_t **array, int32_t *used, int32_t *capacity, bool *may_grow, int32_t *status, const uint32_t *p,
            int32_t n)
{
    // Once growing has failed, may_grow stays off and status is -1: later calls fill the room left
    // and drop the rest, while the reader goes on counting. An array that may grow has to come
    // from malloc, as it is passed to realloc.
    if (n <= 0)
        return;
    if (*capacity - *used < n && *may_grow) {
        int64_t next = std::max<int64_t>(static_cast<int64_t>(*capacity) * 2, static_cast<int64_t>(*used) + n);
        void *grown = next <= INT32_MAX ? realloc(*array, sizeof(uint32_t) * static_cast<size_t>(next)) : nullptr;
        if (grown) {
            *array = static_cast<uint32_t *>(grown);
            *capacity = static_cast<int32_t>(next);
        } else {
            *may_grow = false;
            *status = -1;
        }
    }
    const int32_t room = std::min(n, *capacity - *used);
    if (room > 0) {
        memcpy(*array + *used, p, sizeof(uint32_t) * static_cast<size_t>(room));
        *used += room;
    }
}

// Converts straight from raw_buf into out, so that raw_pos stands right behind the last character
// delivered. count limits the characters and limit the bytes, a negative limit meaning none. The
// result can be smaller than count.
int32_t read_direct(Stream *s, uint32_t *out, int32_t count, int32_t limit, int32_t *bytes_used, uint32_t *status)
{
    int32_t stored = 0;
    int64_t used = 0;
    bool ended = false;
    while (stored < count && (limit < 0 || used < limit)) {
        if (s->raw_pos >= s->raw_len && refill(s) == 0) {
            ended = true;
            break;
        }
        const int64_t available = s->raw_len - s->raw_pos;
        // Remembers whether the slice ends at the caller's limit or at the end of the buffer,
        // because iconv answers EINVAL for a character cut by either.
        const bool cut = limit >= 0 && limit - used < available;
        char *in = reinterpret_cast<char *>(s->raw_buf + s->raw_pos);
        size_t in_left = static_cast<size_t>(cut ? limit - used : available);
        char *o = reinterpret_cast<char *>(out + stored);
        size_t o_left = static_cast<size_t>(count - stored) * 4;
        const size_t r = iconv(s->to_utf32, &in, &in_left, &o, &o_left);
        const int e = errno;
        const int32_t consumed = static_cast<int32_t>(reinterpret_cast<uint8_t *>(in) - (s->raw_buf + s->raw_pos));
        // The bytes are recorded before raw_pos moves on, as a later refill shifts the buffer.
        record_raw(s, s->raw_buf + s->raw_pos, consumed);
        s->raw_pos += consumed;
        used += consumed;
        const int32_t made = static_cast<int32_t>(reinterpret_cast<uint32_t *>(o) - (out + stored));
        count_run(s, out + stored, made, true);
        stored += made;
        if (r != static_cast<size_t>(-1))
            continue;
        if (e == E2BIG)
            break;
        if (e == EINVAL && cut) {
            // The limit cuts a character: its bytes up to the limit are used up.
            const int32_t skip = static_cast<int32_t>(limit - used);
            record_raw(s, s->raw_buf + s->raw_pos, skip);
            s->raw_pos += skip;
            used += skip;
            iconv(s->to_utf32, nullptr, nullptr, nullptr, nullptr);
            break;
        }
        if (e == EINVAL) {
            // The character was cut by the end of the buffer: refill moves its bytes to the front
            // and reads more behind them, and the next turn converts it whole.
            const bool at_end = refill(s) == 0;
            if (!at_end)
                continue;
            if (s->raw_pos >= s->raw_len) {
                ended = true;
                break;
            }
            // An incomplete character ends the file: its bytes are invalid.
            iconv(s->to_utf32, nullptr, nullptr, nullptr, nullptr);
        } else if (e != EILSEQ) {
            break;
        }
        const uint8_t byte = s->raw_buf[s->raw_pos];
        // The offset is that of the byte itself. Just one byte is given up and delivered as "?",
        // so conversion resumes at the one after it.
        note_invalid(s, s->raw_offset + s->raw_pos, byte);
        if (status)
            *status = IECONV_INVALID;
        record_raw(s, &byte, 1);
        ++s->raw_pos;
        ++used;
        out[stored] = '?';
        count_char(s, '?');
        ++stored;
    }
    if (ended)
        s->eof = true;
    if (bytes_used)
        *bytes_used = static_cast<int32_t>(used);
    return stored;
}

// Encodes the recorded characters back into the set, handing the bytes to
// sink(bytes, n) (false stops). -1 when the sink failed, else the bytes.
// With prefix, an "a" goes first (see iecharsetconv_record_bytes).
template <typename Sink>
int64_t encode_chars(const uint32_t *chars, int32_t count, iconv_t cd, bool prefix, Sink sink)
{
    uint8_t buffer[IECONV_BLOCK];
    size_t fill_len = 0;
    int64_t total = 0;
    bool ok = true;
    // Hands the collected bytes to the sink and empties the buffer. A failure is kept in ok, which
    // ends the loop over the characters and turns the result into -1.
    auto flush = [&]() {
        if (fill_len && !sink(buffer, fill_len))
            ok = false;
        total += static_cast<int64_t>(fill_len);
        fill_len = 0;
    };
    // One character; false when the set cannot encode it.
    auto put = [&](uint32_t c) {
        // The converters used here read UTF-32LE, so the bytes are laid out by hand and do not
        // depend on the machine's order.
        uint8_t le[4] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16),
                         static_cast<uint8_t>(c >> 24)};
        // The first round may find the buffer full; it is then flushed and the same character
        // tried once more. Any other error means that the set cannot encode it.
        for (int round = 0; round < 2; ++round) {
            char *in = reinterpret_cast<char *>(le);
            size_t in_left = 4;
            char *out = reinterpret_cast<char *>(buffer + fill_len);
            size_t out_left = sizeof buffer - fill_len;
            const size_t r = iconv(cd, &in, &in_left, &out, &out_left);
            fill_len = static_cast<size_t>(reinterpret_cast<uint8_t *>(out) - buffer);
            if (r != static_cast<size_t>(-1))
                return true;
            if (errno != E2BIG)
                return false;
            flush();
        }
        return false;
    };
    if (prefix)
        put('a');
    for (int32_t i = 0; i < count && ok; ++i) {
        const uint32_t c = chars[i];
        // A marker is written as the very byte it stands for, past the converter, so an
        // undecodable byte returns to the file unchanged. That bypass needs its own check for
        // room.
        if (iecharsetconv_is_invalid(c)) {
            if (fill_len == sizeof buffer)
                flush();
            buffer[fill_len++] = static_cast<uint8_t>(c);
        } else if (!put(c) && !put('?')) {
            // Reached when neither the character nor a converted "?" could be encoded. The
            // converter is tried first because in a multi-byte set "?" may take more than one
            // byte.
            if (fill_len == sizeof buffer)
                flush();
            buffer[fill_len++] = '?';
        }
    }
    // No return to the initial state here: glibc writes a byte-order mark
    // again after one, and the records written follow one another in one file.
    flush();
    return ok ? total : -1;
}

template <typename Sink> int64_t encode_recording(Stream *s, iconv_t cd, bool prefix, Sink sink)
{
    return encode_chars(s->rec_chars, s->rec_chars_len, cd, prefix, sink);
}

} // namespace

iecharsetconv_stream *iecharsetconv_open(ImpExpHandle *handle, const char *path, FILE *file, const char *charset)
{
    if (!path && !file)
        return nullptr;
    Stream *s = static_cast<Stream *>(IeCalloc(handle, sizeof(Stream)));
    if (!s)
        return nullptr;
    s->handle = handle;
    s->raw_size = IECONV_BLOCK;
    s->ahead_cap = IECONV_BLOCK;
    s->at_line_start = true;
    s->buffered = true;
    // A zeroed descriptor would look open to iecharsetconv_free, which compares with NO_ICONV, so
    // these are set before the first exit that calls it.
    s->to_utf32 = s->from_utf32 = s->recount_cd = s->offset_cd = NO_ICONV;
    s->offset_ahead = -1;
    s->rec_start_offset = -1;
    s->rec_mark = -1;
    if (charset && *charset) {
        snprintf(s->charset, sizeof s->charset, "%.64s", charset);
        s->use_iconv = true;
    } else {
        // The process locale's own codeset, through the same converter.
        snprintf(s->charset, sizeof s->charset, "%.64s", nl_langinfo(CODESET));
    }
    // A named character set starts in convert-ahead mode, the locale's own in direct mode.
    // iecharsetconv_set_convert_ahead can change this before the first read.
    s->convert_ahead = s->use_iconv;
    {
        // Just letters and digits count, in upper case, so "utf-8", "UTF8" and "utf_8" all choose
        // the decoder written for UTF-8.
        std::string letters;
        for (const char *c = s->charset; *c; ++c)
            if (isalnum(static_cast<unsigned char>(*c)))
                letters += static_cast<char>(toupper(static_cast<unsigned char>(*c)));
        s->utf8 = letters == "UTF8";
    }
    if (path) {
        s->path = strdup(path);
        if (!s->path) {
            IssueMessage(handle, 101);
            iecharsetconv_free(s);
            return nullptr;
        }
        s->file = fopen(path, "rb");
        if (!s->file) {
            IssueMessage(handle, 242, path, "reading", strerror(errno));
            iecharsetconv_free(s);
            return nullptr;
        }
    } else {
        s->file = file;
    }
    // Naming the byte order keeps iconv from putting a byte-order mark of its own into the output.
    s->to_utf32 = iconv_open("UTF-32LE", s->charset);
    if (s->to_utf32 != NO_ICONV)
        s->from_utf32 = iconv_open(s->charset, "UTF-32LE");
    if (s->to_utf32 == NO_ICONV || s->from_utf32 == NO_ICONV) {
        IssueMessage(handle, 225, FormatText("%s: %s", s->charset, strerror(errno)));
        iecharsetconv_free(s);
        return nullptr;
    }
    return s;
}

void iecharsetconv_free(iecharsetconv_stream *s)
{
    if (!s)
        return;
    for (iconv_t cd : {s->to_utf32, s->from_utf32, s->recount_cd, s->offset_cd})
        if (cd != NO_ICONV)
            iconv_close(cd);
    free(s->rec_chars);
    free(s->rec_bytes);
    // A stored path means that the stream opened the file itself and so closes it. A file passed
    // in by the caller is left open.
    if (s->path) {
        if (s->file)
            fclose(s->file);
        free(s->path);
    }
    IeFree(s);
}

void iecharsetconv_set_convert_ahead(iecharsetconv_stream *s, bool convert_ahead)
{
    // Ignored once anything has been read: in convert-ahead mode raw_pos runs ahead of the
    // delivered characters, so the modes cannot take over each other's buffers.
    if (s->chars_read == 0 && s->raw_offset == 0 && s->raw_len == 0)
        s->convert_ahead = convert_ahead;
}

int64_t iecharsetconv_getc(iecharsetconv_stream *s, uint32_t *status)
{
    if (!s->convert_ahead) {
        uint32_t c = 0;
        return read_direct(s, &c, 1, -1, nullptr, status) == 1 ? static_cast<int64_t>(c) : -1;
    }
    if (s->ahead_pos >= s->ahead_len && fill(s) == 0) {
        s->eof = true;
        return -1;
    }
    const int32_t at = s->ahead_pos++;
    const uint32_t c = s->ahead[at];
    // The marker itself is returned, so the caller can recover the byte. The offset can be
    // computed here because raw_offset does not move while a block's entries are being delivered.
    if (c >= IECONV_INVALID) {
        note_invalid(s, s->raw_offset + s->ahead_src[at], static_cast<uint8_t>(c));
        if (status)
            *status = IECONV_INVALID;
    }
    count_char(s, c);
    return c;
}

int32_t iecharsetconv_read(iecharsetconv_stream *s, uint32_t *out, int32_t count, int32_t limit, int32_t *bytes_used,
                           uint32_t *status)
{
    if (!s->convert_ahead)
        return read_direct(s, out, count, limit, bytes_used, status);
    // The characters are already decoded here and their byte lengths are not kept, so a byte limit
    // is refused.
    if (limit >= 0)
        return -1;
    // The result is count even when the input ends early: the entries past the end hold
    // 0xFFFFFFFF, so the caller has to ask for the end of the file. bytes_used is set to -1,
    // meaning not known.
    for (int32_t i = 0; i < count; ++i)
        out[i] = static_cast<uint32_t>(iecharsetconv_getc(s, status));
    if (bytes_used)
        *bytes_used = -1;
    return count;
}

int32_t iecharsetconv_read_n(iecharsetconv_stream *s, uint32_t *out, int32_t count, uint32_t *status)
{
    return iecharsetconv_read(s, out, count, -1, nullptr, status);
}

int64_t iecharsetconv_read_until(iecharsetconv_stream *s, uint32_t **array, int32_t *used, int32_t *capacity,
                                 bool *may_grow, int32_t *status, bool stop_apostrophe, bool stop_quote,
                                 int64_t stop1, int64_t stop2, int64_t *taken)
{
    // Works on the converted-ahead characters and so needs that mode. The result is the stop
    // character, 0 for an undecodable byte or -1 at the end. taken counts the characters before
    // the stop, including those the array had no room for.
    const iecharsetconv_stream::StopSet *set = stop_set(s, stop_apostrophe, stop_quote, stop1, stop2);
    const uint8_t *map = set->map;
    const uint32_t big0 = set->big[0], big1 = set->big[1];
    int64_t count = 0;
    for (;;) {
        if (s->ahead_pos >= s->ahead_len && fill(s) == 0) {
            s->eof = true;
            *taken = count;
            return -1;
        }
        const uint32_t *a = s->ahead;
        const int32_t start = s->ahead_pos, end = s->ahead_len;
        int32_t i = start;
        bool lf = false, stopped = false;
        for (; i < end; ++i) {
            const uint32_t c = a[i];
            if (c < 256) {
                const uint8_t k = map[c];
                if (k) {
                    if (k & 1) {
                        stopped = true;
                        break;
                    }
                    lf = true;
                }
            } else if (c >= IECONV_INVALID || c == big0 || c == big1) {
                stopped = true;
                break;
            }
        }
        // Everything before the stop is stored and counted as one run, which has to happen before
        // the next fill overwrites ahead.
        const int32_t n = i - start;
        append(array, used, capacity, may_grow, status, a + start, n);
        count_run(s, a + start, n, lf);
        count += n;
        s->ahead_pos = i;
        if (!stopped)
            continue;
        const uint32_t c = a[i];
        // The stop is consumed and counted but not stored: for "ab,c" with a comma as stop the
        // call returns the comma with taken 2, and the next call starts at "c".
        ++s->ahead_pos;
        count_char(s, c);
        if (c >= IECONV_INVALID) {
            // Unlike a stop character, the marker is stored and included in taken.
            append(array, used, capacity, may_grow, status, &c, 1);
            note_invalid(s, s->raw_offset + s->ahead_src[i], static_cast<uint8_t>(c));
            *status = static_cast<int32_t>(IECONV_INVALID);
            *taken = count + 1;
            return 0;
        }
        *taken = count;
        return c;
    }
}

int32_t iecharsetconv_getbyte(iecharsetconv_stream *s)
{
    // In convert-ahead mode raw_pos is already past characters not yet delivered, so a single raw
    // byte cannot be handed out there. In direct mode the byte counts as one character.
    if (s->convert_ahead)
        return -1;
    if (s->raw_pos >= s->raw_len && refill(s) == 0) {
        s->eof = true;
        return -1;
    }
    const uint8_t b = s->raw_buf[s->raw_pos++];
    record_raw(s, &b, 1);
    count_char(s, b);
    return b;
}

void iecharsetconv_error(const iecharsetconv_stream *s, uint32_t *status, int64_t *offset, uint8_t *byte)
{
    *status = s->err_status;
    if (s->err_status) {
        *offset = s->err_offset;
        *byte = s->err_byte;
    }
}

int64_t iecharsetconv_input_offset(iecharsetconv_stream *s)
{
    // In direct mode, or when the whole block has been delivered, raw_pos is the answer. Otherwise
    // the bytes behind the delivered entries have to be worked out.
    if (!s->convert_ahead || s->ahead_pos >= s->ahead_len)
        return s->raw_offset + s->raw_pos;
    if (s->ahead_pos == 0)
        return s->raw_offset;
    // The stored pair offset_ahead and offset_raw says how many entries were counted and how many
    // bytes they took. It is dropped when it lies beyond the read position.
    if (s->offset_ahead < 0 || s->offset_ahead > s->ahead_pos)
        s->offset_ahead = -1;
    if (s->utf8) {
        // Each character took the bytes its code point needs; an
        // undecodable byte stands for itself.
        if (s->offset_ahead < 0)
            s->offset_ahead = s->offset_raw = 0;
        int32_t bytes = 0;
        for (int32_t i = s->offset_ahead; i < s->ahead_pos; ++i) {
            const uint32_t c = s->ahead[i];
            // Each comparison adds one byte for a valid character: U+20AC passes two of them and
            // takes 3 bytes, U+1F600 passes all three and takes 4. A marker is multiplied by zero
            // and stays at 1.
            const int32_t valid = (c & 0xFFFFFF00u) != IECONV_INVALID;
            bytes += 1 + valid * ((c >= 0x80) + (c >= 0x800) + (c >= 0x10000));
        }
        s->offset_raw += bytes;
        s->offset_ahead = s->ahead_pos;
        return s->raw_offset + s->offset_raw;
    }
    record_pending(s); // the conversion below writes over the delivered entries
    // Which bytes lie behind the characters delivered is only known by
    // converting the block again up to them: from where the last count of
    // this block stopped, so that counting at every record stays linear.
    if (s->offset_cd == NO_ICONV) {
        s->offset_cd = iconv_open("UTF-32LE", s->charset);
        if (s->offset_cd == NO_ICONV)
            return -1;
    }
    if (s->offset_ahead < 0) {
        iconv(s->offset_cd, nullptr, nullptr, nullptr, nullptr);
        s->offset_ahead = s->offset_raw = 0;
    }
    char *in = reinterpret_cast<char *>(s->raw_buf + s->offset_raw);
    char *const end = reinterpret_cast<char *>(s->raw_buf + s->raw_pos);
    // The delivered entries of ahead are free: the conversion gives them again.
    char *out = reinterpret_cast<char *>(s->ahead + s->offset_ahead);
    size_t out_left = static_cast<size_t>(s->ahead_pos - s->offset_ahead) * 4;
    // iconv converts all the input it is offered before it finds the output
    // full: the input goes in slices of about the characters asked for.
    size_t per_char = 8;
    while (in < end && out_left > 0) {
        const size_t rest = static_cast<size_t>(end - in);
        // For 100 characters still wanted, at most 800 bytes are offered at first.
        size_t in_left = std::min(rest, out_left / 4 * per_char);
        const size_t offered = in_left;
        const size_t r = iconv(s->offset_cd, &in, &in_left, &out, &out_left);
        if (r != static_cast<size_t>(-1))
            continue;
        if (errno == EINVAL && offered < rest) {
            per_char *= 2; // the slice cut a character
            continue;
        }
        if (errno != EILSEQ && errno != EINVAL)
            break;
        // Matches convert_block, which delivered each undecodable byte as one entry. That entry is
        // stepped over and not rewritten, so its marker stays in ahead.
        ++in; // one byte stood for one character
        out += 4;
        out_left -= 4;
        iconv(s->offset_cd, nullptr, nullptr, nullptr, nullptr);
    }
    s->offset_ahead = s->ahead_pos - static_cast<int32_t>(out_left / 4);
    s->offset_raw = static_cast<int32_t>(reinterpret_cast<uint8_t *>(in) - s->raw_buf);
    return s->raw_offset + s->offset_raw;
}

int iecharsetconv_eof(const iecharsetconv_stream *s) { return s->eof ? 1 : 0; }

int32_t iecharsetconv_seek(iecharsetconv_stream *s, int64_t offset)
{
    // Where the file itself stands, taken before the buffers are dropped; a pipe can only be read
    // onward from there.
    const int64_t file_pos = s->raw_offset + s->raw_len;
    s->ahead_pos = s->ahead_len = 0;
    s->offset_ahead = -1;
    s->rec_chars_len = s->rec_bytes_len = 0;
    s->rec_mark = s->recording && s->convert_ahead ? 0 : -1;
    iconv(s->to_utf32, nullptr, nullptr, nullptr, nullptr);
    s->eof = false;
    clearerr(s->file);
    if (fseeko(s->file, offset, SEEK_SET) == 0) {
        s->raw_pos = s->raw_len = 0;
        s->raw_offset = offset;
        s->file_ended = false;
        // Going back to the start lets the byte-order mark be skipped again; at any other offset
        // the check is off.
        s->bom_checked = offset != 0;
        return 0;
    }
    // A pipe: only forward, from what is already buffered or by reading on.
    if (offset < s->raw_offset)
        return -1;
    s->bom_checked = true;
    if (offset <= file_pos) {
        // The target is already in the buffer: with raw_offset 8192 and 4096 bytes loaded, offset
        // 9000 sets raw_pos to 808.
        s->raw_pos = static_cast<int32_t>(offset - s->raw_offset);
        return 0;
    }
    s->raw_pos = s->raw_len = 0;
    s->raw_offset = file_pos;
    while (s->raw_offset < offset) {
        if (fgetc(s->file) == EOF) {
            if (ferror(s->file)) {
                s->read_failed = true;
                s->read_errno = errno;
                return -1;
            }
            // Running out of input before the offset is not a failure: the call returns 0 with the
            // end of the file set.
            s->file_ended = true;
            s->eof = true;
            return 0;
        }
        ++s->raw_offset;
    }
    return 0;
}

int32_t iecharsetconv_rewind(iecharsetconv_stream *s)
{
    // A stream whose reading failed is refused with 1, and a file that cannot seek gives the
    // negative errno. Unlike iecharsetconv_seek, success also clears the character and line
    // counts.
    if (s->read_failed)
        return 1;
    if (fseeko(s->file, 0, SEEK_SET) != 0)
        return -errno;
    clearerr(s->file);
    s->chars_read = s->raw_offset = s->newlines = s->lines_begun = s->empty_lines = 0;
    s->raw_pos = s->raw_len = s->ahead_pos = s->ahead_len = 0;
    s->offset_ahead = -1;
    s->rec_chars_len = s->rec_bytes_len = 0;
    s->rec_mark = s->recording && s->convert_ahead ? 0 : -1;
    s->eof = s->file_ended = s->bom_checked = false;
    s->at_line_start = true;
    iconv(s->to_utf32, nullptr, nullptr, nullptr, nullptr);
    iconv(s->from_utf32, nullptr, nullptr, nullptr, nullptr);
    return 0;
}

int64_t iecharsetconv_chars_read(const iecharsetconv_stream *s) { return s->chars_read; }
int64_t iecharsetconv_empty_lines(const iecharsetconv_stream *s) { return s->empty_lines; }
int64_t iecharsetconv_buffer_offset(const iecharsetconv_stream *s) { return s->raw_offset; }
// Counts lines begun, not line feeds, so it gives the line of the last character delivered: after
// "a\n" it is still 1, and the next character makes it 2.
int64_t iecharsetconv_line_number(const iecharsetconv_stream *s) { return s->lines_begun; }

void iecharsetconv_record_start(iecharsetconv_stream *s)
{
    // The offset is taken before the new mark is set, because iecharsetconv_input_offset may
    // itself copy pending characters and move the mark of the recording that is ending.
    if (s->track_record_start)
        s->rec_start_offset = iecharsetconv_input_offset(s);
    bool ok = s->convert_ahead ? reserve(&s->rec_chars, &s->rec_chars_cap, IECONV_BLOCK, IECONV_BLOCK)
                               : reserve(&s->rec_bytes, &s->rec_bytes_cap, IECONV_BLOCK, IECONV_BLOCK);
    s->rec_chars_len = s->rec_bytes_len = 0;
    s->recording = ok;
    s->rec_mark = ok && s->convert_ahead ? s->ahead_pos : -1;
}

void iecharsetconv_record_stop(iecharsetconv_stream *s)
{
    // Has to come first, since pending characters are copied only while recording is still on.
    // What was recorded stays available after the stop.
    record_pending(s);
    s->recording = false;
    s->rec_mark = -1;
}

void iecharsetconv_record_clear(iecharsetconv_stream *s)
{
    // Recording itself goes on. Moving the mark also drops characters that were delivered but not
    // yet copied.
    s->rec_chars_len = s->rec_bytes_len = 0;
    if (s->rec_mark >= 0)
        s->rec_mark = s->ahead_pos;
}

int64_t iecharsetconv_record_write(iecharsetconv_stream *s, FILE *out)
{
    // The result depends on the mode: bytes written in direct mode, characters of the record in
    // convert-ahead mode, and -1 in both when the write fails.
    if (!s->convert_ahead) {
        if (s->rec_bytes_len && fwrite(s->rec_bytes, 1, static_cast<size_t>(s->rec_bytes_len), out) !=
                                    static_cast<size_t>(s->rec_bytes_len))
            return -1;
        return s->rec_bytes_len;
    }
    record_pending(s);
    const int64_t r = encode_recording(s, s->from_utf32, false, [out](const uint8_t *bytes, size_t n) {
        return fwrite(bytes, 1, n, out) == n;
    });
    return r < 0 ? -1 : s->rec_chars_len;
}

int64_t iecharsetconv_chars_write(iecharsetconv_stream *s, const uint32_t *chars, int32_t count, FILE *out)
{
    const int64_t r = encode_chars(chars, count, s->from_utf32, false, [out](const uint8_t *bytes, size_t n) {
        return fwrite(bytes, 1, n, out) == n;
    });
    return r < 0 ? -1 : count;
}

int64_t iecharsetconv_record_bytes(iecharsetconv_stream *s)
{
    if (!s->convert_ahead)
        return s->rec_bytes_len;
    record_pending(s);
    // Measuring has a converter of its own, so that it does not disturb the state of from_utf32,
    // which does the writing.
    if (s->recount_cd == NO_ICONV) {
        s->recount_cd = iconv_open(s->charset, "UTF-32LE");
        if (s->recount_cd == NO_ICONV)
            return -1;
    }
    // A set may write a byte-order mark first, which the file's records do
    // not carry: the bytes of an "a" alone are taken off "a" plus the record.
    auto count = [](const uint8_t *, size_t) { return true; };
    // Both measurements start from the initial state, so a byte-order mark is in both and cancels
    // out. In UTF-16 "a" alone takes 4 bytes with its mark and "a" plus "xy" takes 8, which leaves
    // 4 for the record.
    iconv(s->recount_cd, nullptr, nullptr, nullptr, nullptr);
    const int32_t length = s->rec_chars_len;
    // With the length set to zero for a moment, just the prefix is encoded; the real length is put
    // back before the second pass.
    s->rec_chars_len = 0;
    const int64_t alone = encode_recording(s, s->recount_cd, true, count);
    s->rec_chars_len = length;
    iconv(s->recount_cd, nullptr, nullptr, nullptr, nullptr);
    const int64_t with = encode_recording(s, s->recount_cd, true, count);
    return alone < 0 || with < 0 ? -1 : with - alone;
}
