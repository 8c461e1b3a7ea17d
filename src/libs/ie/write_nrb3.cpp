// The growable block buffer in which NRB version 3 blocks are built. Values
// are stored little-endian whatever the machine, as the format wants.
#include "libs/ie/iediag.h"

namespace {

constexpr int32_t BLOCK_BUFFER_START = 8192;

// Makes room for need more bytes: the capacity doubles, or grows to the
// larger of the need and twice the capacity when doubling is not enough.
int16_t make_room(ImpExpHandle *handle, FileDesc *file, int64_t need)
{
    int64_t used = file->out_length;
    int64_t capacity = file->out_buffer ? file->out_capacity : 0;
    if (capacity - used >= need)
        return IMPEXP_SUCCESS;
    int64_t grown = capacity > 0 ? 2 * capacity : BLOCK_BUFFER_START;
    if (grown < used + need)
        grown = used + need;
    if (grown > INT32_MAX) {
        if (used + need > INT32_MAX)
            return IssueMessage(handle, 101);
        grown = INT32_MAX;
    }
    void *block = IeRealloc(handle, file->out_buffer, static_cast<size_t>(grown));
    if (!block)
        return IMPEXP_ERROR; // message 101 is posted
    file->out_buffer = static_cast<unsigned char *>(block);
    file->out_capacity = static_cast<int32_t>(grown);
    return IMPEXP_SUCCESS;
}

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

int16_t BlockBufferInit(ImpExpHandle *handle, FileDesc *file)
{
    IeFree(file->out_buffer);
    file->out_buffer = static_cast<unsigned char *>(IeCalloc(handle, BLOCK_BUFFER_START));
    file->out_length = 0;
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

int16_t BlockBufferPadWord(ImpExpHandle *handle, FileDesc *file)
{
    while (file->out_length % 4 != 0) {
        int16_t status = BlockBufferPutByte(handle, file, 0);
        if (status != IMPEXP_SUCCESS)
            return status;
    }
    return IMPEXP_SUCCESS;
}

int16_t BlockBufferBeginBlock(ImpExpHandle *handle, FileDesc *file, int32_t type)
{
    if (file->nrb3_open_block_type != -1)
        return IMPEXP_ERROR;
    file->nrb3_open_block_type = type;
    file->nrb3_block_start = file->out_length;
    int16_t status = BlockBufferPutWord(handle, file, static_cast<uint32_t>(type));
    if (status == IMPEXP_SUCCESS)
        status = BlockBufferPutWord(handle, file, 0);
    if (status == IMPEXP_SUCCESS)
        status = BlockBufferPutWord(handle, file, 0);
    return status;
}
