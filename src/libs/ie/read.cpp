// NRB reading: direct-load chunks, the decoding reader's buffer and byte
// reads, and the header checked against the table.
#include "libs/clientutil/logsink.h"
#include "libs/ie/datafile.h"
#include "libs/ie/iecharsets.h"
#include "libs/ie/iecharsettranslate.h"
#include "libs/ie/iediag.h"
#include "libs/ie/layout.h"
#include "libs/ie/nrbread.h"
#include "libs/ie/nrbwrite.h"
#include "libs/ie/tablestate.h"

#include <sqlext.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Moves NRB data, versions 1 to 3, from a file or the server's export stream along two paths. For
// direct loads, ReadNRBChunk fills the descriptor's buffer with a header first and then data, and
// the Import functions send that buffer on. For decoding, bytes and words are pulled from the same
// buffer, and RefillNRBBuffer loads and verifies the next stretch when it runs dry. Versions 1 and
// 2 come in 8192-byte units, each led by a checksum word; version 3 comes in blocks of type,
// length and checksum. Decoding errors stay in file->error until ReportNRBReadError turns them
// into a result.
constexpr int32_t UNIT = 8192;
// What a unit holds after its 4-byte checksum word: 8192 - 4.
constexpr int32_t UNIT_DATA = 8188;
// A decoding read's buffer when the set-up gave none: whole units.
constexpr int32_t DEFAULT_READ_BUFFER = 8 * UNIT;
// No header block is anywhere near this; a larger length is damage.
constexpr uint32_t HEADER_BLOCK_LIMIT = 16u << 20;
// Nor is any block.
constexpr uint32_t BLOCK_LIMIT = 1u << 30;

uint32_t word_at(const unsigned char *p) { return nrb_get_word(p); }

void put_word(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Rounds up to a multiple of 4 in 64 bits, so that a length word near the 32-bit limit cannot
// wrap: 10 gives 12, and 12 stays 12.
int64_t round4(int64_t n) { return (n + 3) & ~int64_t(3); }

// Folds n bytes into a running checksum, the first of them at byte offset
// `offset` of the checksummed range.
uint32_t fold(uint32_t sum, const unsigned char *p, int32_t n, int32_t offset)
{
    // The checksum is an XOR of little-endian words, so a byte must land in the lane its place in
    // the range gives it. With offset 6 and 10 bytes, the first two go to lanes 2 and 3, and the
    // remaining 8 start on a word boundary, where BlockChecksum can take over.
    int32_t i = 0;
    for (; i < n && ((offset + i) & 3) != 0; ++i)
        sum ^= uint32_t(p[i]) << (8 * ((offset + i) & 3));
    if (i < n)
        sum ^= BlockChecksum(p + i, static_cast<size_t>(n - i));
    return sum;
}

const char *name_of(const FileDesc *f) { return f->name ? f->name : ""; }

// A positive file->error is an errno value and is named in the message; anything else is reported
// as EIO. The error is cleared here, so a caller must act on the return value and not look at
// file->error afterwards.
int16_t report_read_failure(ImpExpHandle *h, FileDesc *f)
{
    int err = f->error > 0 ? f->error : EIO;
    f->error = 0;
    return IssueMessage(h, 245, err, f->byte_count, name_of(f), strerror(err));
}

int16_t unexpected_end(ImpExpHandle *h, FileDesc *f) { return IssueMessage(h, 264, name_of(f), f->byte_count); }

// Reads exactly n bytes into p, or sets the error (the end inside data is
// a truncation). Returns the bytes read.
int32_t read_block_bytes(FileDesc *f, unsigned char *p, int32_t n)
{
    int32_t got = ReadNRBFileBytes(f, p, n);
    // An I/O error already recorded is kept, since it says more than a truncation would.
    if (got >= 0 && got < n && !f->error)
        f->error = NRB_ERR_TRUNCATED;
    return got;
}

// Only ever grows. When realloc fails, the old buffer and its size stay valid and still belong to
// the descriptor. The limit is there because buffer_size is a 32-bit signed field.
bool grow_buffer(FileDesc *f, int64_t size)
{
    if (f->buffer && f->buffer_size >= size)
        return true;
    if (size > INT32_MAX)
        return false;
    void *p = realloc(f->buffer, static_cast<size_t>(size));
    if (!p)
        return false;
    f->buffer = static_cast<unsigned char *>(p);
    f->buffer_size = static_cast<int32_t>(size);
    return true;
}

} // namespace

// ---- direct loads --------------------------------------------------------------------------

int32_t ReadNRBFileBytes(FileDesc *file, void *dest, int32_t n)
{
    if (n <= 0)
        return 0;
    // Cleared first, so that a value left by some earlier call is not taken for the cause of this
    // failure.
    errno = 0;
    size_t got = ReadFully(file->stream, dest, static_cast<size_t>(n));
    // A failure after some bytes returns their count with file->error set; -1 means that nothing
    // was read. Callers therefore have to look at both. A short count without an error is the end
    // of the file.
    if (got < static_cast<size_t>(n) && ferror(file->stream)) {
        file->error = errno ? errno : EIO;
        if (got == 0)
            return -1;
    }
    file->byte_count += static_cast<int64_t>(got);
    return static_cast<int32_t>(got);
}

// Delivers the data of version 1 and 2 units with their checksum words removed. The place inside a
// unit is kept in unit_left, unit_checksum and unit_running between calls, so a request may stop
// in the middle of a unit and the next one carries on there. Returns the bytes delivered, fewer
// than n at the end of the file, or -1 once a message has been issued.
int32_t ReadNRBUnits(ImpExpHandle *handle, FileDesc *file, unsigned char *dest, int32_t n)
{
    int32_t delivered = 0;
    while (delivered < n) {
        if (file->unit_left == 0) {
            unsigned char w[4];
            int32_t got = ReadNRBFileBytes(file, w, 4);
            if (got < 0) {
                report_read_failure(handle, file);
                return -1;
            }
            if (got < 4)
                break; // the clean end: no unit starts here
            file->unit_checksum = word_at(w);
            file->unit_running = 0;
            file->unit_left = UNIT_DATA;
        }
        // Never reads past the current unit, because the next four bytes are a checksum and not
        // data. With 100 bytes left in the unit and 8000 wanted, 100 are read and the loop then
        // opens the next unit.
        int32_t want = n - delivered < file->unit_left ? n - delivered : file->unit_left;
        int32_t got = ReadNRBFileBytes(file, dest + delivered, want);
        if (got < 0 || file->error) {
            report_read_failure(handle, file);
            return -1;
        }
        // The offset is the position within the unit's data, and so must be worked out before
        // unit_left is lowered. After a first read of 4 bytes unit_left is 8184, which gives
        // offset 4 for the next one.
        file->unit_running = fold(file->unit_running, dest + delivered, got, UNIT_DATA - file->unit_left);
        file->unit_left -= got;
        delivered += got;
        // A unit is checked once it is complete, or when the file ends in it.
        if (file->unit_left == 0 || got < want) {
            if (file->unit_running != file->unit_checksum) {
                IssueMessage(handle, 255);
                return -1;
            }
            if (got < want) {
                file->unit_left = 0;
                file->at_eof = 1;
                break;
            }
        }
    }
    return delivered;
}

// Places the version word and the header at dest and returns their size, or -1 after a message. It
// has to be the first read of the stream, as it settles nrb_version for the calls that follow.
// Versions 1 and 2 yield version, header length and header; version 3 yields magic, version and
// the whole header block.
int32_t FirstBlock(ImpExpHandle *handle, FileDesc *file, unsigned char *dest, int32_t room, bool no_verify)
{
    if (room <= 7) {
        IssueMessage(handle, 925);
        return -1;
    }
    // For versions 1 and 2 the first word is the unit's checksum; for
    // version 3 the magic stands there and is taken the same way, unread.
    int32_t got = ReadNRBUnits(handle, file, dest, 4);
    if (got < 0)
        return -1;
    uint32_t word = got == 4 ? word_at(dest) : 0;
    uint32_t low = word & 0xFF;
    // The version must be 1, 2 or 3 with the upper three bytes zero, as those carry flags that are
    // added below and are not expected in the file.
    if (got < 4 || low < 1 || low > 3 || (word & 0xFFFFFF00u) != 0) {
        IssueMessage(handle, 253, name_of(file), static_cast<uint64_t>(word));
        return -1;
    }
    if (handle->trace & TRACE_NRB_READ)
        TraceMsg("FirstBlock, NRB Version 0x%02x 0x%02x 0x%02x 0x%02x\n", word & 0xFF, (word >> 8) & 0xFF,
                 (word >> 16) & 0xFF, word >> 24);
    uint32_t marked = word;
    // ReadNRBUnits has already dropped the unit checksums, so the data no longer lies in the units
    // that versions 1 and 2 have in a file. The version word passed on says so.
    if (low < 3)
        marked |= NRB_VERSION_REBLOCKED;
    if (no_verify)
        marked |= NRB_VERSION_NO_CHECKSUMS;
    file->nrb_version = static_cast<int32_t>(low);
    if (low == 3) {
        // Twenty bytes are needed before the block's data: magic, version, type, length and
        // checksum.
        if (room <= 19) {
            IssueMessage(handle, 925);
            return -1;
        }
        // The magic was consumed as if it were a unit checksum and never reached dest, so it is
        // written anew. From here on version 3 is read with ReadNRBFileBytes, since it has no
        // units.
        put_word(dest, NRB_MAGIC);
        put_word(dest + 4, marked);
        unsigned char head[12];
        if (ReadNRBFileBytes(file, head, 12) != 12) {
            if (file->error > 0)
                report_read_failure(handle, file);
            else
                unexpected_end(handle, file);
            return -1;
        }
        if (word_at(head) != NRB_HEADER_BLOCK) {
            IssueMessage(handle, 926);
            return -1;
        }
        const uint32_t length = word_at(head + 4);
        const int64_t g = round4(length);
        // The length counts the checksum word, so below 4 the subtractions here would go negative.
        // For length 42, g is 44, the data takes 40 bytes and the result is 60: 20 bytes of
        // leading words plus 40.
        if (length < 4 || room - 20 < g - 4) {
            IssueMessage(handle, 925);
            return -1;
        }
        memcpy(dest + 8, head, 12);
        const int32_t data = static_cast<int32_t>(g - 4);
        if (ReadNRBFileBytes(file, dest + 20, data) != data) {
            if (file->error > 0)
                report_read_failure(handle, file);
            else
                unexpected_end(handle, file);
            return -1;
        }
        // Covers the 38 real bytes of such a block, not the padding up to a multiple of 4, though
        // the padding is read and passed on too.
        if (BlockChecksum(dest + 20, length - 4) != word_at(head + 8)) {
            IssueMessage(handle, 255);
            return -1;
        }
        return static_cast<int32_t>(g + 16);
    }
    put_word(dest, marked);
    if (ReadNRBUnits(handle, file, dest + 4, 4) != 4) {
        if (!file->error)
            unexpected_end(handle, file);
        return -1;
    }
    const int64_t header = round4(word_at(dest + 4));
    // Compared in 64 bits, before the length is narrowed to int32_t for the read.
    if (8 + header > room) {
        IssueMessage(handle, 925);
        return -1;
    }
    int32_t got_header = ReadNRBUnits(handle, file, dest + 8, static_cast<int32_t>(header));
    if (got_header < 0)
        return -1;
    if (got_header != header) {
        unexpected_end(handle, file);
        return -1;
    }
    return static_cast<int32_t>(8 + header);
}

// Packs as many whole blocks into dest as fit and returns the bytes placed, adding the record
// counts it meets to *records. A result of 0 with *end false means that the next block is larger
// than the room given. On -1 the message has been issued and *end is true.
int32_t ReadNRB3Blocks(ImpExpHandle *handle, FileDesc *file, unsigned char *dest, int32_t room, bool *end,
                       int32_t *records)
{
    *end = file->at_eof != 0; // a zero type word ended the data in an earlier chunk
    int32_t placed = 0;
    if (*end)
        return 0;
    // Reports a truncation or an I/O failure. The callers pass !file->error, so a short read with
    // no recorded error counts as the file being cut.
    auto fail = [&](bool truncated) {
        if (truncated)
            unexpected_end(handle, file);
        else
            report_read_failure(handle, file);
        *end = true;
        return -1;
    };
    for (;;) {
        uint32_t type, length, checksum;
        // The three leading words of this block were read for the previous chunk, where the block
        // did not fit. The stream already stands at its data, so they must come from the
        // descriptor.
        if (file->pending) {
            file->pending = 0;
            type = static_cast<uint32_t>(file->pending_type);
            length = static_cast<uint32_t>(file->pending_length);
            checksum = file->pending_checksum;
        } else {
            unsigned char w[12];
            int32_t got = ReadNRBFileBytes(file, w, 4);
            if (got < 0)
                return fail(false);
            if (got == 0) {
                *end = true;
                file->at_eof = 1;
                break;
            }
            if (got < 4)
                return fail(!file->error);
            type = word_at(w);
            if (type == 0) {
                *end = true;
                file->at_eof = 1;
                break;
            }
            got = ReadNRBFileBytes(file, w + 4, 8);
            if (got != 8)
                return fail(!file->error);
            length = word_at(w + 4);
            checksum = word_at(w + 8);
        }
        // Size in dest: type and length words, then the padded length, which includes the
        // checksum. Length 98 gives 8 + 100 = 108 bytes, 12 of them already in hand and 96 still
        // to read.
        const int64_t size = 8 + round4(length);
        if (length < 4) {
            IssueMessage(handle, 255);
            *end = true;
            return -1;
        }
        // A block is never split across chunks. Its leading words are kept, since the stream is
        // not moved back, and the next call starts with them.
        if (size > room - placed) {
            file->pending = 1;
            file->pending_type = static_cast<int32_t>(type);
            file->pending_length = static_cast<int32_t>(length);
            file->pending_checksum = checksum;
            break;
        }
        unsigned char *at = dest + placed;
        put_word(at, type);
        put_word(at + 4, length);
        put_word(at + 8, checksum);
        const int32_t data = static_cast<int32_t>(size - 12);
        int32_t got = ReadNRBFileBytes(file, at + 12, data);
        if (got != data)
            return fail(!file->error);
        // The first data word of a record block is its number of records.
        if (type == NRB_RECORD_BLOCK && data >= 4)
            *records += static_cast<int32_t>(word_at(at + 12));
        placed += static_cast<int32_t>(size);
    }
    return placed;
}

// Loads the next chunk and sets fill and buf_ptr to its end. The first call takes the header by
// way of FirstBlock; later ones carry on with data. Versions 1 and 2 leave CHKSUMSIZE bytes free
// at the front for a chunk checksum, while version 3 uses the buffer from its start. Returns
// IMPEXP_NO_MORE_DATA when nothing was left to load.
int16_t ReadNRBChunk(ImpExpHandle *handle, FileDesc *file)
{
    file->buf_ptr = CHKSUMSIZE;
    // Stays -1 for versions 1 and 2, where records are not counted; version 3 sets a real number.
    file->chunk_records = -1;
    if (!file->started) {
        if (file->buf_ptr != CHKSUMSIZE) {
            log_assertion_failed(__FILE__, __LINE__, "pFDesc->buf_ptr == CHKSUMSIZE");
        }
        file->started = 1;
        int32_t got = FirstBlock(handle, file, file->buffer + CHKSUMSIZE, file->buffer_size - CHKSUMSIZE,
                                 file->no_verify != 0);
        if (got < 1)
            return IMPEXP_ERROR;
        if (file->nrb_version == 3) {
            // A version 3 chunk needs no checksum word: it starts with the magic.
            memmove(file->buffer, file->buffer + CHKSUMSIZE, static_cast<size_t>(got));
            file->fill = file->buf_ptr = got;
            // The first version 3 chunk holds the header block alone, hence no records.
            file->chunk_records = 0;
            return IMPEXP_SUCCESS;
        }
        file->buf_ptr += got;
        // Finishes the unit the header ends in before going on to whole ones. A first part of 100
        // bytes leaves 8088 of the unit's 8188, limited by the room in the buffer.
        if (got % UNIT_DATA != 0 && file->unit_left > 0) {
            int32_t room = file->buffer_size - file->buf_ptr;
            int32_t want = file->unit_left < room ? file->unit_left : room;
            int32_t more = ReadNRBUnits(handle, file, file->buffer + file->buf_ptr, want);
            if (more < 0)
                return IMPEXP_ERROR;
            if (more == 0)
                file->at_eof = 1;
            file->buf_ptr += more;
        }
    } else if (file->nrb_version == 3) {
        bool end = false;
        int32_t records = 0;
        int32_t placed = ReadNRB3Blocks(handle, file, file->buffer, file->buffer_size, &end, &records);
        if (placed < 0)
            return IMPEXP_ERROR;
        if (placed == 0) {
            // Nothing placed has two causes: the data has ended, or the next block is larger than
            // the entire buffer, which no further call could cure.
            if (end)
                return IMPEXP_NO_MORE_DATA;
            return IssueMessage(handle, 924);
        }
        file->fill = file->buf_ptr = placed;
        file->chunk_records = records;
        return IMPEXP_SUCCESS;
    }
    if (!file->at_eof) {
        int32_t more = ReadNRBUnits(handle, file, file->buffer + file->buf_ptr, file->buffer_size - file->buf_ptr);
        if (more < 0)
            return IMPEXP_ERROR;
        file->buf_ptr += more;
    }
    file->fill = file->buf_ptr;
    // fill counts the reserved checksum word, so a chunk of just CHKSUMSIZE bytes carries no data.
    return file->buf_ptr > CHKSUMSIZE ? IMPEXP_SUCCESS : IMPEXP_NO_MORE_DATA;
}

// Sets word 0 to the XOR of words 1 to count - 1, so that all count words XOR to zero. The count
// is in words and includes word 0; words 5 and 3 after it give 6.
void SetNRBChunkChecksum(unsigned char *words, int32_t count)
{
    uint32_t sum = 0;
    for (int32_t i = 1; i < count; ++i)
        sum ^= word_at(words + 4 * i);
    put_word(words, sum);
}

// Returns true when the checksum is wrong. A piece shorter than its own checksum word cannot be
// compared and gives false.
bool CheckNRBUnit(const unsigned char *unit, int32_t bytes)
{
    return bytes >= 4 && word_at(unit) != BlockChecksum(unit + 4, static_cast<size_t>(bytes - 4));
}

// Needs at least 4 bytes in the buffer, as word 0 is overwritten with the checksum of the rest.
// The units argument goes to the trace alone.
int16_t ImportHugeNRBBlock(ImpExpHandle *handle, FileDesc *file, int32_t bytes, int32_t units)
{
    if (handle->trace & TRACE_NRB_WRITE)
        TraceMsg(">ImportHugeNRBBlock, nBytes: %ld, nBlocks: %d\n", bytes, units);
    // Word 0 makes the block's words XOR to nothing, whatever the tail.
    put_word(file->buffer, BlockChecksum(file->buffer + 4, static_cast<size_t>(bytes - 4)));
    return SendNRBBuffer(handle, file, file->buffer, bytes);
}

// The buffer is sent unchanged, because each version 3 block brings its own checksum.
int16_t ImportNRB3Buffer(ImpExpHandle *handle, FileDesc *file, int32_t bytes)
{
    return SendNRBBuffer(handle, file, file->buffer, bytes);
}

// ---- decoding reads -------------------------------------------------------------------------

int32_t fread_nrb3_block(FileDesc *file)
{
    unsigned char head[8];
    int32_t got = ReadNRBFileBytes(file, head, 8);
    if (got < 0)
        return -1;
    if (got < 8) {
        file->error = got == 0 ? NRB_ERR_END : NRB_ERR_TRUNCATED;
        return -1;
    }
    const uint32_t length = word_at(head + 4);
    const int64_t need = 8 + round4(length);
    if (length > BLOCK_LIMIT || !grow_buffer(file, need)) {
        log_printf(LOG_ERROR, "fread_nrb3_block() failed to allocate %lld bytes.\n", static_cast<long long>(need));
        file->error = NRB_ERR_NO_MEMORY;
        return -1;
    }
    memcpy(file->buffer, head, 8);
    const int32_t data = static_cast<int32_t>(need - 8);
    got = read_block_bytes(file, file->buffer + 8, data);
    if (got < data)
        return -1;
    return static_cast<int32_t>(need);
}

// Replaces the buffer's content with the next stretch of data, verifies it and sets read_pos to
// the first byte to decode. The first fill also finds the version. Nothing is returned: failure
// and the end of the data both show in file->error.
void RefillNRBBuffer(ImpExpHandle *handle, FileDesc *file)
{
    const bool trace = (handle->trace & TRACE_NRB_READ) != 0;
    if (trace)
        TraceMsg(">RefillNRBBuffer\n");
    file->read_pos = 0;
    file->fill = 0;
    // Stays -1 when there is no version 3 block to check, as with versions 1 and 2.
    int32_t block = -1; // where the version 3 block to verify starts
    bool verify = true;
    if (file->stream) {
        if (trace) {
            char address[32];
            snprintf(address, sizeof address, "%p", static_cast<void *>(file->buffer));
            TraceMsg("Fill From File %s, Buffer %s, size %x, ", name_of(file), address, file->buffer_size);
        }
        // Later reads take whole units, so a buffer smaller than one unit could never be filled.
        if (!file->buffer || file->buffer_size < UNIT) {
            if (!grow_buffer(file, DEFAULT_READ_BUFFER)) {
                IssueMessage(handle, 101);
                file->error = NRB_ERR_NO_MEMORY;
            }
        }
        if (file->error) {
        } else if (!file->started) {
            // The first word is the magic in version 3 and a unit checksum in versions 1 and 2;
            // the second is the version in all three.
            unsigned char head[8];
            int32_t got = ReadNRBFileBytes(file, head, 8);
            if (got >= 0 && got < 8)
                file->error = got == 0 ? NRB_ERR_END : NRB_ERR_TRUNCATED;
            if (!file->error) {
                file->started = 1;
                const uint32_t version = word_at(head + 4);
                file->nrb_version = static_cast<int32_t>(version);
                if (version == 3) {
                    unsigned char type_length[8];
                    got = ReadNRBFileBytes(file, type_length, 8);
                    if (got >= 0 && got < 8)
                        file->error = NRB_ERR_TRUNCATED;
                    const uint32_t length = word_at(type_length + 4);
                    // The buffer will hold the version word, then type and length, then the padded
                    // rest: length 40 needs 52 bytes.
                    const int64_t need = 12 + round4(length);
                    if (!file->error && (length > HEADER_BLOCK_LIMIT || !grow_buffer(file, need))) {
                        IssueMessage(handle, 101);
                        file->error = NRB_ERR_NO_MEMORY;
                    }
                    if (!file->error) {
                        // The magic is left out, so decoding starts at the version word and the
                        // header block begins at offset 4.
                        memcpy(file->buffer, head + 4, 4);
                        memcpy(file->buffer + 4, type_length, 8);
                        const int32_t data = static_cast<int32_t>(need - 12);
                        if (read_block_bytes(file, file->buffer + 12, data) == data) {
                            file->fill = static_cast<int32_t>(need);
                            block = 4;
                        }
                    }
                } else {
                    memcpy(file->buffer, head, 8);
                    // The 8 bytes already read belong to the first unit and are subtracted, which
                    // keeps the next fill at a unit boundary. A buffer of 20000 bytes is used up
                    // to 16384, so 16376 are read here.
                    got = ReadNRBFileBytes(file, file->buffer + 8, file->buffer_size / UNIT * UNIT - 8);
                    file->fill = 8 + (got > 0 ? got : 0);
                    // Skips the unit's checksum word, so that the first word decoded is the
                    // version.
                    file->read_pos = 4;
                    // A version word this reader does not take is left to the
                    // header check to name.
                    verify = version == 1 || version == 2;
                }
            }
        } else if (file->nrb_version == 3) {
            int32_t got = fread_nrb3_block(file);
            if (got > 0) {
                file->fill = got;
                block = 0;
            }
        } else {
            // Whole units, so that every unit starts at a multiple of 8192.
            int32_t got = ReadNRBFileBytes(file, file->buffer, file->buffer_size / UNIT * UNIT);
            if (got == 0 && !file->error)
                file->error = NRB_ERR_END;
            file->fill = got > 0 ? got : 0;
            file->read_pos = 4;
        }
        if (trace)
            TraceMsg("read %lx bytes\n", file->fill);
    } else {
        // Without a stream the data comes from the server, one export buffer at a time.
        int16_t status = TakeExportBuffer(handle, file);
        if (status == IMPEXP_NO_MORE_DATA)
            file->error = NRB_ERR_END;
        else if (status != IMPEXP_SUCCESS)
            file->error = NRB_ERR_SERVER;
        else if (!file->started) {
            // The first buffer must hold at least 20 bytes: word 0, the version, and the three
            // words that lead a version 3 block.
            if (file->fill <= 19) {
                file->error = NRB_ERR_SERVER;
            } else {
                file->started = 1;
                file->nrb_version = static_cast<int32_t>(word_at(file->buffer + 4));
                file->read_pos = 4;
                // Here the first word stays in the buffer, unlike in the file case, so the header
                // block begins at 8 and not at 4.
                block = file->nrb_version == 3 ? 8 : -1;
                verify = file->nrb_version >= 1 && file->nrb_version <= 3;
            }
        } else if (file->nrb_version == 3) {
            if (file->fill <= 11)
                file->error = NRB_ERR_SERVER;
            block = 0;
        } else {
            file->read_pos = 4;
        }
    }
    if (!file->error && verify) {
        if (file->nrb_version == 3 && block >= 0) {
            const uint32_t length = word_at(file->buffer + block + 4);
            const uint32_t given = word_at(file->buffer + block + 8);
            // The checksum word is part of length, so below 4 the subtraction that follows would
            // wrap. The sum is made in 64 bits so that a huge length cannot pass as fitting.
            if (length < 4 || block + 8 + static_cast<int64_t>(length) > file->fill) {
                file->error = file->stream ? NRB_ERR_TRUNCATED : NRB_ERR_SERVER;
            } else {
                const uint32_t calculated = BlockChecksum(file->buffer + block + 12, length - 4);
                if (calculated != given) {
                    log_printf(LOG_ERROR, "calculated_checksum=0x%08x, v3_block_checksum=0x%08x\n", calculated, given);
                    file->error = NRB_ERR_CHECKSUM;
                }
            }
        } else if (file->nrb_version != 3) {
            // Each unit is checked on its own, and the last may be short. A fill of 10000 bytes is
            // checked as 8192 and 1808.
            for (int32_t at = 0; at < file->fill && !file->error; at += UNIT) {
                int32_t bytes = file->fill - at < UNIT ? file->fill - at : UNIT;
                if (CheckNRBUnit(file->buffer + at, bytes))
                    file->error = NRB_ERR_CHECKSUM;
            }
        }
    }
    // With fill at 0 no byte of a buffer that failed its check can be decoded.
    if (file->error)
        file->fill = 0;
    if (trace)
        TraceMsg("<RefillNRBBuffer, bytes %lx, Error %ld\n", file->fill, file->error);
}

// Returns the next data byte, refilling and stepping over checksum words as needed. The loop is
// there because a refill can fail, and a skipped checksum can bring read_pos to the end of the
// buffer. On error it gives 0, which is also a valid byte, so callers must test file->error.
uint8_t GetNRBByteSlow(ImpExpHandle *handle, FileDesc *file)
{
    for (;;) {
        if (file->error)
            return 0;
        if (file->read_pos >= file->fill) {
            RefillNRBBuffer(handle, file);
            continue;
        }
        // Units start at multiples of 8192 in the buffer, so a position with its low 13 bits clear
        // is a checksum word: 8192 moves on to 8196. Version 3 has no such words between its data.
        if (file->nrb_version != 3 && (file->read_pos & (UNIT - 1)) == 0) {
            file->read_pos += 4; // the unit's checksum
            continue;
        }
        return file->buffer[file->read_pos++];
    }
}

uint32_t GetNRBWordSlow(ImpExpHandle *handle, FileDesc *file)
{
    uint32_t v = 0;
    // Least significant byte first, and byte by byte, so a word may run across a unit or a refill.
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(GetNRBByte(handle, file)) << (8 * i);
    // An error part of the way through gives 0 and not a half-built word.
    return file->error ? 0 : v;
}

int16_t TakeExportBuffer(ImpExpHandle *handle, FileDesc *file)
{
    // The descriptor's buffer is reused for every block, so reading the
    // export allocates nothing once it has grown to the largest block.
    ExportBlock block = {file->buffer, file->buffer_size, 0};
    int16_t status = ExportNRBBlocks(handle, &block);
    // Taken back whatever the status, because the export may have moved the buffer while growing
    // it and the old pointer would then be stale.
    file->buffer = block.data;
    file->buffer_size = block.capacity;
    file->fill = status == IMPEXP_SUCCESS ? block.length : 0;
    if (status == IMPEXP_SUCCESS)
        file->byte_count += block.length;
    if (handle->fetch) {
        handle->fetch_cursor = 0;
        handle->fetch->entries[0].status = status;
    }
    return status;
}

// The counterpart of TakeExportBuffer that sends the block to a DirectFile. The descriptor's
// buffer gets nothing, so fill is set to 0, and *length is added to the byte count on success
// alone.
int16_t TakeExportBufferTo(ImpExpHandle *handle, FileDesc *file, DirectFile *out, int64_t *length)
{
    int16_t status = ExportNRBBlocksTo(handle, out, length);
    file->fill = 0;
    if (status == IMPEXP_SUCCESS)
        file->byte_count += *length;
    if (handle->fetch) {
        handle->fetch_cursor = 0;
        handle->fetch->entries[0].status = status;
    }
    return status;
}

// Turns the pending file->error into a message and a result and clears it, so one failure is
// reported once. Call it after decoding has stopped.
int16_t ReportNRBReadError(ImpExpHandle *handle, FileDesc *file)
{
    const int32_t error = file->error;
    // Read before it is cleared, as it decides below whether the end of the data is normal.
    const bool in_record = file->in_record != 0;
    file->in_record = 0;
    switch (error) {
    case 0:
        return IMPEXP_SUCCESS;
    case NRB_ERR_CHECKSUM:
        file->error = 0;
        return IssueMessage(handle, 255);
    // These three give a plain error, with no message issued here.
    case NRB_ERR_SERVER:
    case NRB_ERR_SEND_FAILED:
    case NRB_ERR_NO_MEMORY:
        file->error = 0;
        return IMPEXP_ERROR;
    case NRB_ERR_END:
        file->error = 0;
        // Records never end early: the end inside one is a cut file.
        return in_record ? unexpected_end(handle, file) : static_cast<int16_t>(IMPEXP_NO_MORE_DATA);
    case NRB_ERR_TRUNCATED:
        file->error = 0;
        return unexpected_end(handle, file);
    default:
        return report_read_failure(handle, file);
    }
}

// Reads through blocks until one of the wanted type arrives and hands over a copy of it with type,
// length and checksum in front; the caller frees it with IeFree. Any result other than 0 leaves
// *copy null. If file->error is set the failure is still to be reported, otherwise the result is
// already a status.
int32_t ReadNRB3HeaderBlock(ImpExpHandle *handle, FileDesc *file, int32_t type, unsigned char **copy)
{
    *copy = nullptr;
    for (;;) {
        const uint32_t t = GetNRBWord(handle, file);
        const uint32_t length = GetNRBWord(handle, file);
        if (file->error)
            return file->error;
        const int64_t words = round4(length) / 4;
        if (t != static_cast<uint32_t>(type)) {
            // A block of another type has to be read to its padded end, since the next type word
            // follows directly.
            for (int64_t i = 0; i < words && !file->error; ++i)
                GetNRBWord(handle, file);
            if (file->error)
                return file->error;
            continue;
        }
        if (length > HEADER_BLOCK_LIMIT)
            return IssueMessage(handle, 925);
        unsigned char *out = static_cast<unsigned char *>(IeCalloc(nullptr, static_cast<size_t>(8 + words * 4)));
        if (!out) {
            // Reads the block through although it cannot be kept, so the reader does not stop in
            // the middle of it.
            for (int64_t i = 0; i < words && !file->error; ++i)
                GetNRBWord(handle, file);
            IssueMessage(handle, 101);
            return IMPEXP_ERROR;
        }
        put_word(out, t);
        put_word(out + 4, length);
        for (int64_t i = 0; i < words; ++i)
            put_word(out + 8 + 4 * i, GetNRBWord(handle, file));
        if (file->error) {
            IeFree(out);
            return file->error;
        }
        *copy = out;
        return 0;
    }
}

// Walks the fields of a copied header block, each made of tag, length and data padded to a
// multiple of 4. The pointer returned lies inside the copy and dies with it.
const unsigned char *FindNRBHeaderField(const unsigned char *copy, int32_t tag, int32_t *length)
{
    const int64_t end = 8 + static_cast<int64_t>(word_at(copy + 4));
    // The fields start at 12, after the type, length and checksum words. The end comes from the
    // unpadded length.
    for (int64_t at = 12; at + 8 <= end;) {
        const uint32_t t = word_at(copy + at);
        const uint32_t l = word_at(copy + at + 4);
        // A field that claims to run past the end of the block is not returned, even when its tag
        // matches.
        if (t == static_cast<uint32_t>(tag) && at + 8 + static_cast<int64_t>(l) <= end) {
            *length = static_cast<int32_t>(l);
            return copy + at + 8;
        }
        // A field of 6 data bytes takes 8 + 8 = 16. Even an empty one moves on by 8, so the walk
        // always ends.
        at += 8 + round4(l);
    }
    *length = 0;
    return nullptr;
}

// Compares a column's description in the file with what the table's column would produce. A column
// for which NrbDescriptorOf finds no descriptor counts as different.
bool NRBSpecDiffers(const ConvDef *def, int32_t type, int32_t precision, int32_t scale)
{
    int32_t t = 0, p = 0, s = 0, c = 0;
    if (!NrbDescriptorOf(def, &t, &p, &s, &c))
        return true;
    const int32_t fraction = def->ColScale;
    const int16_t ct = def->ColType;
    // These columns accept two file types each, so the expected type is taken from the file and
    // the expected precision is worked out to match. With ColScale 3, type 14 needs 12 and type 16
    // needs 18; with ColScale 0, type 14 needs 8.
    if (ct == SQL_TIME || ct == 15) {
        if (type != 14 && type != 16)
            return true;
        t = type;
        p = (fraction ? fraction + 9 : 8) + (type == 16 ? 6 : 0);
    } else if (ct == SQL_TIMESTAMP || ct == 16) {
        if (type != 15 && type != 17)
            return true;
        t = type;
        // With ColScale 6 this gives 26 for type 15 and 32 for type 17; with ColScale 0, 19 and
        // 25.
        p = (fraction ? fraction + 20 : 19) + (type == 17 ? 6 : 0);
    }
    return type != t || precision != p || scale != s;
}

// Checks the file's column descriptions against the layout, in order, and leaves the reader at the
// data after the header. It also settles layout->nrb_version and, for character columns, the
// character set and translation used in decoding, so it has to run before any row is read.
int16_t ReadNRBHeader(ImpExpHandle *handle, RecordLayout *layout, FileDesc *file)
{
    const bool trace = (handle->trace & TRACE_ROUTINES) != 0;
    if (trace)
        TraceMsg(">ReadNRBHeader\n");
    int16_t status = IMPEXP_SUCCESS;
    bool mismatch = false;
    // Columns without a number and excluded ones have no description in the file, and the loops
    // below skip them by the same test.
    int32_t included = 0;
    for (int32_t i = 0; i < layout->def_count; ++i)
        if (layout->defs[i].ColNo != 0 && !layout->defs[i].Excluded)
            ++included;
    file->in_record = 1; // the end of the data inside the header is a cut file
    const uint32_t version = GetNRBWord(handle, file);
    if (file->error) {
        // reported below
    } else if (version < 1 || version > 3) {
        status = IssueMessage(handle, 256, static_cast<int64_t>(version), 1, 3);
    } else if (version < 3) {
        layout->nrb_version = static_cast<int32_t>(version);
        const uint32_t header = GetNRBWord(handle, file);
        const uint32_t create = GetNRBWord(handle, file);
        // The header length covers the padded create text, 16 bytes a column and three single
        // words: both inner lengths and the closing word. A create length of 10 and 3 columns give
        // 12 + 48 + 12 = 72.
        const int64_t expected = round4(create) + 16 * static_cast<int64_t>(included) + 12;
        if (!file->error && header != expected) {
            status = IssueMessage(handle, 257, expected, static_cast<int64_t>(header),
                                  header > expected ? "few" : "many");
        } else {
            for (int64_t i = 0; i < round4(create) / 4 && !file->error; ++i)
                GetNRBWord(handle, file);
            const uint32_t spec = GetNRBWord(handle, file);
            // The columns plus the closing word: 3 columns give 52.
            const int64_t spec_expected = 16 * static_cast<int64_t>(included) + 4;
            if (!file->error && spec != spec_expected) {
                status = IssueMessage(handle, 258, spec_expected, static_cast<int64_t>(spec),
                                      spec > spec_expected ? "few" : "many");
            } else {
                int32_t k = 0;
                for (int32_t i = 0; i < layout->def_count && !file->error; ++i) {
                    ConvDef &d = layout->defs[i];
                    if (d.ColNo == 0 || d.Excluded)
                        continue;
                    ++k;
                    const int32_t type = static_cast<int32_t>(GetNRBWord(handle, file));
                    const int32_t precision = static_cast<int32_t>(GetNRBWord(handle, file));
                    const int32_t scale = static_cast<int32_t>(GetNRBWord(handle, file));
                    const uint32_t reserved = GetNRBWord(handle, file);
                    if (file->error)
                        break;
                    if (NRBSpecDiffers(&d, type, precision, scale) || reserved != 0) {
                        // The loop goes on after a mismatch, so each differing column gets its own
                        // message, and MinResult carries the result across them.
                        status = MinResult(status, IssueMessage(handle, 259, k, d.Name, type, precision, scale));
                        mismatch = true;
                    }
                    if (d.ColType == SQL_CHAR && ConvDefCharWidth(&d) <= 0) {
                        // These versions name no character set: a CHAR of a
                        // variable-width set is read as single-byte text.
                        d.ColCharset = CHARSET_LATIN1;
                    }
                }
                // The closing word must be zero; anything else fails the header.
                if (!file->error && GetNRBWord(handle, file) != 0 && !file->error)
                    mismatch = true;
            }
        }
    } else {
        layout->nrb_version = 3;
        unsigned char *copy = nullptr;
        int32_t got = ReadNRB3HeaderBlock(handle, file, NRB_HEADER_BLOCK, &copy);
        // With file->error set, the result is no status yet and the common handling at the end
        // reports it.
        if (got != 0 && !file->error) {
            status = static_cast<int16_t>(got);
        } else if (got == 0) {
            int32_t length = 0;
            const unsigned char *specs = FindNRBHeaderField(copy, 2, &length);
            if (!specs) {
                status = IssueMessage(handle, 919);
            } else {
                int32_t at = 0, descriptors = 0;
                for (int32_t i = 0; i < layout->def_count && status >= IMPEXP_WARNING; ++i) {
                    ConvDef &d = layout->defs[i];
                    if (d.ColNo == 0 || d.Excluded)
                        continue;
                    // A descriptor is a length word and at least 16 bytes: type, precision, scale
                    // and character set. Too few left counts as length 0 and is refused by the
                    // next test.
                    const uint32_t dl = at + 4 <= length ? word_at(specs + at) : 0;
                    if (dl < 16 || at + 4 + static_cast<int64_t>(dl) > length) {
                        // Rows read by a layout the file does not have would
                        // come out as other values.
                        status = IssueMessage(handle, 923, descriptors, included);
                        break;
                    }
                    ++descriptors;
                    const int32_t type = static_cast<int32_t>(word_at(specs + at + 4));
                    const int32_t precision = static_cast<int32_t>(word_at(specs + at + 8));
                    const int32_t scale = static_cast<int32_t>(word_at(specs + at + 12));
                    const int32_t set = static_cast<int32_t>(word_at(specs + at + 16));
                    // Steps by the stated length, so a descriptor longer than the four words used
                    // here is still passed correctly: length 18 moves on by 24.
                    at += 4 + static_cast<int32_t>(round4(dl));
                    if (NRBSpecDiffers(&d, type, precision, scale)) {
                        status = MinResult(status, IssueMessage(handle, 259, d.ColNo, d.Name, type, precision, scale));
                        mismatch = true;
                    }
                    if (d.ColType != SQL_CHAR && d.ColType != SQL_VARCHAR)
                        continue;
                    d.ColCharset = set;
                    // The column owns its translation, so one left from an earlier header is freed
                    // before the pointer is replaced.
                    if (d.Translation)
                        iecharsettranslate_free(const_cast<CharsetTranslation *>(d.Translation));
                    d.Translation = nullptr;
                    if (!IsBuiltinCharset(set)) {
                        d.Translation = iecharsettranslate_load(handle, handle->dbc, set, TRANSLATE_TO_UNICODE);
                        if (!d.Translation) {
                            status = IMPEXP_ERROR;
                            break;
                        }
                    } else if (d.ColType == SQL_CHAR && CharsetCharWidth(set) <= 0) {
                        status = IssueMessage(handle, 921, CharsetName(set));
                        break;
                    }
                }
                if (status >= IMPEXP_WARNING) {
                    int32_t extra = 0;
                    // Descriptors still left mean that the file has more columns than the layout
                    // includes. With 3 included and 5 in the file, two are counted here and the
                    // message gets 5 and 3.
                    while (at + 20 <= length) {
                        const uint32_t dl = word_at(specs + at);
                        if (dl < 16)
                            break;
                        ++extra;
                        at += 4 + static_cast<int32_t>(round4(dl));
                    }
                    if (extra > 0)
                        status = IssueMessage(handle, 922, descriptors + extra, included);
                }
            }
            // The descriptors were read in place from this copy, so it can go only now.
            IeFree(copy);
        }
    }
    if (file->error) {
        // The end of the server's stream before any header is an empty
        // export; a file without its header is a cut file.
        if (file->error == NRB_ERR_END && !file->stream)
            file->in_record = 0;
        // Read errors from all the branches above meet here, so they are reported once and
        // file->error is clear on return.
        status = MinResult(status, ReportNRBReadError(handle, file));
    }
    file->in_record = 0;
    // Even a mere warning about the header ends as an error, since rows decoded by descriptions
    // that do not match would give other values.
    if (mismatch || status == IMPEXP_WARNING)
        status = MinResult(status, IMPEXP_ERROR);
    if (trace)
        TraceMsg("<ReadNRBHeader %d\n", status);
    return status;
}
