// Import/export library: reading NRB data.
//
// Two ways. A direct load (kind 3) decodes no rows: it reads the file in
// chunks as large as the descriptor's buffer, checks what the client can
// check (the unit checksums of versions 1 and 2, the header block of
// version 3) and hands each chunk to the prepared IMPORT statement, a
// version 1 or 2 chunk as a huge block whose first word is the XOR of the
// others. A decoding read (kinds 5 and 6) goes byte by byte through a
// buffer refilled from the file or from the server's EXPORT stream, every
// block or unit verified on arrival, checks the header against the table
// and leaves the rows to ReadNRBRecord.
//
// A decoding read keeps its failures in the descriptor's error field
// (NRB_ERR_* or a C error number); once it is set nothing more is read,
// and the header check or the record decoder turns it into a message.
#pragma once

#include "libs/ie/impexp_records.h"

#include <cstdint>

// The chunk checksum word in front of a direct-load chunk.
constexpr int32_t CHKSUMSIZE = 4;

// ---- direct loads ----------------------------------------------------------------------

// The next chunk into the descriptor's buffer (fill bytes; chunk_records
// set). 0, -3 when nothing is left, -4 after a message (245, 253, 255,
// 264, 924, 925, 926).
int16_t ReadNRBChunk(ImpExpHandle *handle, FileDesc *file);
// The stream's opening (version word, marked, and the whole header) at
// dest: the bytes placed, or -1 after a message.
int32_t FirstBlock(ImpExpHandle *handle, FileDesc *file, unsigned char *dest, int32_t room, bool no_verify);
// Whole version 3 blocks while they fit: the bytes placed, or -1 after a
// message. *end is set at the end of the file (or a zero type word).
int32_t ReadNRB3Blocks(ImpExpHandle *handle, FileDesc *file, unsigned char *dest, int32_t room, bool *end,
                       int32_t *records);
// Version 1/2 data through the checksum units: the bytes delivered, 0 at
// the end, -1 after message 255 or 245.
int32_t ReadNRBUnits(ImpExpHandle *handle, FileDesc *file, unsigned char *dest, int32_t n);
// Bytes from the stream, added to the byte count: the bytes read, 0 at the
// end, -1 with the C error number in the error field.
int32_t ReadNRBFileBytes(FileDesc *file, void *dest, int32_t n);
// Sends the first bytes of the buffer as one huge version 1/2 block, its
// first word made the XOR of the others. units is for the trace only.
int16_t ImportHugeNRBBlock(ImpExpHandle *handle, FileDesc *file, int32_t bytes, int32_t units);
// Sends the first bytes of the buffer as they stand.
int16_t ImportNRB3Buffer(ImpExpHandle *handle, FileDesc *file, int32_t bytes);
// Word 0 of the words becomes the XOR of words 1 to count - 1.
void SetNRBChunkChecksum(unsigned char *words, int32_t count);
// True when word 0 of a unit of bytes differs from the checksum of the rest.
bool CheckNRBUnit(const unsigned char *unit, int32_t bytes);

// ---- decoding reads ----------------------------------------------------------------------

// Refills the buffer (from the stream, or from the server's EXPORT stream
// when there is none) and verifies it; problems go to the error field.
void RefillNRBBuffer(ImpExpHandle *handle, FileDesc *file);
// The next version 3 block of the stream into the buffer (type and length
// words first): the bytes now in the buffer, or -1 with the error set.
int32_t fread_nrb3_block(FileDesc *file);
// The next byte, 16-bit or 32-bit little-endian value of the logical
// stream; 0 once the error field is set.
uint8_t GetNRBByteSlow(ImpExpHandle *handle, FileDesc *file);
uint32_t GetNRBWordSlow(ImpExpHandle *handle, FileDesc *file);

inline bool NRBBufferEmpty(const FileDesc *file) { return file->read_pos >= file->fill; }

// Whether the byte at the read position can be taken without a refill or a
// unit checksum to step over.
inline bool NRBReadable(const FileDesc *file, int32_t bytes)
{
    if (file->error != 0 || file->read_pos + bytes > file->fill)
        return false;
    if (file->nrb_version == 3)
        return true;
    const int32_t in_unit = file->read_pos & 8191;
    return in_unit != 0 && in_unit + bytes <= 8192;
}

inline uint8_t GetNRBByte(ImpExpHandle *handle, FileDesc *file)
{
    return NRBReadable(file, 1) ? file->buffer[file->read_pos++] : GetNRBByteSlow(handle, file);
}

inline uint16_t GetNRBShort(ImpExpHandle *handle, FileDesc *file)
{
    uint16_t low = GetNRBByte(handle, file);
    return static_cast<uint16_t>(low | GetNRBByte(handle, file) << 8);
}

inline uint32_t GetNRBWord(ImpExpHandle *handle, FileDesc *file)
{
    if (NRBReadable(file, 4)) {
        const unsigned char *p = file->buffer + file->read_pos;
        file->read_pos += 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    return GetNRBWordSlow(handle, file);
}

// Steps over blocks until one of the type and copies it (type, length and
// then its words, the checksum first) into a new IeCalloc'ed *copy. 0, the
// error field's value, or -4.
int32_t ReadNRB3HeaderBlock(ImpExpHandle *handle, FileDesc *file, int32_t type, unsigned char **copy);
// The first field of the tag in a header block (copy points at its type
// word): its data and *length, or null.
const unsigned char *FindNRBHeaderField(const unsigned char *copy, int32_t tag, int32_t *length);
// Reads the header and checks it against the layout's included columns;
// the layout takes the stream's version, CHAR and VARCHAR columns the
// descriptors' character sets. 0, -3 or -4.
int16_t ReadNRBHeader(ImpExpHandle *handle, RecordLayout *layout, FileDesc *file);
// True when the descriptor does not describe the column.
bool NRBSpecDiffers(const ConvDef *def, int32_t type, int32_t precision, int32_t scale);
// The next block of the server's EXPORT stream into the buffer: the fetch's
// status (-3 at the end).
int16_t TakeExportBuffer(ImpExpHandle *handle, FileDesc *file);
// The same, fetched into the output file's buffer instead (length: what it
// wrote); -4 without a message when the file failed (out->error()).
int16_t TakeExportBufferTo(ImpExpHandle *handle, FileDesc *file, DirectFile *out, int64_t *length);
// Turns the error field into a message (255, 245, 264; -3 at the end of
// the data; -4 for a failure already posted) and clears it; 0 when unset.
int16_t ReportNRBReadError(ImpExpHandle *handle, FileDesc *file);

// ---- the record decoder ------------------------------------------------------------------

// Decodes the next record into the value buffers, value lengths and NULL
// flags of the layout's definitions. 0, -3 when the input has no more
// records, or the status of 245, 255, 264, 916 or 918.
int16_t ReadNRBRecord(ImpExpHandle *handle, RecordLayout *layout, FileDesc *file);
