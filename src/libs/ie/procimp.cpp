// Import processing: one step of an import on an open handle, by kind.
#include "libs/clientutil/logsink.h"
#include "libs/ie/checkpoint.h"
#include "libs/ie/datafile.h"
#include "libs/ie/iecharsetconv.h"
#include "libs/ie/iecharsets.h"
#include "libs/ie/iediag.h"
#include "libs/ie/iemessages.h"
#include "libs/ie/iequoting.h"
#include "libs/ie/layout.h"
#include "libs/ie/nrbread.h"
#include "libs/ie/nrbwrite.h"
#include "libs/ie/rejects.h"
#include "libs/ie/session.h"
#include "libs/ie/textreader.h"
#include "libs/ie/textrecords.h"
#include "libs/ie/fieldconv.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Ends the NRB stream sent so far; a write error noted on the descriptor
// becomes -4.
int16_t flush_sent(ImpExpHandle *h, RecordLayout *layout, FileDesc *nrb)
{
    int16_t status = layout->nrb_version > 2 ? nrb3_finish(h, nrb) : FlushNRBData(h, nrb);
    if (nrb->error) {
        nrb->error = 0;
        return IMPEXP_ERROR;
    }
    return status;
}

bool checkpoints_in_force(const ConvImportState &c)
{
    return c.checkpoint_freq != -1 || c.checkpoint_period != -1;
}

void copy_rejected(ConvImportState &c)
{
    if (c.rejected_file && c.reader)
        iecharsetconv_record_write(c.reader->stream, c.rejected_file);
}

// Records the server refused since refused_before were counted: they are
// not loaded, and they count against the error limit as the records the
// conversion rejects do. status, or that of message 400 at the limit.
int16_t count_refused(ImpExpHandle *h, int64_t refused_before, int64_t error_limit, int64_t *loaded, int16_t status)
{
    const int64_t refused = h->error_records - refused_before;
    if (refused <= 0)
        return status;
    *loaded -= refused;
    if (status >= IMPEXP_WARNING && h->error_records >= error_limit)
        return IssueMessage(h, 400, static_cast<long>(error_limit));
    return status;
}

// Sends what is left of the stream; the server's answers to it are in
// the log's hands then.
int16_t send_rest(ImpExpHandle *h, int64_t error_limit, int64_t *loaded)
{
    ConvImportState &c = h->conv;
    const int64_t refused_before = h->error_records;
    int16_t status = flush_sent(h, c.layout, &c.nrb);
    SentLogSent(h, true);
    return count_refused(h, refused_before, error_limit, loaded, status);
}

int16_t conv_load_step(ImpExpHandle *h, int32_t n, int64_t *records)
{
    ConvImportState &c = h->conv;
    RecordLayout *layout = c.layout;
    h->state = HANDLE_RUNNING;
    BindReaderFields(c.reader, layout, &c.settings);
    if (!h->last_checkpoint_time)
        h->last_checkpoint_time = static_cast<int64_t>(time(nullptr));
    const int64_t error_limit = c.error_limit > 0 ? c.error_limit : 1;
    TextRecordCounts counts = {};
    int64_t processed = 0, loaded = 0;
    int16_t status = IMPEXP_SUCCESS;
    while (processed < n && (c.record_limit == -1 || c.reader->record_count < c.record_limit) &&
           (status == IMPEXP_SUCCESS || status == 1)) {
        int16_t result = ReadTextRecord(h, layout->file_type, layout, c.reader, &c.settings, &counts);
        if (result != IMPEXP_NO_MORE_DATA && result != IMPEXP_ERROR && result != 1 && result > IMPEXP_ERROR)
            ++processed;
        if (result == IMPEXP_SUCCESS) {
            const int64_t refused_before = h->error_records;
            const int32_t sends = c.nrb.sends;
            SentLogAdd(h);
            result = WriteNRBRec(h, layout, &c.nrb, &c.settings, h->row_size);
            if (result == IMPEXP_SUCCESS)
                ++loaded;
            else
                SentLogDropLast(h);
            if (c.nrb.sends != sends)
                SentLogSent(h, false);
            result = count_refused(h, refused_before, error_limit, &loaded, result);
        }
        if (result == IMPEXP_WARNING) {
            ++h->error_records;
            copy_rejected(c);
            if (h->error_records >= error_limit)
                result = IssueMessage(h, 400, static_cast<long>(error_limit));
            else
                result = IMPEXP_SUCCESS;
        }
        status = MinResult(status, result);
        if ((status == IMPEXP_SUCCESS || status == 1) && checkpoints_in_force(c)) {
            const int64_t now = static_cast<int64_t>(time(nullptr));
            const int64_t count = c.reader->record_count;
            bool due = false;
            if (status == IMPEXP_SUCCESS && c.checkpoint_freq > 0 && count % c.checkpoint_freq == 0)
                due = true;
            else if (c.checkpoint_period != -1 && now - h->last_checkpoint_time >= c.checkpoint_period)
                due = true;
            if (due && count > h->checkpoint_records) {
                int16_t s = send_rest(h, error_limit, &loaded);
                if (s < IMPEXP_WARNING) {
                    status = IMPEXP_ERROR;
                } else {
                    if (c.checkpoint_name)
                        s = TakeCheckpoint(h, count, TextReaderByteOffset(c.reader));
                    else
                        s = DoCommit(h);
                    if (s != IMPEXP_ERROR) {
                        s = MinResult(s, WriteNRBHeader(h, layout, &c.nrb));
                        SentLogRestart(h);
                        h->checkpoint_records = count;
                    }
                    if (s < IMPEXP_WARNING)
                        status = s;
                    if (status == 1)
                        status = IMPEXP_SUCCESS;
                }
            }
            if (due)
                h->last_checkpoint_time = now;
        }
    }
    if (c.record_limit == 0 ||
        (c.record_limit != -1 && c.reader->record_count >= c.record_limit && status == IMPEXP_SUCCESS))
        status = IMPEXP_NO_MORE_DATA;
    // The last data goes before the end is settled: the server may refuse
    // records in it up to the error limit.
    bool sent_all = false;
    if (status == IMPEXP_NO_MORE_DATA) {
        int16_t s = send_rest(h, error_limit, &loaded);
        if (s < IMPEXP_WARNING)
            status = IMPEXP_ERROR;
        sent_all = true;
    }
    if (status != IMPEXP_SUCCESS && status != IMPEXP_NO_MORE_DATA && status != 1) {
        log_printf(LOG_ERROR, "Starting rollback of imported rows after error\n");
        int16_t r = DoRollback(h);
        if (r != IMPEXP_SUCCESS)
            log_printf(LOG_ERROR, "rollback failed with error %d after original Result %d\n", r, status);
        status = MinResult(status, r);
        loaded = 0;
    }
    if (status == IMPEXP_NO_MORE_DATA) {
        int16_t s;
        if (checkpoints_in_force(c) && c.checkpoint_name)
            s = FinishCheckpoint(h, c.job_name, c.schema_prefix, c.checkpoint_name);
        else
            s = DoCommit(h);
        status = MinResult(status, s);
    }
    if (sent_all)
        h->state = HANDLE_EXHAUSTED;
    h->step_extra_fields = counts.extra_fields;
    h->step_lacking_fields = counts.lacking_fields;
    h->step_blank_lines = counts.blank_lines;
    h->step_continued_lines = counts.continued_lines;
    h->step_loaded = loaded;
    *records = processed;
    return status;
}

int16_t nrb_load_step(ImpExpHandle *h, int32_t n, int64_t *bytes, int64_t *records)
{
    LoadState &l = h->load;
    h->state = HANDLE_RUNNING;
    const int64_t error_limit = ImportErrorLimit(h);
    int16_t status = IMPEXP_SUCCESS;
    int64_t taken = 0, total = 0, read = 0;
    bool counted = true;
    while (taken < static_cast<int64_t>(n) * 8192 && status == IMPEXP_SUCCESS) {
        status = ReadNRBChunk(h, &l.input);
        if (status != IMPEXP_SUCCESS)
            break;
        const int32_t length = l.input.fill;
        const int64_t refused_before = h->error_records;
        const int32_t sends = l.input.sends;
        int16_t sent;
        // A version 1 or 2 chunk tells no records of its own; the server
        // counts the rows it took from each.
        SQLLEN rows = -1;
        if (l.input.nrb_version < 3) {
            // The chunk goes as read after its checksum word, which the
            // server steps over where the chunk before goes on.
            NoteSentChunk(h, l.input.buffer, length, 4);
            sent = ImportHugeNRBBlock(h, &l.input, length, (length - 1) / 8192 + 1);
            if (!SQL_SUCCEEDED(SQLRowCount(h->stmt, &rows)) || rows < 0)
                counted = false;
        } else if (l.server_nrb_version > 2) {
            // The chunk goes as read: the server's offsets are in it.
            NoteSentChunk(h, l.input.buffer, length);
            sent = ImportNRB3Buffer(h, &l.input, length);
        } else {
            NoteSentChunk(h, nullptr, 0);
            sent = SendNRB3AsNRB2(h, &l.input, length);
        }
        KeepSentChunkEnd(h, l.input.nrb_version < 3);
        if (l.input.sends != sends)
            l.sent_bytes += l.input.param_length;
        int64_t loaded = l.input.chunk_records;
        sent = count_refused(h, refused_before, error_limit, &loaded, sent);
        if (l.input.nrb_version >= 3 && sent == IMPEXP_SUCCESS && l.input.chunk_records >= 0)
            total += loaded;
        // The records the server refused were read all the same.
        if (l.input.chunk_records > 0)
            read += l.input.chunk_records;
        if (l.input.nrb_version < 3 && counted) {
            total += rows;
            read += rows + (h->error_records - refused_before);
        }
        taken += length;
        status = MinResult(status, sent);
    }
    *bytes = taken;
    if (status == IMPEXP_NO_MORE_DATA) {
        status = MinResult(status, DoCommit(h));
        h->state = HANDLE_EXHAUSTED;
    } else if (status != IMPEXP_SUCCESS) {
        log_printf(LOG_ERROR, "Rolling back as error encountered%46s\n", "");
        SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, h->dbc, SQL_ROLLBACK);
        if (!SQL_SUCCEEDED(rc))
            log_printf(LOG_ERROR, "rollback failed with error %d after original Result %d\n", rc, status);
    }
    *records = counted ? total : -1;
    h->step_read = counted ? read : -1;
    return status;
}

// ---- parameterised inserts ------------------------------------------------------------------

int32_t slot_chars(const ConvDef &d)
{
    switch (d.ColType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
        return d.ColPrec + 1;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return 21;
    case SQL_DATE:
    case SQL_TYPE_DATE:
        return 11;
    case SQL_TIME:
    case SQL_TYPE_TIME:
    case COLUMN_TIME_ZONE:
        return d.ColScale < 1 ? 9 : d.ColScale + 10;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
    case COLUMN_TIMESTAMP_ZONE:
        return d.ColScale + 21;
    case SQL_TINYINT:
    case SQL_SMALLINT:
        return 8;
    case SQL_INTEGER:
        return 16;
    case SQL_BIGINT:
        return 24;
    case SQL_REAL:
        return 16;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return 24;
    default:
        return 50;
    }
}

SQLSMALLINT bind_sql_type(int16_t type)
{
    switch (type) {
    case SQL_TIMESTAMP:
    case COLUMN_TIMESTAMP_ZONE:
        return SQL_TYPE_TIMESTAMP;
    case SQL_DATE:
        return SQL_TYPE_DATE;
    case SQL_TIME:
    case COLUMN_TIME_ZONE:
        return SQL_TYPE_TIME;
    default:
        return type;
    }
}

SQLULEN bind_column_size(const ConvDef &d, int32_t slot)
{
    const int s = d.ColScale;
    switch (d.ColType) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return static_cast<SQLULEN>(d.ColPrec);
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return 24;
    case SQL_REAL:
        return 16;
    case SQL_TIME:
        return s > 0 ? 9 + s : 8;
    case COLUMN_TIME_ZONE:
        return s > 0 ? 15 + s : 14;
    case SQL_TIMESTAMP:
        return s > 0 ? 20 + s : 19;
    case COLUMN_TIMESTAMP_ZONE:
        return s > 0 ? 26 + s : 25;
    case SQL_DATE:
        return 10;
    case SQL_TINYINT:
        return 4;
    case SQL_SMALLINT:
        return 6;
    case SQL_INTEGER:
        return 11;
    default:
        return static_cast<SQLULEN>(slot);
    }
}

// Copies the value the record reader left for the INSERT parameters (UTF-16
// for character columns, normalised narrow text for the others) into the
// row's slot; the byte length of the UTF-16 text.
SQLLEN fill_slot(const ConvDef &d, unsigned char *slot, int32_t slot_bytes)
{
    char16_t *out = reinterpret_cast<char16_t *>(slot);
    const int32_t room = slot_bytes / 2 - 1;
    int32_t units = 0;
    if (d.ColType == SQL_CHAR || d.ColType == SQL_VARCHAR) {
        units = d.ConvLen / 2;
        if (units > room)
            units = room;
        memcpy(out, d.ColData, static_cast<size_t>(units) * 2);
    } else {
        const char *text = reinterpret_cast<const char *>(d.ColData);
        for (; text[units] && units < room; ++units)
            out[units] = static_cast<unsigned char>(text[units]);
    }
    out[units] = 0;
    return static_cast<SQLLEN>(units) * 2;
}

int16_t param_insert_step(ImpExpHandle *h, int32_t n, int64_t *records)
{
    ConvImportState &c = h->conv;
    RecordLayout *layout = c.layout;
    h->state = HANDLE_RUNNING;
    *records = 0;
    if (layout->file_type != FILE_CSV) {
        log_printf(LOG_ERROR,
                   "Only the CSV file format is permissible when importing by parameterised inserts.\n To use another "
                   "file format, import normally.\n");
        return IMPEXP_ERROR;
    }
    BindReaderFields(c.reader, layout, &c.settings);
    const int32_t defs = layout->def_count;
    std::vector<int32_t> offset(static_cast<size_t>(defs), -1), chars(static_cast<size_t>(defs), 0);
    int32_t size = 0;
    for (int32_t i = 0; i < defs; ++i) {
        const ConvDef &d = layout->defs[i];
        if (d.Excluded || d.ColNo == 0)
            continue;
        offset[static_cast<size_t>(i)] = size;
        chars[static_cast<size_t>(i)] = slot_chars(d);
        size += chars[static_cast<size_t>(i)] * 4;
    }
    size = (size + 7) / 8 * 8;
    const int32_t indicators = size;
    size += defs * static_cast<int32_t>(sizeof(SQLLEN));
    unsigned char *rows = static_cast<unsigned char *>(IeCalloc(h, static_cast<size_t>(size) * n));
    if (!rows)
        return IMPEXP_ERROR;
    const int64_t error_limit = c.error_limit > 0 ? c.error_limit : 1;
    int16_t status = IMPEXP_SUCCESS;
    int32_t count = 0;
    bool ended = false;
    TextRecordCounts counts = {};
    TextReader *reader = c.reader;
    while (count < n && !(c.record_limit != -1 && reader->record_count >= c.record_limit) &&
           status == IMPEXP_SUCCESS && !ended) {
        int16_t result = ReadTextRecord(h, FILE_CSV, layout, reader, &c.settings, &counts);
        if (result == IMPEXP_NO_MORE_DATA) {
            ended = true;
            break;
        }
        if (result < IMPEXP_WARNING) {
            status = result;
            break;
        }
        if (result == IMPEXP_WARNING) {
            ++h->error_records;
            copy_rejected(c);
            if (h->error_records >= error_limit)
                status = IssueMessage(h, 400, static_cast<long>(error_limit));
            continue;
        }
        if (result != IMPEXP_SUCCESS)
            continue;
        unsigned char *row = rows + static_cast<size_t>(size) * count;
        SQLLEN *ind = reinterpret_cast<SQLLEN *>(row + indicators);
        for (int32_t i = 0; i < defs; ++i) {
            if (offset[static_cast<size_t>(i)] < 0)
                continue;
            const ConvDef &d = layout->defs[i];
            ind[i] = d.SetNull ? SQL_NULL_DATA
                               : fill_slot(d, row + offset[static_cast<size_t>(i)], chars[static_cast<size_t>(i)] * 4);
        }
        ++count;
    }
    int32_t params = 0;
    std::string insert;
    if (status == IMPEXP_SUCCESS) {
        SQLFreeStmt(h->stmt, SQL_RESET_PARAMS);
        for (int32_t i = 0; i < defs && status == IMPEXP_SUCCESS; ++i) {
            if (offset[static_cast<size_t>(i)] < 0)
                continue;
            const ConvDef &d = layout->defs[i];
            const int32_t slot = chars[static_cast<size_t>(i)];
            SQLRETURN rc = SQLBindParameter(h->stmt, static_cast<SQLUSMALLINT>(++params), SQL_PARAM_INPUT, SQL_C_WCHAR,
                                            bind_sql_type(d.ColType), bind_column_size(d, slot), d.ColScale,
                                            rows + offset[static_cast<size_t>(i)], slot * 4,
                                            reinterpret_cast<SQLLEN *>(rows + indicators) + i);
            if (!SQL_SUCCEEDED(rc))
                status = IMPEXP_ERROR;
        }
    }
    SQLLEN executed = 0;
    if (status == IMPEXP_SUCCESS && count > 0) {
        std::string table;
        if (QuoteTableName(h->import_params->table_name, &table) != IMPEXP_SUCCESS)
            status = IssueMessage(h, 101);
        insert = "INSERT INTO " + table + " VALUES (";
        for (int32_t k = 0; k < params; ++k)
            insert += k ? ",?" : "?";
        insert += ")";
        if (c.record_limit == 0 || (c.record_limit != -1 && reader->record_count >= c.record_limit))
            ended = true;
        SQLRETURN rc = SQLSetStmtAttr(h->stmt, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(
                                                                               static_cast<intptr_t>(size)),
                                      0);
        if (rc == SQL_SUCCESS)
            rc = SQLSetStmtAttr(h->stmt, SQL_ATTR_PARAMSET_SIZE,
                                reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(count)), 0);
        if (rc == SQL_SUCCESS && status == IMPEXP_SUCCESS)
            rc = SQLExecDirect(h->stmt, reinterpret_cast<SQLCHAR *>(&insert[0]), SQL_NTS);
        if (!SQL_SUCCEEDED(rc)) {
            SQLCHAR state[6] = "", message[200] = "";
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            SQLGetDiagRec(SQL_HANDLE_STMT, h->stmt, 1, state, &native, message, sizeof message, &length);
            log_printf(LOG_ERROR, "Import failed.\nSQLSTATE: %s\nMESSAGE: %s\n", state, message);
            status = ReportStatementError(h, "parameterised insert", h->stmt);
        }
        executed = count;
        SQLSetStmtAttr(h->stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
        SQLSetStmtAttr(h->stmt, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0);
    } else if (count == 0) {
        ended = true;
    }
    SQLFreeStmt(h->stmt, SQL_RESET_PARAMS);
    SQLFreeStmt(h->stmt, SQL_CLOSE);
    int64_t loaded = executed;
    if (status != IMPEXP_SUCCESS) {
        DoRollback(h);
        loaded = 0;
    } else if (ended) {
        status = MinResult(IMPEXP_NO_MORE_DATA, DoCommit(h));
        if (status == IMPEXP_NO_MORE_DATA)
            h->state = HANDLE_EXHAUSTED;
    }
    IeFree(rows);
    h->step_extra_fields = counts.extra_fields;
    h->step_lacking_fields = 0;
    h->step_blank_lines = 0;
    h->step_continued_lines = 0;
    h->step_loaded = loaded;
    *records = count;
    return status;
}

} // namespace

int16_t ImpExpImport(ImpExpHandle *handle, int32_t n, int64_t *byte_count, int64_t *record_count)
{
    ImpExpHandle *h = CheckHandle(handle);
    if (!h)
        return IMPEXP_BAD_HANDLE;
    const bool trace = (h->trace & 0x40) != 0;
    if (trace)
        TraceMsg(">ImpExpImport, set size %ld\n", static_cast<long>(n));
    *byte_count = 0;
    int16_t status = CheckStepReady(h, n);
    if (status != IMPEXP_SUCCESS)
        return status;
    switch (h->kind) {
    case OP_IMP_CONV:
        *byte_count = -1;
        status = ImportTextToNrbStep(h, n, record_count);
        break;
    case OP_IMP_CONV_LOAD:
        *byte_count = -1;
        status = h->conv.settings.ParameterisedInserts ? param_insert_step(h, n, record_count)
                                                        : conv_load_step(h, n, record_count);
        break;
    case OP_IMP_LOAD:
        status = nrb_load_step(h, n, byte_count, record_count);
        break;
    case OP_IMP_WRAP:
        status = ImportRawWrapStep(h, byte_count);
        *record_count = -1;
        break;
    case OP_IMP_SERVER_CONV:
        status = ImportServerConvertStep(h, byte_count, record_count);
        break;
    default:
        status = IssueMessage(h, 151, h->kind);
        break;
    }
    if (trace)
        TraceMsg("<ImpExpImport, result %d, ByteCount %ld\n", status, static_cast<long>(*byte_count));
    return status;
}
