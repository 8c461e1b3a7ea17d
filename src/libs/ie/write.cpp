// NRB rows, headers and the version 1 unit writer; the version 3 to
// version 2 conversion of data sent to an older server.
#include "libs/clientutil/logsink.h"
#include "libs/ie/datafile.h"
#include "libs/ie/iecharsets.h"
#include "libs/ie/iediag.h"
#include "libs/ie/layout.h"
#include "libs/ie/nrbread.h"
#include "libs/ie/nrbwrite.h"
#include "libs/ie/tablestate.h"
#include "libs/ie/utility_numbers.h"

#include <sqlext.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A unit is 8192 bytes. In a stream's buffer the first four bytes of each unit are kept for its
// checksum, so data starts at offset 4 and again at 8196. Without a stream the buffer is one block
// with a single gap of four bytes at its front.
constexpr int32_t UNIT = 8192;
// The most bytes handed to one fwrite call by write_units_out: 81920 bytes go out as 32768, 32768
// and 16384.
constexpr int32_t WRITE_PIECE = 32768;

// The header's column count, its descriptors, the null flags and the row slots all go by this
// test. If one of them used another test, flags and slots would no longer line up with the
// descriptors.
bool is_included(const ConvDef &d) { return d.ColNo != 0 && !d.Excluded; }

// The slot of each column type; 0 for a type the format does not carry.
bool known_row_type(int16_t type)
{
    // A type accepted here needs a fitting case in WriteNRBRec, because the default branch there
    // writes eight bytes for whatever it does not name.
    switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case 15: // TIME WITH TIME ZONE
    case 16: // TIMESTAMP WITH TIME ZONE
        return true;
    default:
        return false;
    }
}

uint32_t load_word(const unsigned char *p) { return nrb_get_word(p); }

// Writes the first count bytes of the unit buffer to the stream in pieces.
void write_units_out(FileDesc *f, int32_t count)
{
    // The first failed piece sets f->error, which ends the loop, so nothing is written after a
    // gap.
    for (int32_t done = 0; done < count && !f->error;) {
        int32_t n = count - done < WRITE_PIECE ? count - done : WRITE_PIECE;
        // A short write may leave errno at zero; EIO stands in, since zero in f->error means no
        // error.
        if (fwrite(f->buffer + done, 1, static_cast<size_t>(n), f->stream) != static_cast<size_t>(n))
            f->error = errno ? errno : EIO;
        done += n;
    }
    // The flush is tried even after a failed write, but the first error is the one that is kept.
    if (fflush(f->stream) != 0 && !f->error)
        f->error = errno ? errno : EIO;
}

// The sum covers the bytes behind the four byte gap and is stored in the gap low byte first. It
// has to be set after the unit's last byte, and bytes must be at least 4.
void set_unit_checksum(unsigned char *unit, int32_t bytes)
{
    uint32_t sum = BlockChecksum(unit + 4, static_cast<size_t>(bytes - 4));
    for (int i = 0; i < 4; ++i)
        unit[i] = static_cast<unsigned char>(sum >> (8 * i));
}

// Bytes that can be stored at the fill without a unit boundary or the
// buffer's end in between.
int32_t unit_room(const FileDesc *f)
{
    if (f->stream) {
        // At a multiple of 8192 the next byte belongs to a new unit whose checksum gap is still to
        // be skipped. Zero sends the caller to StoreNRBByte, which closes the finished unit. A
        // fill of 8190 gives room for 2 bytes, a fill of 8192 for none.
        if (f->fill % UNIT == 0)
            return 0;
        return UNIT - f->fill % UNIT;
    }
    // Without a stream there are no gaps inside the buffer, so the room runs to its end.
    return f->buffer_size - f->fill;
}

// Copies whole runs and leaves the one byte at a boundary to StoreNRBByte. For a word at fill 8190
// in a larger stream buffer, two bytes are copied, the third closes the unit and lands at 8196,
// and the fourth is copied to 8197.
void unit_put_bytes(ImpExpHandle *h, FileDesc *f, const unsigned char *p, int32_t n)
{
    while (n > 0) {
        int32_t room = unit_room(f);
        if (room <= 0) {
            StoreNRBByte(h, f, *p++);
            --n;
            continue;
        }
        int32_t k = n < room ? n : room;
        memcpy(f->buffer + f->fill, p, static_cast<size_t>(k));
        f->fill += k;
        p += k;
        n -= k;
    }
}

// The writers of one row: the block buffer for version 3, the unit writer
// for version 1. Every byte is counted.
struct RowWriter {
    ImpExpHandle *h;
    FileDesc *f;
    bool v3;
    // WriteNRBRec sets this back to zero after the size word, so from then on it is the offset
    // within the record, on which padding and VARCHAR offsets depend.
    int32_t count = 0;
    // Gathers the results of the block writer. The unit writer returns nothing; its failures are
    // left in f->error and picked up by report_write_error.
    int16_t status = IMPEXP_SUCCESS;

    // One value through the block writer (v3) or the unit writer.
    template <auto put_block, auto put_unit, typename T> void put(T v)
    {
        // The size comes from the parameter type of word, shortv and byte: 4, 2 or 1. It is added
        // even when the put fails, so loops that wait for count to reach a value still end.
        count += static_cast<int32_t>(sizeof v);
        if (v3)
            status = MinResult(status, put_block(h, f, v));
        else
            put_unit(h, f, v);
    }
    void word(uint32_t v) { put<BlockBufferPutWord, PutNRBWord>(v); }
    void shortv(uint16_t v) { put<BlockBufferPutShort, PutNRBShort>(v); }
    void byte(uint8_t v) { put<BlockBufferPutByte, PutNRBChar>(v); }
    void bytes(const unsigned char *p, int32_t n)
    {
        // An empty value or an empty VARCHAR area adds nothing, and a negative length must not
        // reduce the count.
        if (n <= 0)
            return;
        count += n;
        if (v3)
            status = MinResult(status, BlockBufferPutBytes(h, f, p, n));
        else
            unit_put_bytes(h, f, p, n);
    }
    // Pads relative to the record's start, not to the buffer. With count 13 and alignment 4, three
    // fillers bring it to 16; an alignment of zero or less means no padding.
    void pad(int32_t alignment, uint8_t filler)
    {
        if (alignment > 0)
            while (count % alignment != 0)
                byte(filler);
    }
};


// Turns the error remembered in the file into a result, with message 246 for a stream. Writers
// that return nothing rely on a call to this at the end of a header or row.
int16_t report_write_error(ImpExpHandle *h, FileDesc *f)
{
    if (!f->error)
        return IMPEXP_SUCCESS;
    int err = f->error;
    // The error is cleared once taken, so the same failure is not reported again for the next row.
    f->error = 0;
    if (!f->stream)
        return IMPEXP_ERROR; // the failed send has posted its message
    return IssueMessage(h, 246, err, f->name ? f->name : "", strerror(err));
}

// A growable array of words for the version 2 conversion.
struct WordArray {
    ImpExpHandle *h;
    uint32_t *words = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    // Once set, push does nothing more, so the conversion can push freely and test for lack of
    // memory once at its end.
    bool failed = false;

    // The array belongs to this object, so the early returns of SendNRB3AsNRB2 need no cleanup; a
    // copy of the object would free it twice.
    ~WordArray() { IeFree(words); }
    void push(uint32_t w)
    {
        if (failed)
            return;
        if (count == capacity) {
            // Capacity starts at 1024 words and doubles. The limit keeps the byte size within an
            // int32_t: 268435456 words is the largest capacity reached, as the next doubling is
            // past INT32_MAX / 4.
            int64_t grown = capacity ? 2 * static_cast<int64_t>(capacity) : 1024;
            void *p = grown <= INT32_MAX / 4 ? IeRealloc(h, words, static_cast<size_t>(grown) * 4) : nullptr;
            if (!p) {
                failed = true;
                return;
            }
            words = static_cast<uint32_t *>(p);
            capacity = static_cast<int32_t>(grown);
        }
        words[count++] = w;
    }
    // Packs bytes into words low byte first and fills the last word with zeros: 01 02 03 04 05
    // becomes 0x04030201 and 0x00000005.
    void push_bytes(const unsigned char *p, int32_t n)
    {
        for (int32_t i = 0; i < n; i += 4) {
            uint32_t w = 0;
            for (int32_t k = 0; k < 4 && i + k < n; ++k)
                w |= uint32_t(p[i + k]) << (8 * k);
            push(w);
        }
    }
};

} // namespace

// ---- the unit writer ------------------------------------------------------------------------

int16_t InitNRBWriter(ImpExpHandle *handle, FileDesc *file, int32_t unit_buffer_size)
{
    // This buffer gathers the VARCHAR data of a row until the fixed slots are written. One that
    // exists is kept, as WriteNRBRec may have made it larger.
    if (!file->var_buffer) {
        file->var_buffer = static_cast<unsigned char *>(IeCalloc(handle, UNIT));
        if (!file->var_buffer)
            return IMPEXP_ERROR;
        file->var_capacity = UNIT;
    }
    // With a size of zero or less the unit buffer is left as it is and just the fill is reset.
    if (unit_buffer_size > 0) {
        // Units never straddle the end of a buffer written to a file, and
        // huge blocks hold whole words.
        int32_t size = file->stream ? unit_buffer_size / UNIT * UNIT : unit_buffer_size / 4 * 4;
        // With a stream 20000 has been rounded down to 16384, without one 10001 to 10000. Anything
        // below one unit is raised to 8192.
        if (size < UNIT)
            size = UNIT;
        // The new buffer is obtained before the old one is freed, so a failure leaves the file
        // with the buffer and size it had.
        unsigned char *buffer = static_cast<unsigned char *>(IeCalloc(handle, static_cast<size_t>(size)));
        if (!buffer)
            return IMPEXP_ERROR;
        IeFree(file->buffer);
        file->buffer = buffer;
        file->buffer_size = size;
    }
    // Leaves the gap for the first checksum. StoreNRBByte also needs a fill above zero, since at a
    // multiple of 8192 it reaches back one whole unit.
    file->fill = 4;
    return IMPEXP_SUCCESS;
}

// Stores one byte and does the work due at a boundary first: sealing a unit, writing out a full
// stream buffer, or sending a full block. The work waits for the next byte, so a buffer that is
// exactly full stays until more data or FlushNRBData comes.
void StoreNRBByte(ImpExpHandle *handle, FileDesc *file, uint8_t byte)
{
    if (file->stream) {
        if (file->fill % UNIT == 0) {
            // The fill stands just past the finished unit, so the unit starts 8192 bytes before
            // it.
            set_unit_checksum(file->buffer + file->fill - UNIT, UNIT);
            if (file->fill >= file->buffer_size) {
                write_units_out(file, file->fill);
                file->fill = 4;
            } else {
                // The buffer holds further units: skip the checksum gap of the next one, for
                // example from 8192 to 8196.
                file->fill += 4;
            }
        }
    } else if (file->fill >= file->buffer_size) {
        // The last argument is the number of units begun: a fill of 8192 gives 1, a fill of 8193
        // gives 2.
        if (ImportHugeNRBBlock(handle, file, file->fill, (file->fill - 1) / UNIT + 1) != IMPEXP_SUCCESS)
            file->error = NRB_ERR_SEND_FAILED;
        // The fill goes back even after a failed send, as the byte below needs a place; the
        // failure stays in file->error.
        file->fill = 4;
    }
    file->buffer[file->fill++] = byte;
}

void PutNRBChar(ImpExpHandle *handle, FileDesc *file, uint8_t value)
{
    // The quick path for a byte that crosses no boundary; otherwise StoreNRBByte does the boundary
    // work and stores it.
    if (unit_room(file) >= 1)
        file->buffer[file->fill++] = value;
    else
        StoreNRBByte(handle, file, value);
}

void PutNRBShort(ImpExpHandle *handle, FileDesc *file, uint16_t value)
{
    // The bytes are split by shifts, low byte first, so the result does not depend on the machine,
    // and the value may lie across two units.
    const unsigned char bytes[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
    unit_put_bytes(handle, file, bytes, 2);
}

void PutNRBWord(ImpExpHandle *handle, FileDesc *file, uint32_t value)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    unit_put_bytes(handle, file, bytes, 4);
}

// Writes or sends what is left in the unit buffer. It must follow the last row, since full buffers
// go out by themselves but a partly filled one does not.
int16_t FlushNRBData(ImpExpHandle *handle, FileDesc *file)
{
    if (handle->trace & TRACE_NRB_WRITE)
    {
        char address[32];
        snprintf(address, sizeof address, "%p", static_cast<void *>(file));
        TraceMsg(">FlushNRBData, filedesc: %s\n", address);
    }
    // A fill of 4 is just the checksum gap, so there is no data to write and no empty unit is
    // produced.
    if (file->fill <= 4 || !file->buffer)
        return IMPEXP_SUCCESS;
    int16_t status = IMPEXP_SUCCESS;
    if (file->stream) {
        // The last unit may be short but ends on a word. A fill of 8197 gives an end of 8200, and
        // the three bytes between are cleared because they count in the checksum.
        int32_t end = (file->fill + 3) / 4 * 4;
        memset(file->buffer + file->fill, 0, static_cast<size_t>(end - file->fill));
        // The last unit begun is the one without a checksum; StoreNRBByte has sealed those before
        // it. Subtracting 1 keeps a fill of exactly 8192 in the first unit.
        int32_t start = (file->fill - 1) / UNIT * UNIT;
        set_unit_checksum(file->buffer + start, end - start);
        WriteFileDescBytes(file->buffer, end, file);
        if (file->error)
            status = IMPEXP_ERROR;
    } else {
        status = ImportHugeNRBBlock(handle, file, file->fill, (file->fill - 1) / UNIT + 1);
        if (status != IMPEXP_SUCCESS)
            file->error = NRB_ERR_SEND_FAILED;
    }
    // The data is dropped even when writing failed, so a second flush does not put it out again.
    file->fill = 4;
    return status;
}

// Writes and flushes, and returns zero or the error number that is also left in file->error.
int32_t WriteFileDescBytes(const void *bytes, int32_t count, FileDesc *file)
{
    // Cleared so that a failure which sets no errno is reported as EIO and not as some older
    // error.
    errno = 0;
    if (count > 0 && fwrite(bytes, 1, static_cast<size_t>(count), file->stream) != static_cast<size_t>(count) &&
        ferror(file->stream))
        file->error = errno ? errno : EIO;
    // An error left from an earlier write also ends here, before the flush.
    if (file->error)
        return file->error;
    if (fflush(file->stream) != 0)
        file->error = errno ? errno : EIO;
    return file->error;
}

// ---- headers and rows ------------------------------------------------------------------------

int16_t WriteNRBHeader(ImpExpHandle *handle, const RecordLayout *layout, FileDesc *file)
{
    const bool trace = (handle->trace & TRACE_NRB_WRITE) != 0;
    if (trace)
        TraceMsg(">WriteNRBHeader\n");
    int16_t status = IMPEXP_SUCCESS;
    const bool v3 = layout->nrb_version > 2;
    if (file->stream && file->named_file) {
        // A file opened for appending reports position 0 until it is
        // written to, so its size is looked at as well. A file written past
        // the page cache has no descriptor of its own; it was made empty.
        struct stat st;
        off_t at = ftello(file->stream);
        const int fd = fileno(file->stream);
        // A size that cannot be read counts as not empty, so the header is refused with message
        // 252 and not put behind existing data.
        if (at != 0 || (fd >= 0 && (fstat(fd, &st) != 0 || st.st_size != 0)))
            status = IssueMessage(handle, 252);
    }
    if (status == IMPEXP_SUCCESS && v3) {
        status = nrb3_write_header(handle, layout, file);
    } else if (status == IMPEXP_SUCCESS) {
        int32_t n = 0;
        for (int32_t i = 0; i < layout->def_count; ++i)
            n += is_included(layout->defs[i]) ? 1 : 0;
        // Describe every column before anything is written.
        for (int32_t i = 0; i < layout->def_count && status == IMPEXP_SUCCESS; ++i) {
            // The results of this first pass are thrown away; it is the status that matters. A
            // column that cannot be described thus stops the header before its first word.
            int32_t t, p, s, c;
            if (is_included(layout->defs[i]))
                status = NrbColumnDescriptor(handle, &layout->defs[i], &t, &p, &s, &c);
        }
        if (status == IMPEXP_SUCCESS) {
            // The leading word differs between a file and a block that is sent.
            PutNRBWord(handle, file, file->stream ? 1u : 0xC0000001u);
            // The bytes that follow this word: a zero word, a length word, 16 for each of the n
            // columns and a closing zero word. Three columns give 60.
            PutNRBWord(handle, file, static_cast<uint32_t>(16 * n + 12));
            PutNRBWord(handle, file, 0);
            // The descriptors and the closing zero word, 52 bytes for three columns. The zero
            // before it is the length of the create text, which is empty here.
            PutNRBWord(handle, file, static_cast<uint32_t>(16 * n + 4));
            for (int32_t i = 0; i < layout->def_count; ++i) {
                if (!is_included(layout->defs[i]))
                    continue;
                int32_t t, p, s, c;
                // The status can be left out because the same call succeeded for this column in
                // the pass above.
                NrbColumnDescriptor(handle, &layout->defs[i], &t, &p, &s, &c);
                PutNRBWord(handle, file, static_cast<uint32_t>(t));
                PutNRBWord(handle, file, static_cast<uint32_t>(p));
                PutNRBWord(handle, file, static_cast<uint32_t>(s));
                // The fourth word stays zero; the character set in c is stored by the version 3
                // header alone.
                PutNRBWord(handle, file, 0);
            }
            PutNRBWord(handle, file, 0);
        }
    }
    // The put calls above return nothing, so a failed write or send shows up here.
    status = MinResult(status, report_write_error(handle, file));
    if (trace)
        TraceMsg("<WriteNRBHeader, result=%d\n", status);
    return status;
}

int16_t WriteNRBImportHeader(ImpExpHandle *handle, FileDesc *file, const char *charset, bool naive)
{
    // This goes through the block writer whatever the layout, and is flushed when its block
    // closes. No block may be open at this point.
    int16_t status = nrb3_write_import_header(handle, file, charset, 0, naive, "", "");
    return MinResult(status, report_write_error(handle, file));
}

// Writes one row as a size word, null flags, fixed slots in column order, the VARCHAR data and
// blanks up to a word. fixed_end is the offset, counted after the size word, at which the fixed
// part ends; the caller must have worked it out from the same layout.
int16_t WriteNRBRec(ImpExpHandle *handle, const RecordLayout *layout, FileDesc *file,
                    const ImportConvSettings *settings, int32_t fixed_end)
{
    const bool trace = (handle->trace & TRACE_NRB_WRITE) != 0;
    const bool v3 = layout->nrb_version > 2;
    // InitNRBWriter has to run before the first row, for version 3 too, because it supplies this
    // buffer.
    if (!file->var_buffer)
        return IssueMessage(handle, 917);
    // A column the format cannot carry would shift every later slot of the
    // file: the row is refused before anything of it is written.
    for (int32_t i = 0; i < layout->def_count; ++i) {
        const ConvDef &d = layout->defs[i];
        if (is_included(d) && !known_row_type(d.ColType)) {
            IssueMessage(handle, 906, d.ColType, d.Name);
            return IMPEXP_ERROR;
        }
    }
    const int32_t var_size = VarcharDataSize(layout);
    // Rounded up to a word in 64 bits, so that the sum cannot overflow: a fixed part of 21 and 10
    // bytes of data give 32.
    const int64_t size = (static_cast<int64_t>(fixed_end) + var_size + 3) / 4 * 4;
    int64_t limit = NRB_MAX_RECORD_LENGTH;
    // A setting can lower the limit but not raise it.
    if (settings && settings->MaxRecordLength > 0 && settings->MaxRecordLength < limit)
        limit = settings->MaxRecordLength;
    if (size > limit)
        return IssueMessage(handle, 393, size);
    const int32_t record_size = static_cast<int32_t>(size);
    // Doubles until the data fits: from 8192, a need of 20000 leads to 32768. The copies in the
    // VARCHAR case do no check of their own and depend on this size covering their sum.
    if (var_size > file->var_capacity) {
        int64_t grown = file->var_capacity > 0 ? file->var_capacity : UNIT;
        while (grown < var_size)
            grown *= 2;
        void *p = IeRealloc(handle, file->var_buffer, static_cast<size_t>(grown));
        if (!p)
            return IMPEXP_ERROR;
        file->var_buffer = static_cast<unsigned char *>(p);
        file->var_capacity = static_cast<int32_t>(grown);
    }
    int16_t status = IMPEXP_SUCCESS;
    if (v3) {
        // Must come before the size word. It opens a record block if none is open, and closes a
        // block of another type first.
        status = nrb3_ensure_record_block(handle, file);
        if (status != IMPEXP_SUCCESS)
            return status;
    }
    RowWriter w{handle, file, v3};
    w.word(static_cast<uint32_t>(record_size));
    if (trace)
        TraceMsg(">WriteNRBRec, Record size %ld, FixedEnd %ld, VarSize %ld\n", record_size, fixed_end, var_size);
    // The size word is not part of the record size, so offsets count from here.
    w.count = 0;

    // Null flags, one word per started group of 32 included columns.
    uint32_t flags = 0;
    int32_t n = 0;
    for (int32_t i = 0; i < layout->def_count; ++i) {
        const ConvDef &d = layout->defs[i];
        if (!is_included(d))
            continue;
        // A full word is written just before the column that needs the next one, and the last word
        // after the loop. So 32 columns take one word and 33 take two, and a row without columns
        // still has one.
        if (n > 0 && n % 32 == 0) {
            w.word(flags);
            flags = 0;
        }
        // The bit is the column's place among the included ones: the 34th sets bit 1 of the second
        // word.
        if (d.SetNull)
            flags |= 1u << (n % 32);
        ++n;
    }
    w.word(flags);

    int32_t collected = 0;
    for (int32_t i = 0; i < layout->def_count; ++i) {
        const ConvDef &d = layout->defs[i];
        if (!is_included(d))
            continue;
        // Apart from VARCHAR, a null column's slot is filled from ColData like any other, to keep
        // later slots in place. ColData must therefore be readable for null columns too.
        const unsigned char *v = d.ColData;
        switch (d.ColType) {
        case SQL_CHAR: {
            int32_t width = ConvDefCharWidth(&d);
            if (width <= 0) {
                log_assertion_failed(__FILE__, __LINE__, "char_width > 0");
            }
            // ColPrec counts characters and width is the bytes for one of them, so precision 10
            // and width 3 take 30 bytes. The value must already be filled to that length.
            w.bytes(v, d.ColPrec * width);
            w.pad(d.Alignment, ' ');
            break;
        }
        case SQL_VARCHAR: {
            const int32_t slot = w.count;
            // A null adds no data, but still gets an offset and a length of zero.
            const int32_t length = d.SetNull ? 0 : d.ConvLen;
            // Version 3 stores the distance from the slot itself, the older versions a sum that
            // does not depend on the slot. With fixed_end 40, slot 8 and 5 bytes collected, that
            // is 37 against 69.
            w.word(static_cast<uint32_t>(v3 ? fixed_end + collected - slot : fixed_end + collected + 24));
            w.word(static_cast<uint32_t>(length));
            if (length > 0) {
                memcpy(file->var_buffer + collected, v, static_cast<size_t>(length));
                collected += length;
            }
            break;
        }
        case SQL_NUMERIC:
        case SQL_DECIMAL:
            // Up to nine digits fit a 32 bit integer; larger precisions take eight bytes, low word
            // first.
            if (d.ColPrec <= 9) {
                w.word(LoadValue<uint32_t>(v));
            } else {
                uint64_t x = LoadValue<uint64_t>(v);
                w.word(static_cast<uint32_t>(x));
                w.word(static_cast<uint32_t>(x >> 32));
            }
            break;
        case SQL_INTEGER:
        case SQL_REAL:
        case SQL_DATE:
        case SQL_TIME:
        case 15:
            // The four bytes are carried as a bit pattern, so a REAL is not converted to an
            // integer value.
            w.word(LoadValue<uint32_t>(v));
            break;
        case SQL_SMALLINT:
            w.shortv(LoadValue<uint16_t>(v));
            w.pad(d.Alignment, 0);
            break;
        case SQL_TINYINT:
            w.byte(v[0]);
            w.pad(d.Alignment, 0);
            break;
        default: { // FLOAT, DOUBLE, TIMESTAMP, TIMESTAMP WITH TIME ZONE, BIGINT
            uint64_t x = LoadValue<uint64_t>(v);
            w.word(static_cast<uint32_t>(x));
            w.word(static_cast<uint32_t>(x >> 32));
            break;
        }
        }
    }
    // The offsets in the VARCHAR slots are right only if count equals fixed_end at this point.
    w.bytes(file->var_buffer, collected);
    while (w.count < record_size)
        w.byte(' ');
    status = MinResult(status, w.status);
    // A row is counted once all its bytes are stored. This comes after the blanks because it may
    // close the block and write it out.
    if (v3 && w.status == IMPEXP_SUCCESS)
        status = MinResult(status, nrb3_count_record(handle, file));
    status = MinResult(status, report_write_error(handle, file));
    // Catches slots that took more room than fixed_end allowed for. It can be seen only after the
    // bytes are stored, so it makes the call fail but takes nothing back.
    if (w.count > record_size)
        status = MinResult(status, IssueMessage(handle, 915, record_size, w.count));
    if (status == IMPEXP_SUCCESS)
        ++file->record_count;
    if (trace)
        TraceMsg("<WriteNRBRec, result %d\n", status);
    return status;
}

// ---- data for older servers ---------------------------------------------------------------------

int16_t SendNRBBuffer(ImpExpHandle *handle, FileDesc *file, unsigned char *data, int32_t count)
{
    // The length is passed by address, so it lives in the file and not in a local variable.
    file->param_length = count;
    ++file->sends;
    // Without a send context the counters are passed as null pointers.
    NrbSendContext *s = file->send;
    return DoDirectImportChunk(handle, data, count, &file->param_length, s ? &s->rows : nullptr,
                               s ? &s->byte_progress : nullptr, s ? &s->total_records : nullptr,
                               s ? &s->rejected : nullptr);
}

// Walks the version 3 blocks in file->buffer, gathers version 2 words in a separate array, then
// copies them over the same buffer and sends it. The array is needed because the input is still
// being read while output is produced. The version 3 data is gone afterwards.
int16_t SendNRB3AsNRB2(ImpExpHandle *handle, FileDesc *file, int32_t count)
{
    const unsigned char *in = file->buffer;
    WordArray out{handle};
    // Holds the place of the sum, which is known only when all other words are there.
    out.push(0); // the checksum
    int32_t pos = 0;
    auto refuse = [&](int16_t status) { return MinResult(status, IMPEXP_ERROR); };
    // The magic and version words are optional, since blocks sent after the first carry none;
    // reading then starts at offset 0.
    if (count >= 8 && load_word(in) == NRB_MAGIC) {
        // The direct load marks the version word itself; the marks are no
        // other version.
        uint32_t version = load_word(in + 4) & NRB_VERSION_MASK;
        if (version != 3)
            return refuse(IssueMessage(handle, 927, static_cast<int32_t>(load_word(in + 4))));
        pos = 8;
    }
    while (pos + 12 <= count) {
        const uint32_t type = load_word(in + pos);
        const uint32_t length = load_word(in + pos + 4);
        // The length counts from the checksum word and leaves out padding, so it is rounded up
        // here. A block at 8 with length 25 ends at 8 + 8 + 28 = 44. The 64 bit sum keeps a huge
        // length from wrapping.
        const int64_t next = pos + 8 + ((static_cast<int64_t>(length) + 3) & ~int64_t(3));
        // At least the checksum word must be there, and the padded block must lie within count.
        if (length < 4 || next > count)
            return refuse(IssueMessage(handle, 924));
        const unsigned char *data = in + pos + 12;
        const int32_t data_length = static_cast<int32_t>(length) - 4;
        if (type == NRB_HEADER_BLOCK) {
            int32_t create_length = 0, spec_length = 0;
            const unsigned char *create = FindNRBHeaderField(in + pos, 1, &create_length);
            const unsigned char *specs = FindNRBHeaderField(in + pos, 2, &spec_length);
            if (!specs)
                return refuse(IssueMessage(handle, 395));
            if (!create)
                create_length = 0;
            // The descriptors, each 4 + its length padded to a word.
            const int32_t padded_create = (create_length + 3) / 4 * 4;
            int32_t n = 0;
            // This first pass counts and checks the descriptors before anything of the header is
            // pushed. A length below 16 or past the field's end stops the count there.
            for (int32_t p = 0; p + 20 <= spec_length;) {
                uint32_t dl = load_word(specs + p);
                if (dl < 16 || p + 4 + static_cast<int64_t>(dl) > spec_length)
                    break;
                uint32_t set = load_word(specs + p + 16);
                ++n;
                // Columns of type 5 with one of these character sets are refused; n is the
                // column's place, starting at 1.
                if (load_word(specs + p + 4) == 5 && (set == 1021 || set == 1022 || set == 1023 || set == 1031))
                    return refuse(IssueMessage(handle, 396, n, static_cast<int32_t>(set)));
                p += 4 + static_cast<int32_t>((dl + 3) & ~3u);
            }
            out.push(2);
            // Two length words, the padded text, the descriptors and the closing zero. A text of
            // 10 bytes and two columns give 4 + 12 + 4 + 32 + 4 = 56.
            out.push(static_cast<uint32_t>(4 + padded_create + 4 + 16 * n + 4));
            out.push(static_cast<uint32_t>(create_length));
            out.push_bytes(create, create_length);
            out.push(static_cast<uint32_t>(16 * n + 4));
            // Runs over the n descriptors counted above, so it needs no bounds checks of its own.
            for (int32_t p = 0, k = 0; k < n; ++k) {
                uint32_t dl = load_word(specs + p);
                out.push(load_word(specs + p + 4));
                out.push(load_word(specs + p + 8));
                out.push(load_word(specs + p + 12));
                // The character set of the version 3 descriptor is dropped and zero stored in its
                // place.
                out.push(0);
                p += 4 + static_cast<int32_t>((dl + 3) & ~3u);
            }
            out.push(0);
        } else if (type == NRB_RECORD_BLOCK) {
            // Skips the record count that opens a version 3 record block, so the records of
            // successive blocks follow one another directly.
            if (data_length > 4)
                out.push_bytes(data + 4, data_length - 4);
        } else {
            return refuse(IssueMessage(handle, 397, static_cast<int32_t>(type)));
        }
        pos = static_cast<int32_t>(next);
    }
    // Lack of memory in some earlier push is noticed here, before an incomplete result could be
    // sent.
    if (out.failed)
        return IMPEXP_ERROR;
    uint32_t sum = 0;
    // The checksum is the exclusive or of all words after the first.
    for (int32_t i = 1; i < out.count; ++i)
        sum ^= out.words[i];
    out.words[0] = sum;
    const int64_t bytes = static_cast<int64_t>(out.count) * 4;
    // The result goes back into the unit buffer, so it must fit its size.
    if (bytes > file->buffer_size)
        return refuse(IssueMessage(handle, 924));
    for (int32_t i = 0; i < out.count; ++i)
        for (int k = 0; k < 4; ++k)
            file->buffer[4 * i + k] = static_cast<unsigned char>(out.words[i] >> (8 * k));
    return SendNRBBuffer(handle, file, file->buffer, static_cast<int32_t>(bytes));
}
