// The import and export runs: option checks, the choice of kind, the step
// loops with their progress callbacks, the end of the transaction, the
// subtract mode's DELETE, and the result.
#include "libs/ie/iecharsets.h"
#include "libs/ie/iediag.h"
#include "libs/ie/iemessages.h"
#include "libs/ie/iequoting.h"
#include "libs/ie/runs.h"
#include "libs/ie/session.h"
#include "libs/ie/textreader.h"

#include <sql.h>
#include <sqlext.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

int64_t now() { return static_cast<int64_t>(time(nullptr)); }

int32_t elapsed_since(const ImpExpResult *result) { return static_cast<int32_t>(now() - result->start_time); }

bool goes_on(int16_t status, uint8_t ignore_warnings)
{
    return status == IMPEXP_SUCCESS || (status == IMPEXP_WARNING && ignore_warnings);
}

struct TakenMessage {
    int16_t number;
    int16_t type;
    std::string text;
};

// Drains the handle's queue (and then the messages of its close) into the
// result as one array linked in order. False when memory ran out.
bool store_messages(ImpExpResult *result, const std::vector<TakenMessage> &taken)
{
    free(result->messages);
    result->messages = nullptr;
    if (taken.empty())
        return true;
    ImpExpResultMessage *array =
        static_cast<ImpExpResultMessage *>(calloc(taken.size(), sizeof(ImpExpResultMessage)));
    if (!array)
        return false;
    for (size_t i = 0; i < taken.size(); ++i) {
        array[i].number = taken[i].number;
        array[i].type = taken[i].type;
        snprintf(array[i].text, sizeof array[i].text, "%.254s", taken[i].text.c_str());
        array[i].next = i + 1 < taken.size() ? &array[i + 1] : nullptr;
    }
    result->messages = array;
    return true;
}

void take_from_handle(ImpExpHandle *h, std::vector<TakenMessage> *out)
{
    char text[255];
    int16_t number = 0, type = 0, copied = 0;
    while (ImpExpMessage(h, &number, &type, text, sizeof text, &copied) == IMPEXP_SUCCESS)
        out->push_back({number, type, text});
}

void take_from_queue(MsgQueue *queue, std::vector<TakenMessage> *out)
{
    char text[255];
    int16_t number = 0, type = 0, copied = 0;
    while (MsgQueueTake(queue, &number, &type, text, sizeof text, &copied) == IMPEXP_SUCCESS)
        out->push_back({number, type, text});
    lul_diag_clear(queue);
}

int16_t status_of_type(int16_t type)
{
    switch (type) {
    case MSG_WARNING:
    case MSG_ERROR:
        return IMPEXP_WARNING;
    case MSG_FATAL:
        return IMPEXP_ERROR;
    default:
        return IMPEXP_SUCCESS;
    }
}

// Closes the handle; what the close posts joins the result's messages and
// folds into the status.
int16_t close_run(ImpExpHandle **h, ImpExpFileStatus *file_status, std::vector<TakenMessage> *taken, int16_t status)
{
    MsgQueue closing = {};
    ImpExpCloseHandleKeep(h, file_status, &closing);
    const size_t before = taken->size();
    take_from_queue(&closing, taken);
    for (size_t i = before; i < taken->size(); ++i)
        if (status >= IMPEXP_WARNING)
            status = MinResult(status, status_of_type((*taken)[i].type));
    return status;
}

struct LoopTotals {
    int64_t records;
    int64_t bytes;
    int64_t step_records;
    int64_t extra, lacking, errors, blank, continued;
    int64_t imported;
    int64_t read; // a direct NRB import's records, -1 when uncounted
    int32_t record_counts;
};

const char *data_path(ImpExpHandle *h)
{
    switch (h->kind) {
    case OP_IMP_CONV:
    case OP_IMP_CONV_LOAD:
        return h->conv.reader ? h->conv.reader->path : nullptr;
    case OP_IMP_LOAD:
    case OP_IMP_SERVER_CONV:
        return h->load.input.name;
    default:
        return nullptr;
    }
}

int16_t import_record_loop(ImportParams *p, ImpExpResult *result, ImpExpHandle *h, LoopTotals *t)
{
    const int16_t kind = h->kind;
    const int32_t n = kind == OP_IMP_LOAD ? 100 : p->parameterised_inserts ? 2000 : 200;
    int64_t file_size = -1;
    const char *path = data_path(h);
    struct stat st;
    if (path && strcmp(path, "-") != 0 && stat(path, &st) == 0)
        file_size = static_cast<int64_t>(st.st_size);
    *t = LoopTotals{};
    int64_t last_reported = 0;
    int16_t status = IMPEXP_SUCCESS;
    do {
        if (ImpExpImportAborted(p)) {
            status = IMPEXP_ABORTED;
            break;
        }
        int64_t bytes = 0, records = 0;
        h->step_read = 0;
        status = ImpExpImport(h, n, &bytes, &records);
        t->records += kind == OP_IMP_LOAD ? bytes : records;
        t->bytes += bytes;
        t->step_records += records;
        t->extra += h->step_extra_fields;
        t->lacking += h->step_lacking_fields;
        t->blank += h->step_blank_lines;
        t->continued += h->step_continued_lines;
        t->errors = h->error_records;
        if (kind == OP_IMP_LOAD || kind == OP_IMP_WRAP) {
            if (records < 0 || t->imported == -1)
                t->imported = -1;
            else
                t->imported += records;
            if (kind == OP_IMP_LOAD)
                t->read = h->step_read < 0 || t->read < 0 ? -1 : t->read + h->step_read;
        } else {
            t->imported += h->step_loaded;
        }
        if (t->records - last_reported >= p->progress_interval) {
            const int32_t elapsed = elapsed_since(result);
            if ((kind == OP_IMP_LOAD || kind == OP_IMP_WRAP || kind == OP_IMP_SERVER_CONV) && records >= 0 &&
                t->imported >= 0) {
                if (p->file_progress)
                    p->file_progress(p, p->file_progress_user, t->bytes, t->step_records, file_size, elapsed);
            } else if (kind == OP_IMP_CONV || kind == OP_IMP_CONV_LOAD) {
                if (p->file_progress)
                    p->file_progress(p, p->file_progress_user, h->conv.reader ? TextReaderBytesRead(h->conv.reader) : 0,
                                     t->records, file_size, elapsed);
            } else if (p->progress) {
                p->progress(p, p->progress_user, t->records, elapsed);
            }
            last_reported = t->records;
        }
    } while (goes_on(status, p->ignore_warnings));
    if (status != IMPEXP_SUCCESS && status != IMPEXP_NO_MORE_DATA && status != IMPEXP_WARNING)
        t->imported = 0;
    if (status == IMPEXP_NO_MORE_DATA && p->update_statistics && p->file_open_mode != FOMODE_SUBTRACT &&
        (kind == OP_IMP_CONV_LOAD || kind == OP_IMP_LOAD)) {
        if (p->stats)
            p->stats(p, p->stats_user);
        std::string table;
        if (QuoteTableName(p->table_name, &table) != IMPEXP_SUCCESS) {
            status = IssueMessage(h, 101);
        } else {
            std::string text = "UPDATE STATISTICS FOR " + table;
            SQLRETURN rc = SQLExecDirect(h->stmt, reinterpret_cast<SQLCHAR *>(&text[0]), SQL_NTS);
            SQLFreeStmt(h->stmt, SQL_CLOSE);
            if (!SQL_SUCCEEDED(rc))
                status = ReportOdbcError(h, 503, text.c_str());
            else if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, h->dbc, SQL_COMMIT)))
                status = ReportOdbcError(h, 503, "could not commit for update statistics");
        }
    }
    t->record_counts = kind == OP_IMP_LOAD ? 0 : 1;
    if (kind == OP_IMP_WRAP) {
        // A wrap counts bytes and knows no rows.
        t->records = t->bytes;
        t->imported = -1;
        t->record_counts = 0;
    }
    return status == IMPEXP_NO_MORE_DATA ? static_cast<int16_t>(IMPEXP_SUCCESS) : status;
}

int16_t subtract_rows(ImportParams *p, ImpExpHandle *h, int64_t *deleted)
{
    char *columns = GetUniqueColumns(h, p->table_name);
    if (!columns)
        return IMPEXP_ERROR;
    std::string table, staging;
    int16_t status = QuoteTableName(p->table_name, &table);
    if (status == IMPEXP_SUCCESS)
        status = QuoteTableName(p->staging_table, &staging);
    if (status != IMPEXP_SUCCESS) {
        free(columns);
        return IssueMessage(h, 101);
    }
    std::string text = "delete from " + table + " where (" + columns + ") is not distinct from any (select " +
                       columns + " from " + staging + ")";
    free(columns);
    SQLRETURN rc = SQLExecDirect(h->stmt, reinterpret_cast<SQLCHAR *>(&text[0]), SQL_NTS);
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA) {
        SQLLEN count = -1;
        if (!SQL_SUCCEEDED(SQLRowCount(h->stmt, &count)))
            count = -1;
        *deleted = rc == SQL_NO_DATA && count < 0 ? 0 : static_cast<int64_t>(count);
        SQLFreeStmt(h->stmt, SQL_CLOSE);
        return DoCommit(h);
    }
    status = ReportStatementError(h, "delete given records from table", h->stmt);
    SQLFreeStmt(h->stmt, SQL_CLOSE);
    return status;
}

// The table, the file mode (up to last_mode) and the login a run needs.
template <typename P> int32_t check_run_params(const P *p, uint8_t last_mode)
{
    if (!p->table_name)
        return IMPEXP_NO_TABLE;
    if (p->file_open_mode == FOMODE_UNSET)
        return IMPEXP_NO_OPEN_MODE;
    if (p->file_open_mode > last_mode)
        return IMPEXP_BAD_OPEN_MODE;
    if (!p->connection_string && !p->server_name)
        return IMPEXP_NO_SERVER;
    if (!p->connection_string && !p->user_name)
        return IMPEXP_NO_USER;
    if (!p->connection_string && !p->password)
        return IMPEXP_NO_PASSWORD;
    return IMPEXP_SUCCESS;
}

} // namespace

int16_t ReportOdbcError(ImpExpHandle *handle, int16_t number, const char *text)
{
    std::string out = text ? text : "";
    bool any = false;
    auto collect = [&](SQLSMALLINT type, SQLHANDLE h) {
        if (!h)
            return;
        for (SQLSMALLINT n = 1;; ++n) {
            SQLCHAR state[6] = "", message[256] = "";
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            SQLRETURN rc = SQLGetDiagRec(type, h, n, state, &native, message, sizeof message, &length);
            if (!SQL_SUCCEEDED(rc))
                break;
            any = true;
            out += "\n" + std::string(reinterpret_cast<char *>(state)) + ": " +
                   std::string(reinterpret_cast<char *>(message));
        }
    };
    collect(SQL_HANDLE_STMT, handle->stmt);
    collect(SQL_HANDLE_DBC, handle->dbc);
    collect(SQL_HANDLE_ENV, handle->env);
    if (!any)
        out += "\nNo error message returned from server";
    IssueMessage(handle, number, out.c_str());
    return IMPEXP_ERROR;
}

char *GetUniqueColumns(ImpExpHandle *handle, const char *table_name)
{
    SQLHSTMT st = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, handle->dbc, &st))) {
        ReportError(handle, "allocation of unique column statement handle");
        return nullptr;
    }
    std::string schema, table;
    if (SplitTableName(table_name, &schema, &table) != IMPEXP_SUCCESS) {
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        IssueMessage(handle, 101);
        return nullptr;
    }
    std::string list;
    bool failed = false;
    // Adds a column name (at most 128 units) to the list, quoted.
    auto add_column = [&](const SQLWCHAR *column, size_t units) {
        char16_t wide[129] = {};
        memcpy(wide, column, (units > 128 ? size_t{128} : units) * 2);
        char *quoted = QuoteWideIdentifier(wide);
        if (!quoted) {
            IssueMessage(handle, 101);
            failed = true;
            return;
        }
        if (!list.empty())
            list += ",";
        list += quoted;
        free(quoted);
    };
    std::string query = "select trim(c.name), u.ukey_group from oxa_table t, oxa_schema s, oxa_column c, oxa_uqfield u, "
                        "oxa_uqgroup ug where s.name = " +
                        (schema.empty() ? std::string("current_schema") : SqlLiteral(schema.c_str())) +
                        " and t.name = " + SqlLiteral(table.c_str()) +
                        " and t.schema_id = s.id and t.id = c.table_id and c.seq = u.ucolumn and u.table_id = t.id and "
                        "ug.table_id = t.id and ug.ukey_group = u.ukey_group order by ug.ucol_count, u.usequence";
    SQLWCHAR name[129] = {};
    SQLLEN name_length = 0, group_length = 0;
    SQLINTEGER group = 0;
    if (!SQL_SUCCEEDED(SQLExecDirect(st, reinterpret_cast<SQLCHAR *>(&query[0]), SQL_NTS))) {
        ReportStatementError(handle, "query to get unique columns", st);
        failed = true;
    } else if (!SQL_SUCCEEDED(SQLBindCol(st, 1, SQL_C_WCHAR, name, sizeof name, &name_length)) ||
               !SQL_SUCCEEDED(SQLBindCol(st, 2, SQL_C_SLONG, &group, 0, &group_length))) {
        ReportStatementError(handle, "bind columns for unique column results", st);
        failed = true;
    } else {
        bool first = true;
        int32_t first_group = 0;
        for (;;) {
            SQLRETURN rc = SQLFetch(st);
            if (rc == SQL_NO_DATA)
                break;
            if (!SQL_SUCCEEDED(rc)) {
                ReportStatementError(handle, "fetch unique column results", st);
                failed = true;
                break;
            }
            if (first) {
                first_group = group;
                first = false;
            } else if (group != first_group) {
                continue;
            }
            add_column(name, name_length > 0 ? static_cast<size_t>(name_length / 2) : 0);
            if (failed)
                break;
        }
    }
    SQLFreeStmt(st, SQL_CLOSE);
    SQLFreeStmt(st, SQL_UNBIND);
    if (!failed && list.empty()) {
        // No unique key: every column.
        std::string from = (schema.empty() ? std::string() : SqlIdentifier(schema.c_str()) + ".") +
                           SqlIdentifier(table.c_str());
        std::string select = "select * from " + from + " where 1=0";
        SQLSMALLINT columns = 0;
        if (!SQL_SUCCEEDED(SQLPrepare(st, reinterpret_cast<SQLCHAR *>(&select[0]), SQL_NTS))) {
            ReportStatementError(handle, "prepare of select columns", st);
            failed = true;
        } else if (!SQL_SUCCEEDED(SQLNumResultCols(st, &columns))) {
            ReportStatementError(handle, "column count of select from table", st);
            failed = true;
        }
        for (SQLSMALLINT k = 1; k <= columns && !failed; ++k) {
            SQLWCHAR col[129] = {};
            SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            if (!SQL_SUCCEEDED(SQLDescribeColW(st, static_cast<SQLUSMALLINT>(k), col, 129, &length, &type, &size,
                                               &digits, &nullable))) {
                ReportStatementError(handle, "describe column of select from table", st);
                failed = true;
                break;
            }
            add_column(col, length > 0 ? static_cast<size_t>(length) : 0);
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    if (failed)
        return nullptr;
    char *out = static_cast<char *>(malloc(list.size() + 1));
    if (!out) {
        IssueMessage(handle, 101);
        return nullptr;
    }
    memcpy(out, list.c_str(), list.size() + 1);
    return out;
}

int32_t ImpExpRunImport(ImportParams *p, ImpExpResult *result)
{
    memset(result, 0, sizeof *result);
    if (p->restart_checkpoint &&
        (p->start_record != 0 || p->checkpoint_freq != 0 || p->file_open_mode != FOMODE_APPEND))
        return IMPEXP_BAD_RESTART;
    if (p->checkpoint_freq > 0 && p->start_record != 0)
        return IMPEXP_CHECKPOINT_AND_START;
    if (int32_t status = check_run_params(p, FOMODE_SUBTRACT); status != IMPEXP_SUCCESS)
        return status;
    const bool nrb_file = p->direct_nrb || (p->format_name && strcasecmp(p->format_name, "NRB") == 0);
    int16_t kind;
    if (nrb_file)
        kind = OP_IMP_LOAD;
    else if (p->convert_only)
        kind = p->server_converts ? OP_IMP_WRAP : OP_IMP_CONV;
    else
        kind = p->server_converts ? OP_IMP_SERVER_CONV : OP_IMP_CONV_LOAD;
    ImpExpClearImportAbort(p);
    result->start_time = now();
    ImpExpHandle *h = nullptr;
    ImpExpFileStatus file_status = {-1};
    int16_t status = ImpExpAllocHandle(kind, p, &h, &file_status, nrb_file ? 1 : 0);
    if (status == IMPEXP_SUCCESS && p->checkpoint_name && p->checkpoint_freq <= 0 && p->restart)
        p->restart(p, p->restart_user, p->checkpoint_name, p->start_record - 1, p->start_byte);
    if (ImpExpImportAborted(p))
        status = IMPEXP_ABORTED;
    LoopTotals totals = {};
    int64_t deleted = 0;
    if (goes_on(status, p->ignore_warnings)) {
        if (p->connect)
            p->connect(p, p->connect_user, p->server_name, p->user_name);
        status = import_record_loop(p, result, h, &totals);
        if (h->dbc)
            SQLEndTran(SQL_HANDLE_DBC, h->dbc, status == IMPEXP_SUCCESS ? SQL_COMMIT : SQL_ROLLBACK);
        if (status == IMPEXP_SUCCESS && p->file_open_mode == FOMODE_SUBTRACT)
            status = subtract_rows(p, h, &deleted);
    }
    std::vector<TakenMessage> taken;
    if (h)
        take_from_handle(h, &taken);
    result->counters[0] = totals.records;
    result->counters[1] = totals.extra;
    result->counters[2] = totals.lacking;
    result->counters[3] = totals.errors;
    result->counters[4] = totals.blank;
    result->counters[5] = totals.continued;
    result->counters[6] = totals.imported;
    result->counters[7] = deleted;
    result->record_counts = totals.record_counts;
    result->records_read = kind == OP_IMP_LOAD ? totals.read : totals.record_counts ? totals.records : -1;
    if (h)
        status = close_run(&h, &file_status, &taken, status);
    if (!store_messages(result, taken)) {
        memset(result->counters, 0, sizeof result->counters);
        return -1;
    }
    result->end_time = now();
    result->status = status;
    return status;
}

int16_t ExportRecordLoop(ExportParams *p, ImpExpResult *result, ImpExpHandle *h, int64_t *total)
{
    const bool text = !p->nrb_output && p->format_name && strcasecmp(p->format_name, "NRB") != 0;
    const int32_t n = text ? 200 : 100;
    int64_t last_reported = 0;
    int16_t status = IMPEXP_SUCCESS;
    *total = 0;
    do {
        if (ImpExpExportAborted(p)) {
            status = IMPEXP_ABORTED;
            break;
        }
        int64_t count = 0;
        status = ImpExpExport(h, n, &count);
        *total += count;
        if (*total - last_reported >= p->progress_interval) {
            if (p->progress)
                p->progress(p, p->progress_user, *total, elapsed_since(result));
            last_reported = *total;
        }
    } while (goes_on(status, p->ignore_warnings));
    return status;
}

int32_t ImpExpRunExport(ExportParams *p, ImpExpResult *result)
{
    memset(result, 0, sizeof *result);
    if (int32_t status = check_run_params(p, FOMODE_DELETE); status != IMPEXP_SUCCESS)
        return status;
    const bool nrb_file = p->nrb_output || (p->format_name && strcasecmp(p->format_name, "NRB") == 0);
    const int16_t kind = nrb_file ? OP_EXP_UNLOAD : p->from_local_nrb ? OP_EXP_CONV : OP_EXP_UNLOAD_CONV;
    ImpExpClearExportAbort(p);
    result->start_time = now();
    ImpExpHandle *h = nullptr;
    int16_t status = ImpExpAllocHandle(kind, p, &h, nullptr, nrb_file ? 1 : 0);
    if (ImpExpExportAborted(p))
        status = IMPEXP_ABORTED;
    if (goes_on(status, p->ignore_warnings)) {
        if (p->connect)
            p->connect(p, p->connect_user, p->server_name, p->user_name);
        int64_t total = 0;
        status = ExportRecordLoop(p, result, h, &total);
        result->counters[0] = total;
        if (status == IMPEXP_NO_MORE_DATA)
            status = IMPEXP_SUCCESS;
    }
    // Only a finished export replaces the file it writes.
    if (h && (status == IMPEXP_SUCCESS || status == IMPEXP_WARNING))
        h->exp.succeeded = 1;
    std::vector<TakenMessage> taken;
    if (h)
        take_from_handle(h, &taken);
    if (h)
        status = close_run(&h, nullptr, &taken, status);
    if (!store_messages(result, taken))
        return -1;
    result->status = status;
    result->end_time = now();
    return status;
}
