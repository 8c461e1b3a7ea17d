/*
 * Reads a binary stream in two layouts and describes what it holds. nrb_reader_read_block takes
 * self-contained blocks of type, length, checksum and padded data, while
 * nrb_reader_read_checksummed delivers a continuous run of bytes cut into fixed-size units, each
 * led by a checksum word. Both fetch bytes through nrb_reader_read, which keeps the offset, the
 * end mark and the error text in the nrb_reader. A reader must first be set up by nrb_reader_open
 * or nrb_reader_attach and is released by nrb_reader_close. The remaining functions work on memory
 * alone: they find tagged fields in a buffer and turn type codes into text, width and alignment.
 */
#include "libs/lulcommon/nrb_reader.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Adding 3 and clearing the two low bits gives the next multiple of four: 5 becomes 8, and 8 stays
// 8.
size_t round_up4(size_t n)
{
    return (n + 3) & ~size_t(3);
}

// Fold a byte count that leaves a partial last word: its bytes go into the
// low lanes, as if zero bytes followed.
uint32_t tail_word(const unsigned char *p, size_t n)
{
    uint32_t w = 0;
    for (size_t i = 0; i < n; ++i)
        w |= uint32_t(p[i]) << (8 * i);
    return w;
}

} // namespace

// The checksum is the exclusive or of all little-endian words, so the order of whole words does
// not matter and an empty input gives 0. A tail of 01 02 03 counts as the word 0x00030201. Sums of
// consecutive pieces can be combined by exclusive or as long as each piece but the last is a
// multiple of four bytes.
uint32_t nrb_checksum(const void *bytes, size_t length)
{
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    // Two words at a time; the halves are folded together at the end, which
    // keeps the little-endian lane order of each word.
    uint64_t wide = 0;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t v;
        memcpy(&v, p + i, 8);
        wide ^= v;
    }
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the checksum folds words in little-endian order"
#endif
    uint32_t sum = uint32_t(wide) ^ uint32_t(wide >> 32);
    // Fewer than eight bytes are left here, so this runs at most once.
    for (; i + 4 <= length; i += 4)
        sum ^= nrb_get_word(p + i);
    if (i < length)
        sum ^= tail_word(p + i, length - i);
    return sum;
}

int nrb_reader_attach(FILE *stream, nrb_reader *reader)
{
    memset(reader, 0, sizeof *reader);
    reader->stream = stream;
    reader->owns_stream = 0;
    // The unit counts as used up, so the first checksummed read goes straight on to fetch a
    // checksum word. Both checksums are 0 at that point, which lets the comparison made before
    // that fetch succeed.
    reader->unit_bytes_taken = NRB_UNIT_DATA_SIZE;
    reader->given_checksum = 0;
    reader->verify = 1;
    return 0;
}

int nrb_reader_open(const char *path, nrb_reader *reader)
{
    // Standard input is attached without ownership, so nrb_reader_close leaves it open.
    if (strcmp(path, "-") == 0)
        return nrb_reader_attach(stdin, reader);
    FILE *f = fopen(path, "rbe");
    // The reader has not been touched at this point, so after -1 there is nothing to close.
    if (!f)
        return -1;
    nrb_reader_attach(f, reader);
    reader->owns_stream = 1;
    return 0;
}

void nrb_reader_close(nrb_reader *reader)
{
    free(reader->error_text);
    reader->error_text = nullptr;
    if (reader->owns_stream && reader->stream)
        fclose(reader->stream);
    reader->stream = nullptr;
    reader->owns_stream = 0;
}

char *nrb_format_text(const char *format, va_list args)
{
    size_t size = 100;
    for (;;) {
        char *text = static_cast<char *>(malloc(size));
        if (!text)
            return nullptr;
        // Formatting uses up an argument list, and each larger buffer needs the arguments again,
        // so every round works on its own copy. A text of 250 characters takes three rounds: 100,
        // 200 and 400 bytes.
        va_list again;
        va_copy(again, args);
        int n = compat_vsnprintf(text, size, format, again);
        va_end(again);
        // The bounded formatter leaves no terminator when the text fills the
        // buffer exactly, so only a shorter text is complete.
        if (n >= 0 && size_t(n) < size)
            return text;
        free(text);
        size *= 2;
    }
}

void nrb_reader_set_error(nrb_reader *reader, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // The new text is made before the old one is freed, so the arguments may refer to the old
    // error text. If memory runs out, the text becomes null and ENOMEM in error_number still marks
    // the reader as failed.
    char *text = nrb_format_text(format, args);
    va_end(args);
    free(reader->error_text);
    reader->error_text = text;
    if (!text)
        nrb_reader_set_out_of_memory(reader);
}

void nrb_reader_set_out_of_memory(nrb_reader *reader)
{
    reader->error_number = ENOMEM;
}

size_t nrb_reader_read(nrb_reader *reader, void *buffer, size_t n)
{
    if (n == 0) {
        reader->at_end = 0;
        return 0;
    }
    size_t got = fread(buffer, 1, n, reader->stream);
    int64_t before = reader->offset;
    reader->offset += int64_t(got);
    // A short count is the caller's only direct sign of trouble: error_text then tells an I/O
    // error from the end of the stream, which sets at_end. The offset in the message is where this
    // request began, not where it broke off.
    if (got < n) {
        if (ferror(reader->stream))
            nrb_reader_set_error(reader, "I/O error: couldn't read at offset %lld", (long long)before);
        else
            reader->at_end = 1;
    }
    return got;
}

size_t nrb_reader_read_bytes(nrb_reader *reader, void *buffer, size_t n)
{
    return nrb_reader_read(reader, buffer, n);
}

// For a caller that has already read the first unit's checksum and version word. The version word
// is part of the unit's data, so its four bytes count as taken and its value starts the running
// checksum; otherwise the first unit would not match.
void nrb_reader_continue_first_unit(nrb_reader *reader, uint32_t first_checksum, uint32_t version_word)
{
    reader->unit_bytes_taken = 4;
    reader->running_checksum = version_word;
    reader->given_checksum = first_checksum;
    reader->unit_number = 1;
    if (version_word & NRB_VERSION_NO_CHECKSUMS)
        reader->verify = 0;
}

int64_t nrb_reader_read_checksummed(nrb_reader *reader, void *buffer, size_t n)
{
    unsigned char *out = static_cast<unsigned char *>(buffer);
    size_t delivered = 0;
    for (;;) {
        // Each round first takes what the current unit still holds, at most up to the request. The
        // running checksum treats every piece as starting at a word boundary, so requests have to
        // be multiples of four bytes until the last one.
        if (n > delivered && reader->unit_bytes_taken < NRB_UNIT_DATA_SIZE) {
            size_t room = size_t(NRB_UNIT_DATA_SIZE - reader->unit_bytes_taken);
            size_t want = std::min(room, n - delivered);
            size_t got = nrb_reader_read(reader, out + delivered, want);
            reader->unit_bytes_taken += int(got);
            reader->running_checksum ^= nrb_checksum(out + delivered, got);
            delivered += got;
        }
        // A unit is checked when it is full or when the stream ends inside it, so a shorter last
        // unit is verified too. On a mismatch the result is -1, although its bytes are already in
        // the buffer.
        if (reader->unit_bytes_taken == NRB_UNIT_DATA_SIZE || reader->at_end) {
            if (reader->verify && reader->running_checksum != reader->given_checksum) {
                nrb_reader_set_error(reader,
                                     "Checksum failure in block %lld: given checksum 0x%08x, calculated "
                                     "checksum 0x%08x.\n",
                                     (long long)reader->unit_number, reader->given_checksum,
                                     reader->running_checksum);
                return -1;
            }
            // The next checksum word is read only when more data is wanted, so a request that ends
            // exactly with a unit leaves the stream at that word. The stream ending here with no
            // bytes is a normal end; one to three bytes are an error.
            if (!reader->at_end && !reader->error_text && n > delivered) {
                unsigned char word[4];
                size_t got = nrb_reader_read(reader, word, 4);
                if (got == 4) {
                    reader->unit_number += 1;
                    reader->given_checksum = nrb_get_word(word);
                    reader->running_checksum = 0;
                    reader->unit_bytes_taken = 0;
                } else if (got > 0) {
                    nrb_reader_set_error(reader, "Unexpected EOF during checksum.");
                }
            }
        }
        if (reader->at_end || reader->error_number || reader->error_text || delivered >= n)
            break;
    }
    return int64_t(delivered);
}

void nrb_block_free(nrb_block *block)
{
    // Only the data goes; type, length and both checksums stay in the block, so they can still be
    // read after a failed comparison.
    free(block->data);
    block->data = nullptr;
}

namespace {

void block_read_failed(nrb_reader *reader, char *errbuf, size_t errbuf_size)
{
    // The first message wins: a buffer that already holds text is left alone. The caller therefore
    // has to pass a buffer whose first byte is zero to get one.
    if (errbuf_size == 0 || errbuf[0] != '\0')
        return;
    if (reader->at_end)
        compat_snprintf(errbuf, errbuf_size, "unexpected EOF at offset %lld", (long long)reader->offset);
    else if (reader->error_text)
        compat_snprintf(errbuf, errbuf_size, "%s", reader->error_text);
    else if (errno != 0)
        compat_snprintf(errbuf, errbuf_size, "%s", strerror(errno));
    else
        compat_snprintf(errbuf, errbuf_size, "%s", "Unknown error");
    errbuf[errbuf_size - 1] = '\0';
}

void put_error(char *errbuf, size_t errbuf_size, const char *text)
{
    if (errbuf_size == 0)
        return;
    compat_snprintf(errbuf, errbuf_size, "%s", text);
    errbuf[errbuf_size - 1] = '\0';
}

// Blocks beyond this size are read in growing pieces, so that a damaged
// length word in a short file costs no more memory than the file has.
constexpr size_t BLOCK_READ_PIECE = size_t(1) << 24;

} // namespace

// Returns 1 for a block whose data the caller must free with nrb_block_free, 0 at the end of the
// stream, -1 for an error described in errbuf, and -2 for a checksum mismatch. Except on 1 no data
// is left allocated.
int nrb_reader_read_block(nrb_reader *reader, nrb_block *block, char *errbuf, size_t errbuf_size)
{
    memset(block, 0, sizeof *block);
    unsigned char word[4];
    // block_read_failed falls back on errno, so a value left by some earlier call must not be
    // taken for the cause of this failure.
    errno = 0;
    size_t got = nrb_reader_read(reader, word, 4);
    if (got == 0 && !reader->error_text)
        return 0;
    if (got < 4) {
        block_read_failed(reader, errbuf, errbuf_size);
        return -1;
    }
    block->type = nrb_get_word(word);
    if (nrb_reader_read(reader, word, 4) < 4) {
        block_read_failed(reader, errbuf, errbuf_size);
        return -1;
    }
    int32_t length = int32_t(nrb_get_word(word));
    // The stored length counts the checksum word, so 4 is the smallest possible value and means no
    // data. A word with its top bit set turns negative and is refused here as well. A length of 9
    // gives 5 data bytes, read from the stream as 8.
    if (length <= 3) {
        if (errbuf_size > 0) {
            compat_snprintf(errbuf, errbuf_size, "Preposterous NRB block length %d", length);
            errbuf[errbuf_size - 1] = '\0';
        }
        return -1;
    }
    if (nrb_reader_read(reader, word, 4) < 4) {
        block_read_failed(reader, errbuf, errbuf_size);
        return -1;
    }
    block->given_checksum = nrb_get_word(word);
    block->data_length = length - 4;
    size_t padded = round_up4(size_t(block->data_length));
    size_t capacity = std::min(padded, BLOCK_READ_PIECE);
    // At least one byte is asked for, because malloc(0) may return null and an empty block would
    // then look like a lack of memory.
    block->data = static_cast<unsigned char *>(malloc(capacity ? capacity : 1));
    if (!block->data) {
        put_error(errbuf, errbuf_size, "Out of memory");
        return -1;
    }
    size_t have = 0;
    while (have < padded) {
        // The buffer grows only after it has been filled from the stream. A block of 40 MiB is
        // read with capacities of 16, 32 and then 40 MiB.
        if (have == capacity) {
            size_t bigger = std::min(padded, capacity * 2);
            unsigned char *grown = static_cast<unsigned char *>(realloc(block->data, bigger));
            if (!grown) {
                nrb_block_free(block);
                put_error(errbuf, errbuf_size, "Out of memory");
                return -1;
            }
            block->data = grown;
            capacity = bigger;
        }
        size_t want = capacity - have;
        size_t n = nrb_reader_read(reader, block->data + have, want);
        have += n;
        if (n < want) {
            nrb_block_free(block);
            block_read_failed(reader, errbuf, errbuf_size);
            return -1;
        }
    }
    // Padding is read but left out of the checksum, which covers data_length bytes only.
    block->calculated_checksum = nrb_checksum(block->data, size_t(block->data_length));
    // A stream whose version word says its checksums need not be verified
    // (verify off) keeps its blocks: dropping them would lose the data.
    if (block->calculated_checksum == block->given_checksum || !reader->verify)
        return 1;
    // The whole block has been consumed, so the stream stands at the next one and the caller can
    // carry on after -2.
    nrb_block_free(block);
    return -2;
}

int64_t nrb_reader_skip(nrb_reader *reader, int64_t n)
{
    if (n <= 0)
        return 0;
    FILE *f = reader->stream;
    off_t start = ftello(f);
    // Seeking beyond the end of a file succeeds, so the seek stops one byte short and the last
    // byte is really read. To skip 10 bytes it moves 9 and reads the tenth; getting that byte
    // proves the whole range exists.
    if (start >= 0 && fseeko(f, off_t(n - 1), SEEK_CUR) == 0) {
        int c = fgetc(f);
        if (c != EOF) {
            reader->offset += n;
            return n;
        }
        // The range runs past the end, so the reader is put at the end and the result is the
        // number of bytes that were there: with 6 bytes left, skipping 10 returns 6.
        if (fseeko(f, 0, SEEK_END) == 0) {
            off_t end = ftello(f);
            if (end >= 0) {
                reader->offset = int64_t(end);
                reader->at_end = 1;
                return int64_t(end - start);
            }
        }
        // The stream stopped answering seeks: go back to reading.
        if (fseeko(f, start, SEEK_SET) != 0) {
            nrb_reader_set_error(reader, "I/O error: couldn't read at offset %lld", (long long)reader->offset);
            return 0;
        }
    }
    // Pipes and other streams without seeking come here. The failed attempts may have left an end
    // or error mark on the stream, which would be mistaken for the outcome of the reads below.
    clearerr(f);
    unsigned char piece[8192];
    int64_t skipped = 0;
    while (skipped < n) {
        size_t want = size_t(std::min<int64_t>(n - skipped, int64_t(sizeof piece)));
        size_t got = fread(piece, 1, want, f);
        int64_t before = reader->offset;
        reader->offset += int64_t(got);
        skipped += int64_t(got);
        if (got < want) {
            if (ferror(f))
                nrb_reader_set_error(reader, "I/O error: couldn't read at offset %lld", (long long)before);
            else
                reader->at_end = 1;
            break;
        }
    }
    return skipped;
}

// Fields lie one after another as a tag word, a length word and data padded to four bytes. Tag 0
// ends the list, and the first field with the wanted tag is returned as a pointer to its data
// inside the buffer. field_length may be null.
const unsigned char *nrb_find_field(const unsigned char *fields, size_t length, uint32_t tag,
                                    uint32_t *field_length)
{
    size_t pos = 0;
    while (pos + 8 <= length) {
        uint32_t t = nrb_get_word(fields + pos);
        uint32_t l = nrb_get_word(fields + pos + 4);
        if (t == 0)
            return nullptr;
        if (t == tag) {
            if (field_length)
                *field_length = l;
            return fields + pos + 8;
        }
        // The sum is made in 64 bits because a length near the 32-bit limit would wrap when
        // rounded up. A field of 5 bytes moves the position by 8 + 8 = 16.
        uint64_t next = uint64_t(pos) + 8 + ((uint64_t(l) + 3) & ~uint64_t(3));
        if (next > length)
            return nullptr;
        pos = size_t(next);
    }
    return nullptr;
}

void nrb_reader_print_error(const nrb_reader *reader, const char *prefix, FILE *out)
{
    // The end of the stream is reported only when no error is recorded. With both a system error
    // and a text, two lines are printed, the second without the prefix.
    if (!reader->error_number && !reader->error_text) {
        if (reader->at_end)
            compat_fprintf(out, "%s: unexpected EOF at file offset %lld\n", prefix, (long long)reader->offset);
        return;
    }
    if (reader->error_number)
        compat_fprintf(out, "%s: %s\n", prefix, strerror(reader->error_number));
    if (reader->error_text)
        compat_fprintf(out, "%s\n", reader->error_text);
}

const char *nrb_charset_name(int charset)
{
    switch (charset) {
    case 0: return "ASCII7";
    case 1: return "LATIN1";
    case 2: return "LATIN2";
    case 15: return "LATIN9";
    case 437: return "CP437";
    case 666: return "ROT-13";
    case 1021:
    case 2000: return "UTF-8";
    case 1022: return "UTF-16";
    case 1023:
    case 2001: return "UTF-32";
    case 1031: return "UCS-2";
    case 1252: return "WINDOWS-1252";
    default: return "unknown";
    }
}

// Bytes for each declared character, used for the width of fixed character columns. UTF-8 and
// unknown codes count as one byte.
int nrb_charset_char_width(int charset)
{
    switch (charset) {
    case 1022:
    case 1031: return 2;
    case 1023:
    case 2001: return 4;
    default: return 1;
    }
}

const char *nrb_interval_field_name(int field_bit)
{
    switch (field_bit) {
    case 256: return "SECOND";
    case 512: return "MINUTE";
    case 1024: return "HOUR";
    case 2048: return "DAY";
    case 4096: return "MONTH";
    case 8192: return "YEAR";
    default: return "UNKNOWN";
    }
}

namespace {

void write_text(char *text, size_t size, const char *format, ...) COMPAT_PRINTF_LIKE(3, 4);

// Texts are cut to the buffer; the bounded formatter leaves no terminator
// when the text fills it exactly, so one is always put in the last byte.
void write_text(char *text, size_t size, const char *format, ...)
{
    if (size == 0)
        return;
    va_list args;
    va_start(args, format);
    compat_vsnprintf(text, size, format, args);
    va_end(args);
    text[size - 1] = '\0';
}

} // namespace

// The low four bits of the word are the precision, and the bits from 256 to 8192 name fields from
// the finest to the coarsest. The highest set bit leads and the lowest trails; bits between them
// are not looked at. 2048 + 1024 + 512 + 256 + 2 = 3842 gives "DAY(2) TO SECOND", and a word
// without field bits gives "UNKNOWN" as its only field.
void nrb_interval_description(int word, char *text, size_t size)
{
    int leading = 0;
    for (int bit = 8192; bit >= 256; bit >>= 1) {
        if (word & bit) {
            leading = bit;
            break;
        }
    }
    int trailing = 0;
    for (int bit = 256; bit <= 8192; bit <<= 1) {
        if (word & bit) {
            trailing = bit;
            break;
        }
    }
    int precision = word & 0xF;
    if (leading == trailing)
        write_text(text, size, "%s(%d)", nrb_interval_field_name(leading), precision);
    else
        write_text(text, size, "%s(%d) TO %s", nrb_interval_field_name(leading), precision,
                   nrb_interval_field_name(trailing));
}

// The meaning of precision and scale depends on the type: for types 5 and 19 a scale of 0 marks
// the varying form, and for type 18 the precision is an interval word. width and alignment may
// each be null.
void nrb_type_description(int type, int precision, int scale, int charset, char *text, size_t size,
                          int64_t *width, int *alignment)
{
    int64_t w = 0;
    switch (type) {
    case 5:
        // The varying form takes 8 bytes whatever its declared length, while the fixed form holds
        // its characters in place: CHAR(10) in charset 1022 is 20 bytes wide.
        if (scale == 0) {
            write_text(text, size, "VARCHAR(%d), charset %d (%s)", precision, charset, nrb_charset_name(charset));
            w = 8;
        } else {
            write_text(text, size, "CHAR(%d), charset %d (%s)", precision, charset, nrb_charset_name(charset));
            w = int64_t(precision) * nrb_charset_char_width(charset);
        }
        break;
    case 6:
    case 7:
        // The name depends on both numbers but the width on precision alone: (12,0) is BIGINT and
        // (12,2) keeps its type name, both in 8 bytes, while (9,0) takes 4.
        if (precision > 9 && scale == 0)
            write_text(text, size, "BIGINT");
        else
            write_text(text, size, "%s(%d,%d)", type == 6 ? "NUMERIC" : "DECIMAL", precision, scale);
        w = precision < 10 ? 4 : 8;
        break;
    case 8:
        write_text(text, size, "INTEGER");
        w = 4;
        break;
    case 9:
        write_text(text, size, "%s", precision > 3 ? "SMALLINT" : "TINYINT");
        w = precision > 3 ? 2 : 1;
        break;
    case 10:
        write_text(text, size, "FLOAT");
        w = 8;
        break;
    case 11:
        write_text(text, size, "REAL");
        w = 4;
        break;
    case 12:
        write_text(text, size, "DOUBLE PRECISION");
        w = 8;
        break;
    case 13:
        write_text(text, size, "DATE");
        w = 4;
        break;
    case 14:
    case 16:
        write_text(text, size, "TIME(%d)%s", scale, type == 16 ? " WITH TIME ZONE" : "");
        w = 4;
        break;
    case 15:
    case 17:
        write_text(text, size, "TIMESTAMP(%d)%s", scale, type == 17 ? " WITH TIME ZONE" : "");
        w = 8;
        break;
    case 18: {
        char interval[50];
        nrb_interval_description(precision, interval, sizeof interval);
        write_text(text, size, "INTERVAL %.50s", interval);
        // Intervals with a YEAR or MONTH bit take 4 bytes, all others 8.
        w = (precision & (4096 | 8192)) ? 4 : 8;
        break;
    }
    case 19:
        write_text(text, size, "%s(%d)", scale == 0 ? "VARBINARY" : "BINARY", precision);
        w = scale == 0 ? 8 : precision;
        break;
    default:
        write_text(text, size, "UNKNOWN TYPE %d (%d, %d)", type, precision, scale);
        w = 0;
        break;
    }
    if (width)
        *width = w;
    if (alignment) {
        // Alignment follows the width but stops at 4, so an 8-byte value is aligned to 4. An
        // unknown type has width 0 and gets 1, so the result is not zero.
        if (type == 5 && scale == 1)
            *alignment = 1;
        else if (w > 4)
            *alignment = 4;
        else if (w <= 0)
            *alignment = 1;
        else
            *alignment = int(w);
    }
}
