// The loader's inputs: a plain stream handed over in large chunks, and an
// NRB dump whose record data is handed over ready for the server.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "libs/loadcli/loader_lib.h"
#include "libs/lulcommon/lul_text.h"
#include "libs/lulcommon/nrb_reader.h"

namespace {

constexpr int32_t FILE_CHUNK = LOADER_BLOCK_PAYLOAD;
// A version 1/2 header longer than this is damage, not a table.
constexpr uint32_t MOST_V12_HEADER = 1u << 24;

// ---------------------------------------------------------------- file input

struct file_state {
    // Borrowed: releasing the input frees this state but does not close the stream.
    FILE *stream;
    int error_number;
    // Bytes handed out so far, by mapping and by reading together.
    int64_t total;
    // Set only when a call finds nothing more to deliver, not together with the last chunk.
    int at_end;
    int32_t chunk;
    int mappable; // a regular file: blocks are mapped, not read
};

file_state *file_of(loader_input *input)
{
    return static_cast<file_state *>(input->state);
}

// The next chunk of a regular file mapped in place of a read: the data go
// to the server straight from the page cache, without a copy into a 20 MiB
// buffer first. A page of anonymous memory before the mapping takes the
// block header wherever the chunk begins; only the page the header lands
// on is copied. 1 with the block, 0 at the end, -1 when the file cannot be
// mapped (the caller reads it instead).
int map_chunk(file_state *s, loader_block *block)
{
    int fd = fileno(s->stream);
    struct stat st;
    // Asks the stream, not the descriptor, for the position, so bytes that stdio has already
    // consumed are not delivered again.
    off_t at = ftello(s->stream);
    if (fd < 0 || at < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    if (at >= st.st_size)
        return 0;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t length = size_t(std::min<int64_t>(s->chunk, int64_t(st.st_size - at)));
    // mmap takes only page-aligned file offsets, so the mapping starts at the page boundary below
    // the position and lead is the distance between them. With 4096-byte pages and position 10000,
    // aligned is 8192 and lead is 1808.
    const off_t aligned = at & ~off_t(page - 1);
    const size_t lead = size_t(at - aligned);
    const size_t total = page + lead + length;
    // Reserves the full range in one piece. The file mapping then replaces all of it but the first
    // page, which guarantees that this page lies directly before the file's data.
    void *base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return -1;
    unsigned char *start = static_cast<unsigned char *>(base);
    if (mmap(start + page, lead + length, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, aligned) ==
        MAP_FAILED) {
        // Unmapping the full range removes both parts, whether or not the second mapping replaced
        // anything.
        munmap(base, total);
        return -1;
    }
    unsigned char *data = start + page + lead;
    // Finds the page on which the block header begins. With lead 0 the header lies wholly in the
    // anonymous memory; with a large lead it overwrites file bytes before the chunk. Those writes
    // stay in this process because the mapping is private.
    unsigned char *header = reinterpret_cast<unsigned char *>(uintptr_t(data - LOADER_BLOCK_HEADER_SIZE) &
                                                              ~uintptr_t(page - 1));
    // The stream must be moved past the chunk by hand, since mapping does not advance it; the next
    // call takes its position from there. If either step fails, the mapping is dropped and the
    // caller falls back to reading.
    if (mprotect(header, size_t(data - header), PROT_READ | PROT_WRITE) != 0 ||
        fseeko(s->stream, at + off_t(length), SEEK_SET) != 0) {
        munmap(base, total);
        return -1;
    }
    block->start = start;
    block->data = data;
    block->capacity = int32_t(length) + LOADER_BLOCK_HEADER_SIZE;
    block->length = int32_t(length);
    block->whole = 0;
    // The size of the whole mapping, counted from block->start. Together they are what munmap
    // needs; length and capacity cover less than that.
    block->mapping = total;
    return 1;
}

int file_read(loader_input *input, loader_block *block)
{
    file_state *s = file_of(input);
    // Tries the mapping first. A result of -1 there has handed nothing out, so the same call can
    // go on to fread.
    if (s->mappable) {
        memset(block, 0, sizeof *block);
        int mapped = map_chunk(s, block);
        if (mapped > 0) {
            s->total += block->length;
            return int(block->length);
        }
        if (mapped == 0) {
            s->at_end = 1;
            return 0;
        }
        // After one failed mapping the input stays with reads for the rest of its life.
        s->mappable = 0;
    }
    if (loader_block_init(block, s->chunk)) {
        s->error_number = ENOMEM;
        return -1;
    }
    // Cleared first so that an old value is not reported as the cause of this read's failure.
    errno = 0;
    size_t got = fread(block->data, 1, size_t(s->chunk), s->stream);
    s->total += int64_t(got);
    // A short count alone is no failure, as it also happens at the end of the file. Only with the
    // stream's error flag set is the chunk dropped, including the bytes that did arrive.
    if (got < size_t(s->chunk) && ferror(s->stream)) {
        s->error_number = errno ? errno : EIO;
        loader_block_free(block);
        return -1;
    }
    // The last, short chunk is returned as data; the end is reported by the next call, which gets
    // 0 bytes.
    if (got > 0) {
        block->length = int32_t(got);
        return int(got);
    }
    s->at_end = 1;
    loader_block_free(block);
    return 0;
}

int file_error_number(loader_input *input)
{
    return file_of(input)->error_number;
}

const char *file_error_text(loader_input *input)
{
    return strerror(file_of(input)->error_number);
}

int file_at_end(loader_input *input)
{
    return file_of(input)->at_end;
}

// ---------------------------------------------------------------- NRB input

struct nrb_state {
    // Decides how data are read: 1 and 2 as checksummed units, 3 as record blocks, 5 as compressed
    // blocks.
    int32_t version;
    nrb_reader reader;
    // Tells nrb_close whether the reader was attached and has to be closed.
    int reader_open;
    // Owned array, grown by add_column; count entries are in use out of capacity.
    loader_column *columns;
    int32_t count;
    int32_t capacity;
    int error_number;
    int at_end;
    // Empty as long as nothing specific is known; explain_failure fills it only in that case, so
    // the more exact message set earlier survives.
    char error_text[200];
    // Owned copy of the table's create text, null when the dump has none.
    char *create_text;
};

nrb_state *nrb_of(loader_input *input)
{
    return static_cast<nrb_state *>(input->state);
}

void set_text(nrb_state *s, const char *format, ...) COMPAT_PRINTF_LIKE(2, 3);

void set_text(nrb_state *s, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    compat_vsnprintf(s->error_text, sizeof s->error_text, format, args);
    va_end(args);
    s->error_text[sizeof s->error_text - 1] = '\0';
}

// After a failed read: the reader's own text, else the end of the file.
void explain_failure(nrb_state *s)
{
    // An error number recorded at the point of failure is kept; the reader's number only fills a
    // gap.
    if (!s->error_number && s->reader.error_number)
        s->error_number = s->reader.error_number;
    if (s->error_text[0])
        return;
    if (s->reader.error_text)
        set_text(s, "%s", s->reader.error_text);
    else if (s->error_number)
        set_text(s, "%s", strerror(s->error_number));
    else
        set_text(s, "%s", "Unexpected EOF");
}

// Reads exactly n bytes; false (with errno kept) when fewer came.
bool read_exact(nrb_state *s, void *buffer, size_t n)
{
    errno = 0;
    size_t got = nrb_reader_read(&s->reader, buffer, n);
    if (got == n)
        return true;
    // A short read without a stream error leaves error_number alone, and if no other cause is
    // recorded explain_failure then reports an unexpected end of file.
    if (ferror(s->reader.stream))
        s->error_number = errno ? errno : EIO;
    return false;
}

// Room grows from 10 to 20 to 40 entries and so on. The first call passes a null pointer to
// realloc, which then allocates. When growth fails, the old array stays in the state and nrb_close
// frees it.
int add_column(nrb_state *s, loader_column column)
{
    if (s->count == s->capacity) {
        int32_t capacity = s->capacity ? s->capacity * 2 : 10;
        loader_column *grown =
            static_cast<loader_column *>(realloc(s->columns, size_t(capacity) * sizeof(loader_column)));
        if (!grown) {
            set_text(s, "%s", "unable to allocate memory");
            return -1;
        }
        s->columns = grown;
        s->capacity = capacity;
    }
    s->columns[s->count++] = column;
    return 0;
}

int open_blocks(nrb_state *s, uint32_t magic)
{
    // Called for versions above 2, of which only 3 and 5 are supported, so 4 is refused here.
    if (s->version != 3 && s->version != 5) {
        set_text(s, "invalid NRB version %d", s->version);
        return -1;
    }
    if (magic != NRB_MAGIC) {
        set_text(s, "NRB3 file has bad magic number 0x%08x\n", magic);
        return -1;
    }
    nrb_block header;
    char reason[200] = {0};
    int rc = nrb_reader_read_block(&s->reader, &header, reason, sizeof reason);
    if (rc == -2) {
        set_text(s, "%s", "NRB header checksum not correct");
        return -1;
    }
    if (rc != 1) {
        if (s->reader.at_end || rc == 0)
            set_text(s, "%s", "Unexpected EOF");
        else if (s->reader.error_number)
            set_text(s, "%s", strerror(s->reader.error_number));
        else
            set_text(s, "%s", s->reader.error_text ? s->reader.error_text : reason);
        return -1;
    }
    // Assume failure until the end is reached. From here on each exit goes through done, which
    // frees the header block.
    int result = -1;
    const unsigned char *fields = header.data;
    size_t length = size_t(header.data_length);
    uint32_t field_length = 0;
    // Declared before the first goto because C++ does not allow a jump past an initialised
    // variable in the same scope; the braces further down serve the same purpose.
    const unsigned char *create = nullptr;
    const unsigned char *specs = nullptr;
    if (header.type != NRB_HEADER_BLOCK) {
        set_text(s, "%s", "Header block not first in NRB file");
        goto done;
    }
    create = nrb_find_field(fields, length, NRB_FIELD_CREATE_TEXT, &field_length);
    if (create) {
        size_t n = field_length;
        // The field's length comes from the file, so it is cut to the bytes that remain in the
        // header after the field's start.
        if (n > length - size_t(create - fields))
            n = length - size_t(create - fields);
        // Copied because the header block it points into is freed at done.
        s->create_text = lul_copy_bytes(create, n);
        if (!s->create_text) {
            set_text(s, "%s", "unable to allocate memory");
            goto done;
        }
    }
    specs = nrb_find_field(fields, length, NRB_FIELD_COLUMN_SPECS, &field_length);
    // Unlike the create text, the column descriptions are required.
    if (!specs) {
        set_text(s, "%s", "NRB file has no column types field");
        goto done;
    }
    {
        size_t n = field_length;
        if (n > length - size_t(specs - fields))
            n = length - size_t(specs - fields);
        size_t pos = 0;
        int column = 0;
        // Each descriptor is a length word followed by that many bytes, of which the first 16 are
        // used: type, precision, scale and character set. A length of 0 or the end of the field
        // closes the list.
        while (pos + 4 <= n) {
            uint32_t dl = nrb_get_word(specs + pos);
            if (dl == 0)
                break;
            ++column;
            if (dl < 16) {
                set_text(s, "NRB file has column descriptor length less than 16 (%d) for column %d", int(dl), column);
                goto done;
            }
            // 20 is the length word plus the four words read below, so none of those reads leaves
            // the field.
            if (pos + 20 > n) {
                set_text(s, "NRB file has a column descriptor that runs past its header for column %d", column);
                goto done;
            }
            loader_column c;
            c.type = int32_t(nrb_get_word(specs + pos + 4));
            c.precision = int32_t(nrb_get_word(specs + pos + 8));
            c.scale = int32_t(nrb_get_word(specs + pos + 12));
            c.charset = int32_t(nrb_get_word(specs + pos + 16));
            if (add_column(s, c))
                goto done;
            // Steps over the length word and the descriptor rounded up to a whole word: a length
            // of 16 moves on by 20, a length of 18 by 24.
            pos += (size_t(dl) + 3) / 4 * 4 + 4;
        }
    }
    result = 0;
done:
    nrb_block_free(&header);
    return result;
}

int open_units(nrb_state *s, uint32_t first_checksum, uint32_t version_word)
{
    // The caller has already consumed the first two words of the file, so they are handed to the
    // reader for it to carry on with the first unit.
    nrb_reader_continue_first_unit(&s->reader, first_checksum, version_word);
    unsigned char word[4];
    // Leaves without a text of its own; the explain_failure call in loader_nrb_input_init supplies
    // one.
    if (nrb_reader_read_checksummed(&s->reader, word, 4) != 4)
        return -1;
    uint32_t h = nrb_get_word(word);
    // Eight bytes is the least that holds the two length words, one for the create text and one
    // for the column list. The upper bound keeps a damaged length from causing a huge allocation.
    if (h < 8 || h > MOST_V12_HEADER) {
        set_text(s, "NRB header length %u is not possible", h);
        return -1;
    }
    size_t padded = (size_t(h) + 3) & ~size_t(3);
    unsigned char *header = static_cast<unsigned char *>(malloc(padded));
    if (!header) {
        set_text(s, "%s", "unable to allocate memory");
        return -1;
    }
    int result = -1;
    size_t pos = 0;
    uint32_t t = 0, spec_length = 0;
    if (nrb_reader_read_checksummed(&s->reader, header, padded) != int64_t(padded))
        goto done;
    t = nrb_get_word(header);
    pos = 4;
    if (t > 0) {
        // The text is padded to a whole word. For h = 60 and t = 22 it takes 24 bytes from offset
        // 4, the list's length word is at 28 and the first column at 32.
        size_t text_room = (size_t(t) + 3) & ~size_t(3);
        // Compared with the space left by subtraction; padded is at least 8 and pos is 4, so the
        // difference cannot wrap.
        if (text_room > padded - pos) {
            set_text(s, "NRB header length %u is not possible", h);
            goto done;
        }
        s->create_text = lul_copy_bytes(header + pos, t);
        if (!s->create_text) {
            set_text(s, "%s", "unable to allocate memory");
            goto done;
        }
        pos += text_room;
    }
    if (pos + 4 > padded) {
        set_text(s, "NRB header length %u is not possible", h);
        goto done;
    }
    spec_length = nrb_get_word(header + pos);
    pos += 4;
    // Entries are 16 bytes long. Both the stated list length and the real end of the header limit
    // the loop, so a list length that is too large cannot lead past the buffer.
    for (size_t used = 0; used + 16 <= spec_length && pos + 16 <= padded; used += 16, pos += 16) {
        loader_column c;
        c.type = int32_t(nrb_get_word(header + pos));
        // An entry of type 0 ends the list before its stated length is used up.
        if (c.type == 0)
            break;
        c.precision = int32_t(nrb_get_word(header + pos + 4));
        c.scale = int32_t(nrb_get_word(header + pos + 8));
        // Columns of these versions all get character set 1; the fourth word of the entry is not
        // read.
        c.charset = 1;
        if (add_column(s, c))
            goto done;
    }
    result = 0;
done:
    free(header);
    return result;
}

int read_units(nrb_state *s, loader_block *block)
{
    if (loader_block_init(block, LOADER_BLOCK_PAYLOAD)) {
        s->error_number = ENOMEM;
        return -1;
    }
    errno = 0;
    int64_t got = nrb_reader_read_checksummed(&s->reader, block->data, size_t(LOADER_BLOCK_PAYLOAD));
    // Fewer bytes than asked for are normal at the end of the dump. They count as a failure only
    // when the reader has recorded an error.
    if (got < 0 || (got < LOADER_BLOCK_PAYLOAD && (s->reader.error_text || s->reader.error_number))) {
        if (ferror(s->reader.stream))
            s->error_number = errno ? errno : EIO;
        explain_failure(s);
        loader_block_free(block);
        return -1;
    }
    // The end flag is set only when a call gets no bytes at all, so a short last block is
    // delivered first.
    if (got == 0) {
        s->at_end = 1;
        loader_block_free(block);
        return 0;
    }
    block->length = int32_t(got);
    return int(got);
}

// Record blocks of a version 3 dump, their counts dropped, gathered until
// the loader block holds at least a full data block's worth.
int read_records(nrb_state *s, loader_block *block)
{
    if (loader_block_init(block, LOADER_NRB_BLOCK_PAYLOAD)) {
        s->error_number = ENOMEM;
        return -1;
    }
    bool failed = false;
    for (;;) {
        unsigned char word[4];
        errno = 0;
        size_t got = nrb_reader_read(&s->reader, word, 4);
        // No bytes at a block boundary is the regular end of the dump. One to three bytes mean
        // that it was cut off.
        if (got == 0 && !ferror(s->reader.stream))
            break;
        if (got < 4) {
            if (ferror(s->reader.stream))
                s->error_number = errno ? errno : EIO;
            failed = true;
            break;
        }
        uint32_t type = nrb_get_word(word);
        if (!read_exact(s, word, 4)) {
            failed = true;
            break;
        }
        uint32_t length = nrb_get_word(word);
        // The limit also keeps the rounding and the int32_t conversion below from overflowing.
        if (length < 4 || length > uint32_t(LOADER_NRB_BLOCK_PAYLOAD)) {
            set_text(s, "Preposterous NRB block length %d", int32_t(length));
            failed = true;
            break;
        }
        uint32_t padded = (length + 3) & ~3u;
        // Other kinds of block are stepped over, padding included, without their contents being
        // checked.
        if (type != NRB_RECORD_BLOCK) {
            errno = 0;
            if (nrb_reader_skip(&s->reader, int64_t(padded)) != int64_t(padded)) {
                if (ferror(s->reader.stream))
                    s->error_number = errno ? errno : EIO;
                failed = true;
                break;
            }
            continue;
        }
        // The length counts the checksum word, the count word and the records, so a record block
        // has at least 8. For length 30 there are 22 bytes of records and 2 of padding.
        if (length < 8) {
            set_text(s, "Preposterous NRB block length %d", int32_t(length));
            failed = true;
            break;
        }
        unsigned char words[8];
        if (!read_exact(s, words, 8)) {
            failed = true;
            break;
        }
        uint32_t given = nrb_get_word(words);
        int32_t n = int32_t(length - 8);
        int64_t room = int64_t(block->capacity) - LOADER_BLOCK_HEADER_SIZE - block->length;
        // Grows to exactly what this block needs. Records gathered before are kept by realloc, but
        // data has to be set again because the memory may have moved; on failure the old memory
        // still belongs to the block.
        if (n > room) {
            size_t exact = size_t(block->length) + size_t(n) + LOADER_BLOCK_HEADER_SIZE;
            unsigned char *grown = static_cast<unsigned char *>(realloc(block->start, exact));
            if (!grown) {
                s->error_number = ENOMEM;
                failed = true;
                break;
            }
            block->start = grown;
            block->data = grown + LOADER_BLOCK_HEADER_SIZE;
            block->capacity = int32_t(exact);
        }
        // Taken only after the possible growth, since an earlier pointer could be stale.
        unsigned char *records = block->data + block->length;
        if (n > 0 && !read_exact(s, records, size_t(n))) {
            failed = true;
            break;
        }
        // Padding after records that do not end on a word (a damaged
        // writer's) is stepped over to stay on the block grid.
        if (padded > length && !read_exact(s, words, padded - length)) {
            failed = true;
            break;
        }
        // The checksum covers the count word and the records but not the padding.
        uint32_t computed = nrb_get_word(words + 4) ^ nrb_checksum(records, size_t(n));
        if (computed != given) {
            set_text(s, "Block has checksum 0x%08x, but we worked it out as 0x%08x\n", given, computed);
            failed = true;
            break;
        }
        // The length moves on only after the checksum matched.
        block->length += n;
        // Stops once the free room is down to LOADER_BLOCK_PAYLOAD or less. A block that had to
        // grow has no room left and ends the loop at once.
        if (int64_t(block->capacity) - LOADER_BLOCK_HEADER_SIZE - block->length <= LOADER_BLOCK_PAYLOAD)
            break;
    }
    // A failure also discards good records gathered earlier in this call, since the whole loader
    // block is freed.
    if (failed) {
        explain_failure(s);
        loader_block_free(block);
        return -1;
    }
    // Records gathered before the dump's end are delivered now; the next call finds no bytes and
    // reports the end.
    if (block->length > 0)
        return block->length;
    s->at_end = 1;
    loader_block_free(block);
    return 0;
}

// One compressed record block, header and all, as the server takes it.
int read_compressed(nrb_state *s, loader_block *block)
{
    if (loader_block_init(block, LOADER_NRB_BLOCK_PAYLOAD)) {
        s->error_number = ENOMEM;
        return -1;
    }
    errno = 0;
    size_t got = nrb_reader_read(&s->reader, block->data, 12);
    if (got == 0 && !ferror(s->reader.stream)) {
        s->at_end = 1;
        loader_block_free(block);
        return 0;
    }
    if (got < 12) {
        // A block header cut short is a truncated dump, not its end.
        if (ferror(s->reader.stream))
            s->error_number = errno ? errno : EIO;
    } else {
        uint32_t type = nrb_get_word(block->data);
        uint32_t length = nrb_get_word(block->data + 4);
        // The length counts the third header word plus the data, which are padded to a whole word.
        // For length 30 the data take 28 bytes and the result is 40. The test for more than 4
        // keeps the unsigned subtraction from wrapping.
        uint32_t data = ((length > 4 ? length - 4 : 0) + 3) & ~3u;
        if (type != NRB_COMPRESSED_RECORD_BLOCK) {
            set_text(s, "Block code should be NRB_COMPRESSED_RECORD_BLOCK (%d) but is %d\n",
                     int(NRB_COMPRESSED_RECORD_BLOCK), int(type));
        } else if (length < 4 || data > uint32_t(LOADER_NRB_BLOCK_PAYLOAD - 12)) {
            set_text(s, "Preposterous NRB block length %d", int32_t(length));
        } else if (data == 0 || read_exact(s, block->data + 12, data)) {
            // Tells the receiver that the payload already carries its own 12-byte block header.
            block->whole = 1;
            block->length = int32_t(12 + data);
            return block->length;
        }
    }
    explain_failure(s);
    loader_block_free(block);
    return -1;
}

int nrb_read(loader_input *input, loader_block *block)
{
    nrb_state *s = nrb_of(input);
    memset(block, 0, sizeof *block);
    // A null state means the input was closed or failed to open; that reads as an empty input.
    // Once at_end is set, the reader is not touched again.
    if (!s || s->at_end)
        return 0;
    if (s->version <= 2)
        return read_units(s, block);
    if (s->version == 3)
        return read_records(s, block);
    // Only version 5 gets here, because opening refuses 4 and anything above 5.
    return read_compressed(s, block);
}

void nrb_close(loader_input *input)
{
    nrb_state *s = nrb_of(input);
    // Closing twice is harmless, as the state pointer is cleared at the end.
    if (!s)
        return;
    free(s->columns);
    free(s->create_text);
    // The reader is part of the state, so it has to be closed before the state is freed.
    if (s->reader_open)
        nrb_reader_close(&s->reader);
    free(s);
    input->state = nullptr;
}

// This and the next two still answer after a failed open or a close, when there is no state.
int nrb_error_number(loader_input *input)
{
    nrb_state *s = nrb_of(input);
    return s ? s->error_number : 0;
}

const char *nrb_error_text(loader_input *input)
{
    nrb_state *s = nrb_of(input);
    return s ? s->error_text : "";
}

int nrb_at_end(loader_input *input)
{
    nrb_state *s = nrb_of(input);
    return s ? s->at_end : 1;
}

} // namespace

int loader_file_input_init(loader_input *input, FILE *stream)
{
    memset(input, 0, sizeof *input);
    file_state *s = static_cast<file_state *>(calloc(1, sizeof(file_state)));
    if (!s)
        return ENOMEM;
    s->stream = stream;
    s->chunk = FILE_CHUNK;
    struct stat st;
    // Pipes, terminals and streams without a descriptor are read; only a regular file is mapped.
    s->mappable = fileno(stream) >= 0 && fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode);
    input->state = s;
    input->read = file_read;
    input->close = loader_file_input_free;
    input->error_number = file_error_number;
    input->error_text = file_error_text;
    input->at_end = file_at_end;
    return 0;
}

// Frees the state only; closing the stream is left to its owner.
void loader_file_input_free(loader_input *input)
{
    free(input->state);
    input->state = nullptr;
}

int loader_nrb_input_init(loader_input *input, FILE *stream, char *errbuf, int errbuf_size)
{
    if (errbuf && errbuf_size > 0)
        errbuf[0] = '\0';
    memset(input, 0, sizeof *input);
    // The operations are set before anything can fail, so an input that did not open can still be
    // read, asked for errors and closed.
    input->read = nrb_read;
    input->close = nrb_close;
    input->error_number = nrb_error_number;
    input->error_text = nrb_error_text;
    input->at_end = nrb_at_end;
    // Zeroed memory is relied on: empty error text, null arrays, no error number and reader_open
    // off.
    nrb_state *s = static_cast<nrb_state *>(calloc(1, sizeof(nrb_state)));
    if (!s) {
        if (errbuf && errbuf_size > 0)
            compat_snprintf(errbuf, size_t(errbuf_size), "%s", "unable to allocate memory");
        return -1;
    }
    input->state = s;
    nrb_reader_attach(stream, &s->reader);
    s->reader_open = 1;
    int rc = -1;
    unsigned char words[8];
    // The first word is the magic number from version 3 on and the first unit's checksum in
    // versions 1 and 2, so it can be judged only once the version in the second word is known.
    if (read_exact(s, words, 8)) {
        uint32_t magic = nrb_get_word(words);
        uint32_t version_word = nrb_get_word(words + 4);
        s->reader.verify = (version_word & NRB_VERSION_NO_CHECKSUMS) ? 0 : 1;
        s->version = int32_t(version_word & NRB_VERSION_MASK);
        if (s->version > 2)
            rc = open_blocks(s, magic);
        else if (s->version == 0)
            set_text(s, "invalid NRB version %d", s->version);
        else
            rc = open_units(s, magic, version_word);
    }
    if (rc == 0)
        return 0;
    // Supplies a text if the failed step set none. It is copied out before nrb_close frees the
    // state that holds it.
    explain_failure(s);
    if (errbuf && errbuf_size > 0) {
        compat_snprintf(errbuf, size_t(errbuf_size), "%s", s->error_text);
        errbuf[errbuf_size - 1] = '\0';
    }
    // Nothing of a dump that cannot be opened is kept: the close operation
    // has nothing left to do.
    nrb_close(input);
    return -1;
}

// Hands out a copy of the columns that the caller frees and may change. With no columns the result
// is 0 and the pointer null; when memory runs out the version is already set but the count stays
// 0.
int loader_nrb_input_describe(loader_input *input, int32_t *version, loader_column **columns, int32_t *count)
{
    nrb_state *s = nrb_of(input);
    *columns = nullptr;
    *count = 0;
    *version = 0;
    if (!s)
        return -1;
    *version = s->version;
    if (s->count > 0) {
        *columns = static_cast<loader_column *>(malloc(size_t(s->count) * sizeof(loader_column)));
        if (!*columns)
            return -1;
        memcpy(*columns, s->columns, size_t(s->count) * sizeof(loader_column));
    }
    *count = s->count;
    return 0;
}

int32_t loader_nrb_input_version(loader_input *input)
{
    nrb_state *s = nrb_of(input);
    return s ? s->version : 0;
}

// The text still belongs to the input and is valid only until it is closed; null when the dump
// carried none.
const char *loader_nrb_input_create_text(loader_input *input)
{
    nrb_state *s = nrb_of(input);
    return s ? s->create_text : nullptr;
}
