// The NRB record decoder: one record of a local NRB file or of the server's
// export stream into the value buffers of the layout's definitions.
#include "libs/ie/iecharsets.h"
#include "libs/ie/iemessages.h"
#include "libs/ie/nrbread.h"
#include "libs/ie/nrbwrite.h"

#include <sqlext.h>

#include <cstring>

namespace {

bool is_included(const ConvDef &d) { return d.ColNo != 0 && !d.Excluded; }

// Character data stands last byte first: n bytes are read into the buffer
// from its end down, then terminated.
void read_reversed(ImpExpHandle *h, FileDesc *f, unsigned char *out, int32_t n)
{
    out[n] = 0;
    if (f->nrb_version == 3 && NRBReadable(f, n)) {
        const unsigned char *in = f->buffer + f->read_pos;
        for (int32_t k = 0; k < n; ++k)
            out[n - 1 - k] = in[k];
        f->read_pos += n;
        return;
    }
    for (int32_t k = n - 1; k >= 0; --k)
        out[k] = GetNRBByte(h, f);
}

// The room of a character value buffer (see the layout's sizes), less the
// terminator.
int32_t character_room(const ConvDef &d) { return d.ColPrec > 0 ? d.ColPrec * 4 : 0; }

} // namespace

int16_t ReadNRBRecord(ImpExpHandle *handle, RecordLayout *layout, FileDesc *file)
{
    const bool trace = (handle->trace & TRACE_NRB_READ) != 0;
    int16_t status = IMPEXP_SUCCESS;
    int64_t length = 0, pos = 0;

    // At a block boundary: step over blocks that hold no records (and over
    // record blocks that hold none) to the next record.
    while (file->nrb_version == 3 && !file->error && NRBBufferEmpty(file)) {
        const uint32_t type = GetNRBWord(handle, file);
        const uint32_t block_length = GetNRBWord(handle, file);
        if (file->error)
            break;
        if (type != NRB_RECORD_BLOCK) {
            for (uint32_t i = 0; i < (block_length + 3) / 4 && !file->error; ++i)
                GetNRBWord(handle, file);
            continue;
        }
        GetNRBWord(handle, file); // the checksum, verified on arrival
        GetNRBWord(handle, file); // the record count: the block's end is what counts
    }
    if (!file->error) {
        length = (static_cast<int64_t>(GetNRBWord(handle, file)) + 3) & ~int64_t(3);
        if (!file->error) {
            file->in_record = 1;
            ++file->record_count;
        }
    }
    if (trace)
        TraceMsg(">ReadNRBRecord %ld, nNext %lx, nBytes %lx, length is %lx\n", file->record_count, file->read_pos,
                 file->fill, length);
    if (!file->error && length > NRB_MAX_RECORD_LENGTH) {
        // A longer record is no record of this format: the data is damaged.
        status = IssueMessage(handle, 916, static_cast<uint64_t>(length), static_cast<uint64_t>(pos));
    }

    // Null flags, one word per started group of 32 columns.
    ConvDef *pending = nullptr;
    ConvDef **tail = &pending;
    if (status == IMPEXP_SUCCESS) {
        uint32_t flags = 0;
        int32_t i = 0;
        for (int32_t k = 0; k < layout->def_count && !file->error; ++k) {
            ConvDef &d = layout->defs[k];
            if (!is_included(d))
                continue;
            d.NextPending = nullptr;
            d.ConvLen = 0;
            if (i % 32 == 0) {
                flags = GetNRBWord(handle, file);
                pos += 4;
            }
            d.SetNull = static_cast<uint8_t>(flags & 1);
            flags >>= 1;
            ++i;
        }
    }

    // The fixed slots.
    auto pad = [&](const ConvDef &d) {
        if (d.Alignment > 0)
            while (pos % d.Alignment != 0 && !file->error) {
                GetNRBByte(handle, file);
                ++pos;
            }
    };
    for (int32_t k = 0; k < layout->def_count && status == IMPEXP_SUCCESS && !file->error; ++k) {
        ConvDef &d = layout->defs[k];
        if (!is_included(d))
            continue;
        unsigned char *v = d.ColData;
        switch (d.ColType) {
        case SQL_CHAR: {
            int32_t n = d.ColPrec * ConvDefCharWidth(&d);
            if (n < 0 || n > character_room(d))
                n = 0;
            read_reversed(handle, file, v, n);
            pos += n;
            pad(d);
            break;
        }
        case SQL_SMALLINT: {
            int16_t x = static_cast<int16_t>(GetNRBShort(handle, file));
            memcpy(v, &x, 2);
            pos += 2;
            pad(d);
            break;
        }
        case SQL_TINYINT:
            v[0] = GetNRBByte(handle, file);
            pos += 1;
            pad(d);
            break;
        case SQL_NUMERIC:
        case SQL_DECIMAL:
            if (d.ColPrec <= 9) {
                uint32_t x = GetNRBWord(handle, file);
                memcpy(v, &x, 4);
                pos += 4;
                break;
            }
            [[fallthrough]];
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_TIMESTAMP:
        case 16: // TIMESTAMP WITH TIME ZONE
        case SQL_BIGINT: {
            uint64_t low = GetNRBWord(handle, file);
            uint64_t x = low | uint64_t(GetNRBWord(handle, file)) << 32;
            memcpy(v, &x, 8);
            pos += 8;
            break;
        }
        case SQL_INTEGER:
        case SQL_DATE:
        case SQL_REAL:
        case SQL_TIME:
        case 15: { // TIME WITH TIME ZONE
            uint32_t x = GetNRBWord(handle, file);
            memcpy(v, &x, 4);
            pos += 4;
            break;
        }
        case SQL_VARCHAR: {
            const int64_t slot = pos;
            const int64_t offset = GetNRBWord(handle, file);
            const uint32_t bytes = GetNRBWord(handle, file);
            pos += 8;
            d.VarOffset = static_cast<int32_t>(layout->nrb_version == 1 ? offset - 24 : offset + slot);
            d.ConvLen = static_cast<int32_t>(bytes);
            v[0] = 0;
            if (d.SetNull || bytes == 0) {
                d.VarOffset = 0;
                d.ConvLen = 0;
            } else if (bytes > static_cast<uint32_t>(character_room(d))) {
                // More than the column holds: the record is damaged.
                status = IssueMessage(handle, 916, static_cast<uint64_t>(length),
                                      static_cast<uint64_t>(offset + slot + bytes));
            } else {
                *tail = &d;
                tail = &d.NextPending;
            }
            break;
        }
        default:
            if (handle->trace)
                TraceMsg("WARNING: Unknown data type %d\n", d.ColType);
            break;
        }
    }

    // The VARCHAR values, each where its slot says, in the order of the slots.
    while (status == IMPEXP_SUCCESS && !file->error) {
        if (!pending) {
            while (pos < length && !file->error) {
                GetNRBByte(handle, file);
                ++pos;
            }
            break;
        }
        bool took = false;
        ConvDef **link = &pending;
        while (*link && !file->error) {
            ConvDef *d = *link;
            if (d->VarOffset != pos) {
                link = &d->NextPending;
                continue;
            }
            read_reversed(handle, file, d->ColData, d->ConvLen);
            pos += d->ConvLen;
            *link = d->NextPending;
            d->NextPending = nullptr;
            took = true;
        }
        if (!took && pending && !file->error) {
            status = IssueMessage(handle, 918, pending->ColNo, pending->Name, pending->VarOffset, pos);
            break;
        }
    }

    if (file->error)
        status = ReportNRBReadError(handle, file);
    else if (status == IMPEXP_SUCCESS && pos > length)
        status = IssueMessage(handle, 916, static_cast<uint64_t>(length), static_cast<uint64_t>(pos));
    file->in_record = 0;
    if (trace)
        TraceMsg("<ReadNRBRecord %d\n", status);
    return status;
}
