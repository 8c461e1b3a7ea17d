// The growable block buffer in which NRB version 3 blocks are built, and the
// block writer on top of it. Values are stored little-endian whatever the
// machine, as the format wants.
#include "libs/clientutil/logsink.h"
#include "libs/ie/datafile.h"
#include "libs/ie/iediag.h"
#include "libs/ie/layout.h"
#include "libs/ie/nrbwrite.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The first size of the block buffer. Blocks are built whole in memory, because their length and
// checksum stand in front of data that is not yet known, and the buffer grows for as long as a
// block is open.
constexpr int32_t BLOCK_BUFFER_START = 8192;

// Makes room for need more bytes: the capacity doubles, or grows to the
// larger of the need and twice the capacity when doubling is not enough.
int16_t make_room(ImpExpHandle *handle, FileDesc *file, int64_t need)
{
    int64_t used = file->out_length;
    // A file without a buffer counts as capacity 0, so the first put creates one. The sums are in
    // 64 bits because used plus need can pass INT32_MAX.
    int64_t capacity = file->out_buffer ? file->out_capacity : 0;
    if (capacity - used >= need)
        return IMPEXP_SUCCESS;
    int64_t grown = capacity > 0 ? 2 * capacity : BLOCK_BUFFER_START;
    // From a capacity of 8192 with 8000 used, a need of 500 grows to 16384 and a need of 20000 to
    // 28000.
    if (grown < used + need)
        grown = used + need;
    if (grown > INT32_MAX) {
        // Message 101 is for a need that really cannot fit; if just the doubling is too large, the
        // capacity stops at INT32_MAX.
        if (used + need > INT32_MAX)
            return IssueMessage(handle, 101);
        grown = INT32_MAX;
    }
    void *block = IeRealloc(handle, file->out_buffer, static_cast<size_t>(grown));
    if (!block)
        return IMPEXP_ERROR; // message 101 is posted
    // The block may have moved. Pointers into out_buffer do not outlast a put, which is why the
    // starts of blocks and fields are kept as offsets.
    file->out_buffer = static_cast<unsigned char *>(block);
    file->out_capacity = static_cast<int32_t>(grown);
    return IMPEXP_SUCCESS;
}

// Stores the low bytes of value, lowest first: 0x0102 with two bytes becomes 02 01. Room is made
// for all of them beforehand, so a value is stored whole or not at all.
int16_t put_le(ImpExpHandle *handle, FileDesc *file, uint32_t value, int bytes)
{
    int16_t status = make_room(handle, file, bytes);
    if (status != IMPEXP_SUCCESS)
        return status;
    for (int i = 0; i < bytes; ++i)
        file->out_buffer[file->out_length++] = static_cast<unsigned char>(value >> (8 * i));
    return IMPEXP_SUCCESS;
}

} // namespace

// Starts over with an empty buffer and drops what was in the old one, even an open block. It also
// sets the markers to -1, which the block writer takes to mean that nothing is open.
int16_t BlockBufferInit(ImpExpHandle *handle, FileDesc *file)
{
    IeFree(file->out_buffer);
    file->out_buffer = static_cast<unsigned char *>(IeCalloc(handle, BLOCK_BUFFER_START));
    file->out_length = 0;
    // If the allocation failed, the capacity is zero as well and agrees with the missing buffer.
    file->out_capacity = file->out_buffer ? BLOCK_BUFFER_START : 0;
    file->nrb3_block_start = -1;
    file->nrb3_open_block_type = -1;
    file->nrb3_header_field_start = -1;
    return file->out_buffer ? IMPEXP_SUCCESS : IMPEXP_ERROR;
}

int16_t BlockBufferPutWord(ImpExpHandle *handle, FileDesc *file, uint32_t value)
{
    return put_le(handle, file, value, 4);
}

int16_t BlockBufferPutShort(ImpExpHandle *handle, FileDesc *file, uint16_t value)
{
    return put_le(handle, file, value, 2);
}

int16_t BlockBufferPutByte(ImpExpHandle *handle, FileDesc *file, uint8_t value)
{
    return put_le(handle, file, value, 1);
}

// The source must not lie in out_buffer itself, as making room can move that buffer before the
// copy.
int16_t BlockBufferPutBytes(ImpExpHandle *handle, FileDesc *file, const void *bytes, int32_t count)
{
    if (count <= 0)
        return IMPEXP_SUCCESS;
    int16_t status = make_room(handle, file, count);
    if (status != IMPEXP_SUCCESS)
        return status;
    memcpy(file->out_buffer + file->out_length, bytes, static_cast<size_t>(count));
    file->out_length += count;
    return IMPEXP_SUCCESS;
}

// Pads by the offset in the buffer, not in the block. The two agree because blocks and fields
// start on a word: what comes before them is padded too, and a flush begins again at 0.
int16_t BlockBufferPadWord(ImpExpHandle *handle, FileDesc *file)
{
    while (file->out_length % 4 != 0) {
        int16_t status = BlockBufferPutByte(handle, file, 0);
        if (status != IMPEXP_SUCCESS)
            return status;
    }
    return IMPEXP_SUCCESS;
}

// Starts a block with its type and two zero words, for the length and the checksum, which
// nrb3_close_block fills in. Blocks do not nest; a second start returns an error without a
// message.
int16_t BlockBufferBeginBlock(ImpExpHandle *handle, FileDesc *file, int32_t type)
{
    if (file->nrb3_open_block_type != -1)
        return IMPEXP_ERROR;
    file->nrb3_open_block_type = type;
    // Taken before the type word is put, so the length is at start + 4, the checksum at start + 8
    // and the data at start + 12.
    file->nrb3_block_start = file->out_length;
    int16_t status = BlockBufferPutWord(handle, file, static_cast<uint32_t>(type));
    if (status == IMPEXP_SUCCESS)
        status = BlockBufferPutWord(handle, file, 0);
    if (status == IMPEXP_SUCCESS)
        status = BlockBufferPutWord(handle, file, 0);
    return status;
}

// ---- the block writer ---------------------------------------------------------------------

namespace {

// The calling order of the block writer is the library's own: a breach is
// a fault of the code, never of the data, so it stops the process.
void require(bool condition, const char *text, int line)
{
    if (!condition)
        log_assertion_failed(__FILE__, line, text);
}

// A macro so that __LINE__ gives the place of the failed check and not a line in require.
#define NRB3_REQUIRE(condition, text) require((condition), (text), __LINE__)

// Overwrites four bytes already in the buffer; it neither makes room nor moves the length.
void put_word_at(unsigned char *p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

} // namespace

// Writes the buffer to the stream, or sends it if there is none. With a block still open its
// length and checksum would go out as zeros, hence the two checks.
int16_t nrb3_flush(ImpExpHandle *handle, FileDesc *file)
{
    NRB3_REQUIRE(file->nrb3_block_start == -1, "pFDesc->nrb3_block_start == -1");
    NRB3_REQUIRE(file->nrb3_open_block_type == -1, "pFDesc->nrb3_open_block_type == -1");
    int16_t status = IMPEXP_SUCCESS;
    if (file->out_length > 0) {
        if (file->stream) {
            WriteFileDescBytes(file->out_buffer, file->out_length, file);
            // The error also stays in file->error, from which report_write_error later makes the
            // message.
            if (file->error)
                status = IMPEXP_ERROR;
        } else {
            status = SendNRBBuffer(handle, file, file->out_buffer, file->out_length);
        }
    }
    // The buffer is emptied after a failure as well, so the failed data is not put in front of the
    // next block.
    file->out_length = 0;
    return status;
}

// Fills in the length and checksum, pads to a word and flushes. Later blocks therefore start at
// offset 0 of an empty buffer.
int16_t nrb3_close_block(ImpExpHandle *handle, FileDesc *file)
{
    NRB3_REQUIRE(file->nrb3_open_block_type != -1 && file->nrb3_block_start != -1,
                 "pFDesc->nrb3_open_block_type != -1 && pFDesc->nrb3_block_start != -1");
    const int32_t start = file->nrb3_block_start;
    // Valid only until the padding below, which can make the buffer move.
    unsigned char *block = file->out_buffer + start;
    // Both values are taken before padding, so the padding counts in neither. A block from 8 to 41
    // has length 25 and a checksum over 21 bytes, and is then padded to 44.
    put_word_at(block + 4, static_cast<uint32_t>(file->out_length - start - 8));
    put_word_at(block + 8, BlockChecksum(block + 12, static_cast<size_t>(file->out_length - start - 12)));
    int16_t status = BlockBufferPadWord(handle, file);
    // The markers must be cleared before nrb3_flush, which stops the process if a block is still
    // open.
    file->nrb3_block_start = -1;
    file->nrb3_open_block_type = -1;
    if (status != IMPEXP_SUCCESS)
        return status;
    return nrb3_flush(handle, file);
}

// A field is a tag, a length word filled in by nrb3_end_field, and its data. One field can be open
// at a time.
int16_t nrb3_begin_field(ImpExpHandle *handle, FileDesc *file, int32_t tag)
{
    if (file->nrb3_header_field_start != -1)
        return IMPEXP_ERROR;
    file->nrb3_header_field_start = file->out_length;
    int16_t status = BlockBufferPutWord(handle, file, static_cast<uint32_t>(tag));
    if (status == IMPEXP_SUCCESS)
        status = BlockBufferPutWord(handle, file, 0);
    return status;
}

int16_t nrb3_end_field(ImpExpHandle *handle, FileDesc *file)
{
    NRB3_REQUIRE(file->nrb3_header_field_start != -1, "pFDesc->nrb3_header_field_start != -1");
    const int32_t start = file->nrb3_header_field_start;
    // The length leaves out the tag, the length word and the padding: a text of 5 bytes has length
    // 5 and takes 16 bytes in all.
    put_word_at(file->out_buffer + start + 4, static_cast<uint32_t>(file->out_length - start - 8));
    file->nrb3_header_field_start = -1;
    return BlockBufferPadWord(handle, file);
}

void nrb3_abort_field(FileDesc *file)
{
    NRB3_REQUIRE(file->nrb3_header_field_start != -1, "pFDesc->nrb3_header_field_start != -1");
    // Cuts the buffer back to the field's start, so its tag and data vanish as if it had not been
    // begun.
    file->out_length = file->nrb3_header_field_start;
    file->nrb3_header_field_start = -1;
}

// Leaves the marker of an open field alone, so a field must be aborted first; otherwise
// nrb3_begin_field would go on refusing.
void nrb3_abort_block(FileDesc *file)
{
    NRB3_REQUIRE(file->nrb3_block_start != -1, "pFDesc->nrb3_block_start != -1");
    NRB3_REQUIRE(file->nrb3_open_block_type != -1, "pFDesc->nrb3_open_block_type != -1");
    file->out_length = file->nrb3_block_start;
    file->nrb3_block_start = -1;
    file->nrb3_open_block_type = -1;
}

// A null text still gives a field, with length 0. The text is stored without its closing zero
// byte, as the length tells its end.
int16_t nrb3_put_text_field(ImpExpHandle *handle, FileDesc *file, int32_t tag, const char *text)
{
    int16_t status = nrb3_begin_field(handle, file, tag);
    if (status == IMPEXP_SUCCESS && text)
        status = BlockBufferPutBytes(handle, file, text, static_cast<int32_t>(strlen(text)));
    if (status == IMPEXP_SUCCESS)
        status = nrb3_end_field(handle, file);
    return status;
}

int16_t nrb3_put_int_field(ImpExpHandle *handle, FileDesc *file, int32_t tag, int32_t value)
{
    int16_t status = nrb3_begin_field(handle, file, tag);
    if (status == IMPEXP_SUCCESS)
        status = BlockBufferPutWord(handle, file, static_cast<uint32_t>(value));
    if (status == IMPEXP_SUCCESS)
        status = nrb3_end_field(handle, file);
    return status;
}

// Puts the magic and version words, then one header block with field 1 empty and field 2 holding
// the column descriptors. Each step runs only if those before it succeeded.
int16_t nrb3_write_header(ImpExpHandle *handle, const RecordLayout *layout, FileDesc *file)
{
    int16_t status = BlockBufferPutWord(handle, file, NRB_MAGIC);
    if (status == IMPEXP_SUCCESS)
        status = BlockBufferPutWord(handle, file, 3);
    if (status == IMPEXP_SUCCESS)
        status = BlockBufferBeginBlock(handle, file, NRB_HEADER_BLOCK);
    if (status == IMPEXP_SUCCESS)
        status = nrb3_begin_field(handle, file, 1);
    if (status == IMPEXP_SUCCESS)
        status = nrb3_end_field(handle, file);
    if (status == IMPEXP_SUCCESS)
        status = nrb3_begin_field(handle, file, 2);
    for (int32_t i = 0; i < layout->def_count && status == IMPEXP_SUCCESS; ++i) {
        const ConvDef &d = layout->defs[i];
        // The same test as is_included in write.cpp. The two must agree, or the rows would hold
        // other columns than the header describes.
        if (d.ColNo == 0 || d.Excluded)
            continue;
        int32_t type = 0, precision = 0, scale = 0, charset = 0;
        status = NrbColumnDescriptor(handle, &d, &type, &precision, &scale, &charset);
        if (status != IMPEXP_SUCCESS) {
            // The magic and version words stay: nothing is flushed.
            nrb3_abort_field(file);
            // The field goes first, as it lies inside the block and nrb3_abort_block does not
            // clear its marker.
            nrb3_abort_block(file);
            return status;
        }
        // The 16 is the length of the four words after it, so a descriptor takes 20 bytes.
        // SendNRB3AsNRB2 uses it to step from one to the next.
        const uint32_t words[5] = {16, static_cast<uint32_t>(type), static_cast<uint32_t>(precision),
                                   static_cast<uint32_t>(scale), static_cast<uint32_t>(charset)};
        for (uint32_t w : words)
            if (status == IMPEXP_SUCCESS)
                status = BlockBufferPutWord(handle, file, w);
    }
    if (status == IMPEXP_SUCCESS)
        status = nrb3_end_field(handle, file);
    // The flush in here also takes along the magic and version words in front of the block.
    if (status == IMPEXP_SUCCESS)
        status = nrb3_close_block(handle, file);
    return status;
}

int16_t nrb3_write_import_header(ImpExpHandle *handle, FileDesc *file, const char *charset, int32_t record_type,
                                 bool naive, const char *format, const char *tag10)
{
    int16_t status = BlockBufferPutWord(handle, file, NRB_MAGIC);
    if (status == IMPEXP_SUCCESS)
        status = BlockBufferPutWord(handle, file, 4);
    // This header carries version 4, which SendNRB3AsNRB2 refuses, as it takes version 3 alone.
    if (status == IMPEXP_SUCCESS)
        status = BlockBufferBeginBlock(handle, file, NRB_HEADER_BLOCK);
    if (status == IMPEXP_SUCCESS)
        status = nrb3_put_text_field(handle, file, 8, charset);
    if (status == IMPEXP_SUCCESS)
        status = nrb3_put_int_field(handle, file, 3, record_type);
    // The flag is stored the other way round: naive gives 0, not naive gives 1.
    if (status == IMPEXP_SUCCESS)
        status = nrb3_put_int_field(handle, file, 5, naive ? 0 : 1);
    if (status == IMPEXP_SUCCESS)
        status = nrb3_put_text_field(handle, file, 9, format);
    if (status == IMPEXP_SUCCESS)
        status = nrb3_put_text_field(handle, file, 10, tag10);
    if (status == IMPEXP_SUCCESS)
        status = nrb3_close_block(handle, file);
    return status;
}

int16_t nrb3_open_record_block(ImpExpHandle *handle, FileDesc *file)
{
    int16_t status = BlockBufferBeginBlock(handle, file, NRB_RECORD_BLOCK);
    // The block's data opens with its record count, zero for now; nrb3_count_record raises it in
    // place.
    if (status == IMPEXP_SUCCESS)
        status = BlockBufferPutWord(handle, file, 0);
    return status;
}

int16_t nrb3_ensure_record_block(ImpExpHandle *handle, FileDesc *file)
{
    // An open record block is kept, so rows gather in it until nrb3_count_record finds it large
    // enough.
    if (file->nrb3_open_block_type == static_cast<int32_t>(NRB_RECORD_BLOCK))
        return IMPEXP_SUCCESS;
    // A block of another type is finished and flushed first, since BlockBufferBeginBlock refuses
    // to start inside it.
    if (file->nrb3_open_block_type != -1) {
        int16_t status = nrb3_close_block(handle, file);
        if (status != IMPEXP_SUCCESS)
            return status;
    }
    return nrb3_open_record_block(handle, file);
}

int16_t nrb3_count_record(ImpExpHandle *handle, FileDesc *file)
{
    NRB3_REQUIRE(file->nrb3_open_block_type == static_cast<int32_t>(NRB_RECORD_BLOCK),
                 "pFDesc->nrb3_open_block_type == NRB_RECORD_BLOCK");
    // The count follows the type, length and checksum words, so it is at offset 12. It may change
    // freely while the block is open, because the checksum is taken on closing.
    unsigned char *count = file->out_buffer + file->nrb3_block_start + 12;
    put_word_at(count, nrb_get_word(count) + 1);
    // Tested after a whole record, so a block may pass the limit by part of its last record, but
    // no record is split over two blocks. The next row opens a new block through
    // nrb3_ensure_record_block.
    if (file->out_length - file->nrb3_block_start > NRB3_RECORD_BLOCK_LIMIT)
        return nrb3_close_block(handle, file);
    return IMPEXP_SUCCESS;
}

// Closes and flushes the block still open after the last row; without this call, rows below the
// block limit would stay in memory. With no open block it does nothing, so calling it twice does
// no harm.
int16_t nrb3_finish(ImpExpHandle *handle, FileDesc *file)
{
    if (file->nrb3_open_block_type == -1)
        return IMPEXP_SUCCESS;
    return nrb3_close_block(handle, file);
}
