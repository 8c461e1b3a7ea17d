// The server session of a transfer handle and the catalogue lookups.
#include "libs/ie/session.h"

#include "libs/clientutil/clientlogin.h"
#include "libs/clientutil/logsink.h"
#include "libs/ie/createtable.h"
#include "libs/ie/fieldconv.h"
#include "libs/ie/iecharsets.h"
#include "libs/ie/iecharsettranslate.h"
#include "libs/ie/iediag.h"
#include "libs/ie/iequoting.h"
#include "libs/ie/layout.h"
#include "libs/lulcommon/lul_execdiag.h"

#include <sqlext.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

// Runs the one ODBC session that a transfer handle carries and reads from the server's tables what
// a transfer must know. DoConnect fills the handle's env, dbc and stmt, and DoDisconnect releases
// them. The lookups share that single statement one after another, so a cursor has to be closed
// before the next query; DoCommit does that and also drops the bindings to local buffers.
// BuildConvDefs leads the layout work: GetFormatAndTable settles the format, the table id and the
// column definitions, then GetAllFieldDetails pairs file fields with them. A status below
// IMPEXP_WARNING stops that chain.
AutoCreateTableFn g_AutoCreateTable = CreateTableFromSample;

namespace {

// Server error codes in the integer form in which ODBC hands back a native error, so that a
// diagnostic can be compared directly. CI2012 and CI2013 make prepare_query_columns take its text
// for a query; CI3013 and CI8023 steer the creation of OXA_FILE_FORMAT in GetFormatDetails.
const int32_t CI2012 = ParseServerErrorCode("CI2012");
const int32_t CI2013 = ParseServerErrorCode("CI2013");
const int32_t CI3013 = ParseServerErrorCode("CI3013");
const int32_t CI8023 = ParseServerErrorCode("CI8023");

// ODBC declares the text as non-const although it is input only, hence the cast. SQL_NTS makes the
// driver find the length by the terminating zero that c_str() supplies.
SQLRETURN exec_sql(SQLHSTMT stmt, const std::string &sql)
{
    return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())), SQL_NTS);
}

// Closes the open cursor but keeps the bindings and the statement itself. ODBC refuses to execute
// a statement whose cursor is still open, so this stands between two queries on the shared
// statement.
void close_cursor(ImpExpHandle *h)
{
    if (h->stmt)
        SQLFreeStmt(h->stmt, SQL_CLOSE);
}

// Kinds whose columns select_catalogue_columns reads from the catalogue; for the others, the
// remaining two import kinds among them, prepare_query_columns describes a query instead.
bool is_catalogue_kind(int16_t kind)
{
    return kind == OP_IMP_CONV || kind == OP_IMP_CONV_LOAD || kind == OP_IMP_LOAD;
}

// Kinds for which read_column_defs checks the character set of CHAR and VARCHAR columns and loads
// a translation where the set is not built in.
bool is_import_kind(int16_t kind)
{
    return is_catalogue_kind(kind) || kind == OP_IMP_WRAP || kind == OP_IMP_SERVER_CONV;
}

// The select of a table's id: in the schema the name gives, else in the
// user's default schema.
std::string table_id_sql(const char *table_name)
{
    // An empty text is the sign for a name that cannot be split; the callers test for it and post
    // message 101 instead of running it.
    std::string schema, table;
    if (SplitTableName(table_name, &schema, &table) != 0)
        return std::string();
    if (!schema.empty())
        return "SELECT T.ID FROM SYS.OXA_SCHEMA S, SYS.OXA_TABLE T WHERE upper(S.NAME)=upper(" +
               SqlLiteral(schema.c_str()) + ") AND upper(T.NAME)=upper(" + SqlLiteral(table.c_str()) +
               ") AND S.ID=T.SCHEMA_ID AT NOW";
    // Without a schema in the name the user's row in OXA_USER supplies it: DFLT_SCNO is matched
    // against the table's SCHEMA_ID, so a table of the same name in another schema is not found.
    return "SELECT T.ID  FROM SYS.OXA_SCHEMA S,SYS.OXA_TABLE T, SYS.OXA_USER U  WHERE U.NAME=USER AND "
           "upper(T.NAME)=upper(" +
           SqlLiteral(table.c_str()) + ") AND S.ID=T.SCHEMA_ID  AND U.DFLT_SCNO = T.SCHEMA_ID AT NOW";
}

// Character p of a per-column text: its last character when the text is
// shorter, the default when it is absent or empty.
char char_at(const char *text, int32_t p, char fallback)
{
    if (!text || !*text)
        return fallback;
    // With the text ".," place 0 gives '.', place 1 gives ',' and place 7 gives ',' again, so a
    // text of one character serves every column. A negative place counts as 0.
    int32_t length = static_cast<int32_t>(strlen(text));
    if (p < 0)
        p = 0;
    return p < length ? text[p] : text[length - 1];
}

// Cuts trailing blanks in place by writing zeros from the end backwards; the text must be
// zero-terminated. A text of blanks alone becomes empty, as the test on n ends the loop at the
// start of the text.
void trim_wide_right(char16_t *text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    while (n > 0 && text[n - 1] == u' ')
        text[--n] = 0;
}

} // namespace

// ---- connecting and transactions --------------------------------------------------------

int16_t DoConnect(ImpExpHandle *handle, const char *connection_string, const char *server, const char *user,
                  const char *password, int32_t max_nrb_version, int32_t nrb2_force)
{
    // Builds the session step by step; a failed step sets the status and breaks out to the common
    // trace at the end. Nothing is released here on failure: what was obtained so far stays in the
    // handle, and a handle that could not be allocated is set to null, which is what DoDisconnect
    // tests when it frees the rest.
    ImpExpHandle *h = handle;
    if (h->trace & TRACE_SESSION) {
        // The password never reaches a trace, nor one inside a server text.
        TraceMsg(">DoConnect %s, %s, %s\n", MaskConnectionPasswords(server ? server : "(null)"), user ? user : "(null)",
                 "********");
    }
    int16_t status = IMPEXP_SUCCESS;
    SQLRETURN rc;
    do {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h->env))) {
            h->env = nullptr;
            status = IssueMessage(h, 103);
            break;
        }
        // ODBC wants the version set before a connection is allocated from the environment.
        // Declaring version 2 also decides which date and time type codes belong to this session;
        // describe_query_column maps the 3.x codes back to them.
        SQLSetEnvAttr(h->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC2), 0);
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, h->env, &h->dbc))) {
            h->dbc = nullptr;
            status = ReportError(h, "AllocConnect");
            break;
        }
        SQLSetConnectAttr(h->dbc, NRV_MAX_NRB_VERSION,
                          reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(max_nrb_version)), SQL_IS_INTEGER);
        // Zero leaves the option unset, so the driver's own default stays in force.
        if (nrb2_force)
            SQLSetConnectAttr(h->dbc, QV7_NRB2_FORCE_IMPORT,
                              reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(nrb2_force)), SQL_IS_INTEGER);
        // A connection string wins: server, user and password are then not used for the login.
        // SQL_DRIVER_NOPROMPT keeps the driver from opening a dialog, and the completed string in
        // out is not used further.
        if (connection_string) {
            SQLCHAR out[1024];
            SQLSMALLINT out_length = 0;
            rc = SQLDriverConnect(h->dbc, nullptr,
                                  reinterpret_cast<SQLCHAR *>(const_cast<char *>(connection_string)), SQL_NTS, out,
                                  sizeof out, &out_length, SQL_DRIVER_NOPROMPT);
        } else {
            rc = client_login(h->dbc, server, user, password, "\nPassword: ");
        }
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
            // A password that could not be asked for has been named; the
            // server's refusal of the login without it would only blur that.
            status = !connection_string && client_login_wanted_password() ? int16_t{IMPEXP_ERROR}
                                                                            : ReportError(h, "Connect");
            break;
        }
        // With autocommit off a statement joins an open transaction, and its work lasts only after
        // a commit. GetFormatDetails and prepare_query_columns count on this when they call
        // DoRollback.
        SQLSetConnectAttr(h->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                          SQL_IS_UINTEGER);
        SQLSetConnectAttr(h->dbc, NRV_NO_TRIM, reinterpret_cast<SQLPOINTER>(1), SQL_IS_INTEGER);
        // An export fetches rows of a few hundred KiB: a fetch buffer of a
        // few of them instead of the driver's 20 MiB keeps each row in the
        // cache until it is read, and no large buffer is allocated and
        // cleared.
        SQLSetConnectAttr(h->dbc, NRV_MAX_PREFETCH_BUFFER,
                          reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(EXPORT_PREFETCH_BUFFER)), SQL_IS_INTEGER);
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, h->dbc, &h->stmt))) {
            h->stmt = nullptr;
            status = ReportError(h, "AllocStmt");
            break;
        }
        h->execution_diags = static_cast<uint8_t>(lul_exec_diag_take_records(h->stmt));
        // Any result but success ends the connect, a warning included. GetVersions also compares
        // the driver with MIN_DRIVER_VERSION, so that test belongs to the login.
        status = GetVersions(h);
        if (status != IMPEXP_SUCCESS)
            break;
        // This setting is a condition of the session: when the server refuses it, the connect
        // fails, and the statement's own text names the failed step in the report.
        const char *queue = "set current_session parameter queue_num to 0";
        if (!SQL_SUCCEEDED(exec_sql(h->stmt, queue))) {
            status = ReportError(h, queue);
            break;
        }
        close_cursor(h);
        if (h->allow_query_queueing) {
            // Unlike the setting before it, this one does not decide the outcome: its result is
            // not tested, and a server that refuses the parameter still yields a session.
            exec_sql(h->stmt, "set current_session parameter queue_exports to 1");
            close_cursor(h);
        }
        // Ends the transaction that the set statements belong to, so that the session's first real
        // work starts in a new one.
        SQLEndTran(SQL_HANDLE_DBC, h->dbc, SQL_COMMIT);
    } while (false);
    if (h->trace & TRACE_SESSION)
        TraceMsg("<DoConnect %d\n", status);
    return status;
}

// Takes down whatever part of the session exists, so it also fits after a DoConnect that stopped
// half way, and a second call finds both handles null and releases nothing more. ODBC fixes the
// order: disconnect, free the connection, then free the environment it was allocated from. The
// return is 0 in every case, as the results of these calls are not tested.
int16_t DoDisconnect(ImpExpHandle *handle)
{
    if (handle->trace & TRACE_SESSION)
        TraceMsg(">DoDisconnect\n");
    if (handle->dbc) {
        // What was not committed is rolled back, never left to the server.
        SQLEndTran(SQL_HANDLE_DBC, handle->dbc, SQL_ROLLBACK);
        SQLDisconnect(handle->dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, handle->dbc);
        handle->dbc = nullptr;
        handle->stmt = nullptr; // freed with its connection
    }
    if (handle->env) {
        SQLFreeHandle(SQL_HANDLE_ENV, handle->env);
        handle->env = nullptr;
    }
    if (handle->trace & TRACE_SESSION)
        TraceMsg("<DoDisconnect\n");
    return 0;
}

// Ends a lookup as well as a transaction. SQL_UNBIND matters to the callers: they bind result
// columns to variables on their own stack, and a later fetch through a binding left behind would
// write into a frame that is gone. The lookups therefore call this after failures too and merge
// its result into theirs.
int16_t DoCommit(ImpExpHandle *handle)
{
    if (handle->stmt) {
        SQLFreeStmt(handle->stmt, SQL_UNBIND);
        SQLFreeStmt(handle->stmt, SQL_CLOSE);
    }
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, handle->dbc, SQL_COMMIT)))
        return ReportError(handle, "a commit");
    return IMPEXP_SUCCESS;
}

// Closes the cursor and undoes the open transaction. Unlike DoCommit it leaves column bindings in
// place, so it fits only where nothing is bound to locals, as in GetFormatDetails and
// prepare_query_columns.
int16_t DoRollback(ImpExpHandle *handle)
{
    if (handle->trace & TRACE_SESSION)
        TraceMsg(">DoRollback\n");
    int16_t status = IMPEXP_SUCCESS;
    if (handle->stmt)
        SQLFreeStmt(handle->stmt, SQL_CLOSE);
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, handle->dbc, SQL_ROLLBACK)))
        status = ReportError(handle, "a rollback");
    if (handle->trace & TRACE_SESSION)
        TraceMsg("<DoRollback %d\n", status);
    return status;
}

// Packs a server version of the form dd.dd.dddd into one number that can be compared by size. It
// reads positions 0, 1, 3, 4, 8 and 9, so of the four-digit last part the final two: "07.01.0023"
// builds up 0, 7, 70, 701, 7012, 70123. A null, a text under ten characters or a non-digit at one
// of these places gives 0; the separators are not looked at.
int32_t ServerVersionNumber(const char *text)
{
    if (!text || strlen(text) < 10)
        return 0;
    int32_t number = 0;
    for (int i : {0, 1, 3, 4, 8, 9}) {
        if (!isdigit(static_cast<unsigned char>(text[i])))
            return 0;
        number = number * 10 + (text[i] - '0');
    }
    return number;
}

// The same weighting for the driver's text, which needs no leading zeros: "7.2.15" gives 7 * 10000
// + 2 * 100 + 15 = 70215. Text after the third number is ignored. A null or fewer than three
// numbers gives -1, which GetVersions can tell from a real version.
int32_t DriverVersionNumber(const char *text)
{
    int major = 0, minor = 0, release = 0;
    if (!text || sscanf(text, "%d.%d.%d", &major, &minor, &release) != 3)
        return -1;
    return major * 10000 + minor * 100 + release;
}

// The server's version is only stored in the handle, where 0 stands for one that could not be
// read; the driver's is the one that must reach a minimum.
int16_t GetVersions(ImpExpHandle *handle)
{
    // Twelve bytes hold the ten characters that ServerVersionNumber needs and the terminator. The
    // driver cuts a longer text and returns SQL_SUCCESS_WITH_INFO, which SQL_SUCCEEDED accepts.
    char text[12] = {0};
    SQLSMALLINT length = 0;
    int16_t status = IMPEXP_SUCCESS;
    int32_t driver = -1;
    do {
        if (!SQL_SUCCEEDED(SQLGetInfo(handle->dbc, SQL_DBMS_VER, text, sizeof text, &length))) {
            status = ReportError(handle, "GetSvrVer");
            break;
        }
        handle->server_version = ServerVersionNumber(text);
        memset(text, 0, sizeof text);
        if (!SQL_SUCCEEDED(SQLGetInfo(handle->dbc, SQL_DRIVER_VER, text, sizeof text, &length))) {
            status = ReportError(handle, "GetDrvVer");
            break;
        }
        // A text that does not give three numbers is taken as it is.
        driver = DriverVersionNumber(text);
        if (driver >= 0 && driver < MIN_DRIVER_VERSION)
            status = IssueMessage(handle, 902, driver, MIN_DRIVER_VERSION);
    } while (false);
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg("GetVersions: Svr: %ld, Drv: %ld, Result %d\n", handle->server_version, driver, status);
    return status;
}

// ---- job, format and table lookups ------------------------------------------------------------

int16_t GetJobDetails(ImpExpHandle *handle, const char *job_name, const char *prefix, char *format, char *path)
{
    // The prefix is put straight before the table names, so a schema must come with its dot:
    // "ETL." gives ETL.OXA_FILE, while null or empty gives the bare name.
    if (!prefix)
        prefix = "";
    // Both outputs are emptied first, so they are valid texts on the failure paths as well. The
    // caller's buffers must hold JOB_FORMAT_SIZE and JOB_PATH_SIZE bytes, the sizes bound below.
    format[0] = 0;
    path[0] = 0;
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg(">GetJobDetails for Job '%s', Schema '%s'\n", job_name, prefix);
    std::string sql = std::string("SELECT Trim(Upper(FileName)), Trim(PathName), Trim(Upper(Fmt)), Type   FROM ") +
                      prefix + "OXA_FILE a, " + prefix + "OXA_FILE_FORMAT b   WHERE UPPER(FileName) = upper(" +
                      SqlLiteral(job_name) + ")   AND upper(a.FMT) = upper(b.NAME)";
    if (handle->trace & TRACE_SESSION)
        TraceMsg("Scan OXA_FILE: %s\n", sql);
    int16_t status = IMPEXP_SUCCESS;
    char scratch[JOB_FORMAT_SIZE], scratch2[JOB_FORMAT_SIZE];
    SQLLEN ind[4] = {0, 0, 0, 0};
    SQLSMALLINT type = 0;
    SQLHSTMT st = handle->stmt;
    do {
        if (!SQL_SUCCEEDED(exec_sql(st, sql))) {
            status = ReportError(handle, "select from OXA_FILE");
            break;
        }
        SQLBindCol(st, 1, SQL_C_CHAR, scratch, sizeof scratch, &ind[0]);
        SQLBindCol(st, 2, SQL_C_CHAR, path, JOB_PATH_SIZE, &ind[1]);
        SQLBindCol(st, 3, SQL_C_CHAR, format, JOB_FORMAT_SIZE, &ind[2]);
        SQLBindCol(st, 4, SQL_C_SSHORT, &type, 0, &ind[3]);
        // The bindings point at the caller's path and format, so this fetch already delivers the
        // result. The query joins both tables, so message 203 comes for an unknown job and also
        // for a job whose format has no row in OXA_FILE_FORMAT.
        SQLRETURN rc = SQLFetch(st);
        if (rc == SQL_NO_DATA) {
            status = IssueMessage(handle, 203, prefix, job_name);
            break;
        }
        if (!SQL_SUCCEEDED(rc)) {
            status = ReportError(handle, "fetch from OXA_FILE");
            break;
        }
        // A NULL path or format reads as empty.
        if (ind[1] == SQL_NULL_DATA)
            path[0] = 0;
        if (ind[2] == SQL_NULL_DATA)
            format[0] = 0;
        // Only the question whether there is a second row remains: the
        // outputs keep the first.
        SQLFreeStmt(st, SQL_UNBIND);
        // One column is enough to see whether the job name is ambiguous. A row here gives message
        // 206; SQL_NO_DATA is the good case.
        SQLBindCol(st, 1, SQL_C_CHAR, scratch2, sizeof scratch2, &ind[0]);
        rc = SQLFetch(st);
        if (SQL_SUCCEEDED(rc))
            status = IssueMessage(handle, 206, prefix, job_name);
        else if (rc != SQL_NO_DATA)
            status = ReportError(handle, "fetch-2 from OXA_FILE");
    } while (false);
    // Reached on success and failure alike: it closes the cursor and removes the bindings to the
    // scratch buffers before this frame ends.
    status = MinResult(status, DoCommit(handle));
    // Type 1 is what GetFormatDetails stores for 'NRB' when it fills a new format table, and a
    // handle marked nrb_file accepts no other. A NULL type is refused too, since type then keeps
    // its initial 0.
    if (status == IMPEXP_SUCCESS && type != 1 && handle->nrb_file)
        status = IssueMessage(handle, 223, format);
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg("<GetJobDetails - pathname '%s', format '%s', result %d\n", path, format, status);
    return status;
}

int16_t GetFormatDetails(ImpExpHandle *handle, const char *format_name, const char *prefix, RecordLayout *layout,
                         uint8_t *charset, uint8_t optimise)
{
    if (!prefix)
        prefix = "";
    if (!format_name)
        format_name = "";
    // A default for a lookup that fails; on the successful paths file_type is set again.
    layout->file_type = FILE_UDF;
    *charset = 0;
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg(">GetFormatDetails for Fmt '%s', Schema '%s'\n", format_name, prefix);
    int16_t status = IMPEXP_SUCCESS;
    // With optimise set, CSV is answered without touching the server, so there is no transaction
    // to end and the charset stays 0. Without it CSV goes through the format table like any other
    // name.
    if (strcasecmp(format_name, "CSV") == 0 && optimise) {
        layout->file_type = FILE_CSV;
        if (handle->trace & TRACE_ROUTINES)
            TraceMsg("<GetFormatDetails - FileType %d, Charset %d, result %d\n", layout->file_type, *charset, status);
        return status;
    }
    SQLHSTMT st = handle->stmt;
    std::string sql = std::string("SELECT Type, Charset   FROM ") + prefix +
                      "OXA_FILE_FORMAT WHERE UPPER(NAME) = upper(" + SqlLiteral(format_name) + ")";
    bool selected = false;
    // Two rounds at most. When the first select fails for want of the table, the table is created,
    // or found to have been created by another session, and the second round reads it. A failure
    // in the second round is final.
    for (int attempt = 0; attempt < 2 && status == IMPEXP_SUCCESS && !selected; ++attempt) {
        if (handle->trace & TRACE_SESSION)
            TraceMsg("Scan OXA_FILE_FORMAT: %s\n", sql);
        if (SQL_SUCCEEDED(exec_sql(st, sql))) {
            selected = true;
            break;
        }
        FirstDiag diag;
        ReadFirstDiag(SQL_HANDLE_STMT, st, &diag);
        // Only CI3013 in the first round, taken as the table not existing, leads on to creating
        // it. The diagnostic has been read before close_cursor, because the next call on the
        // statement replaces it.
        if (attempt > 0 || diag.native != CI3013) {
            status = ReportError(handle, "select from OXA_FILE_FORMAT");
            break;
        }
        close_cursor(handle);
        std::string create = std::string("create table ") + prefix +
                             "OXA_FILE_FORMAT(name char(32) not null, type integer, charset integer, endian integer, "
                             "unique(name))";
        if (handle->trace & TRACE_SESSION)
            TraceMsg("%s\n", create);
        if (SQL_SUCCEEDED(exec_sql(st, create))) {
            // The new table starts with the two built-in formats, and the DoCommit at the end
            // keeps both table and rows. When the insert fails, the status ends the loop in spite
            // of the continue.
            std::string fill = std::string("insert into ") + prefix + "OXA_FILE_FORMAT values ('NRB', 1, 0, 0)\n" +
                               "insert into " + prefix + "OXA_FILE_FORMAT values ('CSV', 2, 0, 0)";
            if (!SQL_SUCCEEDED(exec_sql(st, fill)))
                status = ReportError(handle, "insert into newly created OXA_FILE_FORMAT");
            close_cursor(handle);
            continue;
        }
        ReadFirstDiag(SQL_HANDLE_STMT, st, &diag);
        if (diag.native != CI8023) {
            status = ReportError(handle, "creation of OXA_FILE_FORMAT");
            break;
        }
        // Another session made it meanwhile: read the format from its table,
        // in a transaction that can see it.
        DoRollback(handle);
    }
    if (selected) {
        SQLSMALLINT type = 0, set = 0;
        SQLLEN ind[2] = {0, 0};
        SQLBindCol(st, 1, SQL_C_SSHORT, &type, 0, &ind[0]);
        SQLBindCol(st, 2, SQL_C_SSHORT, &set, 0, &ind[1]);
        SQLRETURN rc = SQLFetch(st);
        if (SQL_SUCCEEDED(rc)) {
            layout->file_type = ind[0] == SQL_NULL_DATA ? 0 : static_cast<uint8_t>(type);
            *charset = ind[1] == SQL_NULL_DATA ? 0 : static_cast<uint8_t>(set);
        } else if (rc == SQL_NO_DATA) {
            // The two built-in names work even when the format table has no row for them, with
            // charset 0; any other name ends in message 204.
            if (strcasecmp(format_name, "CSV") == 0)
                layout->file_type = FILE_CSV;
            else if (strcasecmp(format_name, "NRB") == 0)
                layout->file_type = FILE_NRB;
            else
                status = IssueMessage(handle, 204, prefix, format_name);
        } else {
            status = ReportError(handle, "fetch from OXA_FILE_FORMAT");
        }
    }
    status = MinResult(status, DoCommit(handle));
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg("<GetFormatDetails - FileType %d, Charset %d, result %d\n", layout->file_type, *charset, status);
    return status;
}

// Looks the table up without creating it and without a message when it is not there. *table_id is
// written only when a row was fetched and otherwise keeps the caller's value, which the closing
// trace then shows.
int16_t GetTableId(ImpExpHandle *handle, const char *table_name, int32_t *table_id)
{
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg(">GetTableId for table '%s'\n", table_name);
    int16_t status = IMPEXP_SUCCESS;
    SQLHSTMT st = handle->stmt;
    std::string sql = table_id_sql(table_name);
    if (handle->trace & TRACE_SESSION)
        TraceMsg("Count OXA_TABLE: %s\n", sql);
    SQLINTEGER id = 0;
    SQLLEN ind = 0;
    do {
        if (sql.empty()) {
            status = IssueMessage(handle, 101);
            break;
        }
        if (!SQL_SUCCEEDED(exec_sql(st, sql))) {
            status = ReportError(handle, "select from OXA_TABLE");
            break;
        }
        if (!SQL_SUCCEEDED(SQLBindCol(st, 1, SQL_C_SLONG, &id, 0, &ind))) {
            status = ReportError(handle, "OXA_TABLE bind-1");
            break;
        }
        SQLRETURN rc = SQLFetch(st);
        if (rc == SQL_NO_DATA)
            status = IMPEXP_NO_MORE_DATA;
        else if (!SQL_SUCCEEDED(rc))
            status = ReportError(handle, "fetch from OXA_TABLE");
        else
            *table_id = id;
    } while (false);
    status = MinResult(status, DoCommit(handle));
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg("<GetTableId - TableId %ld, result %d\n", *table_id, status);
    return status;
}

// Only the two converting imports may make a table, and only when their parameters ask for it.
// OP_IMP_LOAD reads the catalogue too but is not among them.
bool CreateTableAllowed(const ImpExpHandle *handle)
{
    return (handle->kind == OP_IMP_CONV || handle->kind == OP_IMP_CONV_LOAD) && handle->import_params &&
           handle->import_params->create_table;
}

// Gives the id of a table and, where CreateTableAllowed agrees, makes a missing table first. An id
// of 0 or more is taken as known and returned without a query, so the caller passes a negative one
// to have it looked up.
int16_t GetTableIdCreate(ImpExpHandle *handle, const char *table_name, int32_t *table_id)
{
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg(">GetTableIdCreate for table '%s', Id %ld\n", table_name, *table_id);
    if (*table_id >= 0) {
        if (handle->trace & TRACE_ROUTINES)
            TraceMsg("<GetTableIdCreate - TableId %ld, result %d\n", *table_id, 0);
        return IMPEXP_SUCCESS;
    }
    std::string name = TableNameWord(table_name);
    std::string sql = table_id_sql(table_name);
    int16_t status = IMPEXP_SUCCESS;
    SQLHSTMT st = handle->stmt;
    bool allowed = CreateTableAllowed(handle);
    // Round 0 looks; when it finds nothing and creation is allowed, the hook runs and round 1
    // looks again for the new table's id. Without permission there is one round, and a missing
    // table goes straight to message 205.
    for (int run = 0; run < (allowed ? 2 : 1); ++run) {
        if (sql.empty()) {
            status = IssueMessage(handle, 101);
            break;
        }
        if (handle->trace & TRACE_SESSION)
            TraceMsg("Count OXA_TABLE: %s\n", sql);
        if (!SQL_SUCCEEDED(exec_sql(st, sql))) {
            status = ReportError(handle, "select from OXA_TABLE");
            break;
        }
        SQLINTEGER id = 0;
        SQLLEN ind = 0;
        if (!SQL_SUCCEEDED(SQLBindCol(st, 1, SQL_C_SLONG, &id, 0, &ind))) {
            status = ReportError(handle, "OXA_TABLE bind-1");
            break;
        }
        SQLRETURN rc = SQLFetch(st);
        if (SQL_SUCCEEDED(rc)) {
            *table_id = id;
            break;
        }
        if (rc != SQL_NO_DATA) {
            status = ReportError(handle, "fetch from OXA_TABLE");
            break;
        }
        if (run == 0 && allowed) {
            // The commit must precede the hook: it closes the cursor on the shared statement and
            // unbinds id, which lives only in this round. A null hook counts as a failure.
            status = DoCommit(handle);
            if (status == IMPEXP_SUCCESS && g_AutoCreateTable)
                status = g_AutoCreateTable(handle);
            else if (status == IMPEXP_SUCCESS)
                status = IMPEXP_ERROR;
            if (status == IMPEXP_SUCCESS)
                continue;
        }
        // Reached when creation is not allowed, when it failed and when round 1 still finds no
        // row, so message 205 comes on top of whatever the hook reported.
        status = MinResult(status, IssueMessage(handle, 205, name));
        break;
    }
    status = MinResult(status, DoCommit(handle));
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg("<GetTableIdCreate - TableId %ld, result %d\n", *table_id, status);
    return status;
}

// Counts the fields and checks with one query that they are numbered from 1 without a gap: the
// least number must be 1 and the greatest must equal the number of rows. Fields 1, 2, 4 give min
// 1, max 4 and 3 rows, hence message 215. A doubled number can balance a gap, as in 1, 2, 2, 4;
// GetAllFieldDetails compares each FNO with its place and posts 209 for that. The count stays 0
// unless the tests pass.
int16_t GetFieldCount(ImpExpHandle *handle, const char *format_name, const char *prefix, int16_t *count)
{
    if (!prefix)
        prefix = "";
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg(">GetFieldCount for format '%s'\n", format_name);
    *count = 0;
    int16_t status = IMPEXP_SUCCESS;
    SQLHSTMT st = handle->stmt;
    std::string sql = std::string("SELECT MAX(FNO), MIN(FNO), COUNT(*)  FROM ") + prefix +
                      "OXA_FIELD WHERE UPPER(FMT)=upper(" + SqlLiteral(format_name) + ")";
    if (handle->trace & TRACE_SESSION)
        TraceMsg("Count OXA_TABLE: %s\n", sql);
    SQLSMALLINT max = 0, min = 0, rows = 0;
    SQLLEN ind[3] = {0, 0, 0};
    do {
        if (!SQL_SUCCEEDED(exec_sql(st, sql))) {
            status = ReportError(handle, "sel-count from OXA_FIELD");
            break;
        }
        SQLBindCol(st, 1, SQL_C_SSHORT, &max, 0, &ind[0]);
        SQLBindCol(st, 2, SQL_C_SSHORT, &min, 0, &ind[1]);
        SQLBindCol(st, 3, SQL_C_SSHORT, &rows, 0, &ind[2]);
        if (!SQL_SUCCEEDED(SQLFetch(st))) {
            status = ReportError(handle, "fetch-count from OXA_FIELD");
            break;
        }
        if (ind[0] == SQL_NULL_DATA)
            max = 0;
        if (ind[1] == SQL_NULL_DATA)
            min = 0;
        // Tested first, because MAX and MIN over no rows are NULL and read as 0 here; the test on
        // min would otherwise blame the numbering of a format that has no fields.
        if (rows == 0)
            status = IssueMessage(handle, 213, format_name);
        else if (min != 1)
            status = IssueMessage(handle, 214, format_name, min);
        else if (max != rows)
            status = IssueMessage(handle, 215, format_name, max, rows);
        else
            *count = rows;
    } while (false);
    status = MinResult(status, DoCommit(handle));
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg("<GetFieldCount - Fields %d, result %d\n", *count, status);
    return status;
}

// ---- the record layout's definitions ---------------------------------------------------------------

int32_t AppendBlankConvDefs(ImpExpHandle *handle, ConvDef *defs, uint8_t file_type, int32_t n, int32_t b)
{
    // Clears the b definitions after the first n and marks those whose position, counted from 1,
    // is in the handle's excluded list; the array must already have room for n + b. Marks among
    // the first n tell how much of the list is used up. With n = 3, b = 3 and the list 2, 5,
    // definition 2 is already marked, so place starts at 1 and position 5 gets the mark.
    int32_t place = 0;
    for (int32_t i = 0; i < n; ++i)
        if (defs[i].Excluded)
            ++place;
    const int32_t *excluded = handle ? handle->excluded_columns : nullptr;
    int32_t excluded_count = handle && excluded ? handle->excluded_count : 0;
    for (int32_t j = n + 1; j <= n + b; ++j) {
        ConvDef &d = defs[j - 1];
        memset(&d, 0, sizeof d);
        // For FILE_UDF the number stays 0 until GetAllFieldDetails assigns it; other types number
        // their fields by position.
        if (file_type != FILE_UDF)
            d.FieldNo = static_cast<int16_t>(j);
        // Passes entries below j, such as the second of a doubled entry. The walk only goes
        // forward, so the list has to be in ascending order.
        while (place < excluded_count && excluded[place] < j)
            ++place;
        if (place < excluded_count && excluded[place] == j) {
            d.Excluded = 1;
            ++place;
        }
    }
    return n + b;
}

// Puts the second letter into the top byte, the first into the next one and reads the rest as
// hexadecimal into the low 16 bits. For "CI3013" 'I' is 0x49 and 'C' is 0x43, so the result is
// 0x49433013. A null or a text of fewer than two characters gives 0.
int32_t ParseServerErrorCode(const char *code)
{
    if (!code || strlen(code) < 2)
        return 0;
    uint32_t number = static_cast<uint32_t>(strtoul(code + 2, nullptr, 16)) & 0xFFFF;
    uint32_t value = (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 16) |
                     (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 24) | number;
    return static_cast<int32_t>(value);
}

namespace {

// The buffers the columns of a table are read into: the catalogue's row
// is bound to them, and a query's column names described into name.
struct ColumnRow {
    // Room for 128 characters and the terminator, the limit to which describe_query_column holds a
    // name as well.
    char16_t name[129];
    // Only the name and the precision have an indicator of their own, because only for them is a
    // NULL told apart; the other columns share ind, which is not read.
    SQLLEN name_ind = 0, prec_ind = 0, ind = 0;
    SQLSMALLINT seq = 0, datatype = 0, numtype = 0, length = 0, precisn = 0, scale = 0, nulls = 0;
    SQLINTEGER charset = 0;
};

// One column as a definition takes it.
struct ColumnFacts {
    // col_no counts the table's columns from 1, without the excluded places.
    int16_t type = 0, size = 0, col_scale = 0, col_no = 0;
    uint8_t nullable = 0;
    int32_t set = 0;
};

// How far reading the columns went.
struct ColumnScan {
    // k counts the places passed, excluded ones included; k - excluded is the number of real
    // columns.
    int32_t k = 0, excluded = 0;
    // The loop only records these; GetAllColumnDetails turns them into messages when no other
    // failure has set the status.
    bool found = false, fetch_failed = false, describe_failed = false;
};

int16_t column_details_done(ImpExpHandle *handle, int16_t result)
{
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg("<GetAllColumnDetails, result %d\n", result);
    return result;
}

// The catalogue queries for the table's columns, with the character set
// and, for a server without it, with 0 in its place; false when the name
// is no table name.
bool catalogue_column_queries(const char *table_name, int32_t table_id, std::string texts[2])
{
    // A known id saves the joins that resolve the name. Each form of the query orders by SEQ,
    // which read_column_defs needs because it compares SEQ with the place it has reached.
    if (table_id >= 0) {
        for (int a = 0; a < 2; ++a)
            texts[a] = std::string("SELECT NAME, SEQ, DATATYPE, NUMTYPE, LENGTH, PRECISN, SCALE, NULLS, ") +
                       (a == 0 ? "CHARSET" : "0") + "   FROM SYS.OXA_COLUMN WHERE TABLE_ID = " +
                       std::to_string(table_id) + "   ORDER BY SEQ AT NOW";
        return true;
    }
    std::string schema, table;
    if (SplitTableName(table_name, &schema, &table) != 0)
        return false;
    for (int a = 0; a < 2; ++a) {
        std::string head = std::string("select c.name, c.seq, c.datatype, c.numtype, c.length, c.precisn,  "
                                       "c.scale, c.nulls, ") +
                           (a == 0 ? "c.charset" : "0") + " from sys.oxa_column c, sys.oxa_table t, ";
        if (!schema.empty())
            texts[a] = head + " sys.oxa_schema s  where upper(t.name) = upper(" + SqlLiteral(table.c_str()) +
                       ") and t.schema_id = s.id  and upper(s.name)=upper(" + SqlLiteral(schema.c_str()) +
                       ")  and t.id = c.table_id order by c.seq at now";
        else
            texts[a] = head + " sys.oxa_user u  where upper(t.name) = upper(" + SqlLiteral(table.c_str()) +
                       ") and u.name = user and  u.dflt_scno = t.schema_id and  t.id = c.table_id order by "
                       "c.seq at now";
    }
    return true;
}

// The catalogue's rows for the table selected and bound to row; false
// with the result to end with.
bool select_catalogue_columns(ImpExpHandle *handle, const char *table_name, int32_t table_id, ColumnRow &row,
                              int16_t *result)
{
    SQLHSTMT st = handle->stmt;
    std::string texts[2];
    if (!catalogue_column_queries(table_name, table_id, texts)) {
        *result = IssueMessage(handle, 101);
        return false;
    }
    bool executed = false;
    for (const std::string &sql : texts) {
        if (handle->trace & TRACE_SESSION)
            TraceMsg("%s\n", sql);
        if (SQL_SUCCEEDED(exec_sql(st, sql))) {
            executed = true;
            break;
        }
        // Any failure of the first text leads to the second. After the second nothing is closed,
        // so that its diagnostics are still there to be reported.
        if (&sql == &texts[0])
            close_cursor(handle);
    }
    if (!executed) {
        *result = MinResult(ReportError(handle, "select from OXA_COLUMN"), DoCommit(handle));
        return false;
    }
    // The entries stand in the order of the select list, since the index gives the column number.
    // They point into row, which must therefore live until the bindings are dropped.
    struct {
        SQLSMALLINT type;
        void *value;
        SQLLEN size;
        SQLLEN *ind;
    } binds[9] = {{SQL_C_WCHAR, row.name, sizeof row.name, &row.name_ind}, {SQL_C_SSHORT, &row.seq, 0, &row.ind},
                  {SQL_C_SSHORT, &row.datatype, 0, &row.ind},             {SQL_C_SSHORT, &row.numtype, 0, &row.ind},
                  {SQL_C_SSHORT, &row.length, 0, &row.ind},               {SQL_C_SSHORT, &row.precisn, 0, &row.prec_ind},
                  {SQL_C_SSHORT, &row.scale, 0, &row.ind},                {SQL_C_SSHORT, &row.nulls, 0, &row.ind},
                  {SQL_C_SLONG, &row.charset, 0, &row.ind}};
    for (int c = 0; c < 9; ++c) {
        if (!SQL_SUCCEEDED(SQLBindCol(st, static_cast<SQLUSMALLINT>(c + 1), binds[c].type, binds[c].value,
                                      binds[c].size, binds[c].ind))) {
            // Reported before the commit, whose calls on the same statement would replace the
            // diagnostics.
            int16_t status = ReportError(handle, FormatText("OXA_COL bind-%d", c + 1).c_str());
            *result = MinResult(status, DoCommit(handle));
            return false;
        }
    }
    return true;
}

// The table's select list (or the text itself, when it is a query)
// prepared; false with the result to end with.
bool prepare_query_columns(ImpExpHandle *handle, const char *table_name, SQLSMALLINT *result_columns,
                           int16_t *result)
{
    // The text is only prepared, not executed, as the column descriptions are all that is wanted.
    // It must stay prepared until describe_query_column has gone through the columns.
    SQLHSTMT st = handle->stmt;
    std::string sql = std::string("select * from ") + table_name;
    if (handle->trace & TRACE_SESSION)
        TraceMsg("%s\n", sql);
    SQLRETURN rc = SQLPrepare(st, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())), SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) {
        // The text may be a query rather than a table name.
        FirstDiag diag;
        ReadFirstDiag(SQL_HANDLE_STMT, st, &diag);
        if (diag.native == CI2012 || diag.native == CI2013) {
            if (handle->trace & TRACE_SESSION)
                TraceMsg("%s\n", table_name);
            rc = SQLPrepare(st, reinterpret_cast<SQLCHAR *>(const_cast<char *>(table_name)), SQL_NTS);
        }
    }
    if (!SQL_SUCCEEDED(rc)) {
        int16_t status = ReportError(handle, "prepare query");
        *result = MinResult(status, DoRollback(handle));
        return false;
    }
    SQLNumResultCols(st, result_columns);
    return true;
}

// The definitions start over; false when no room could be had.
bool restart_conv_defs(ImpExpHandle *handle, RecordLayout *layout)
{
    // Goes over the whole capacity and not just def_count, so that no definition's buffers are
    // left behind. A definition owns its two buffers and its translation; the cast is needed
    // because the translation is kept as a pointer to const.
    for (int32_t i = 0; i < layout->def_capacity; ++i) {
        IeFree(layout->defs[i].FieldData);
        IeFree(layout->defs[i].ColData);
        if (layout->defs[i].Translation)
            iecharsettranslate_free(const_cast<CharsetTranslation *>(layout->defs[i].Translation));
    }
    IeFree(layout->defs);
    layout->defs = nullptr;
    layout->def_capacity = 0;
    layout->def_count = 0;
    // Eight is only a start; read_column_defs doubles the capacity as columns arrive.
    return GrowConvDefs(handle, layout, 8) == IMPEXP_SUCCESS;
}

// The catalogue's next column; SQL_NO_DATA at the end, an error code when
// the fetch failed.
SQLRETURN fetch_catalogue_column(ImpExpHandle *handle, ColumnRow &row, ColumnFacts &c, int16_t &status)
{
    SQLRETURN rc = SQLFetch(handle->stmt);
    if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc))
        return rc;
    // ODBC does not write the value buffer for a NULL, so without this the precision of the column
    // before would remain in it.
    if (row.prec_ind == SQL_NULL_DATA)
        row.precisn = 0;
    if (row.name_ind == SQL_NULL_DATA)
        row.name[0] = 0;
    else
        trim_wide_right(row.name);
    // The mapping's outcome goes to status, while the return value speaks only of the fetch; the
    // caller has to look at both.
    status = MapCatalogueType(handle, row.datatype, row.numtype, row.length, row.precisn, row.scale, &c.type, &c.size,
                              &c.col_scale);
    // SEQ counts from 0, col_no from 1.
    c.col_no = static_cast<int16_t>(row.seq + 1);
    c.nullable = static_cast<uint8_t>(row.nulls);
    c.set = row.charset;
    return rc;
}

// Column j of the prepared query; false when the driver cannot describe it.
bool describe_query_column(SQLHSTMT st, SQLSMALLINT j, char16_t name[129], ColumnFacts &c)
{
    SQLSMALLINT name_length = 0, sql_type = 0, digits = 0, can_be_null = 0;
    SQLULEN column_size = 0;
    SQLRETURN rc = SQLDescribeColW(st, static_cast<SQLUSMALLINT>(j), reinterpret_cast<SQLWCHAR *>(name), 129,
                                   &name_length, &sql_type, &column_size, &digits, &can_be_null);
    if (!SQL_SUCCEEDED(rc))
        return false;
    // The driver gives the full length even when it had to cut the name, so the index is held
    // between 0 and 128: a name of 200 characters is ended at index 128, the last of the buffer.
    name[name_length < 0 ? 0 : name_length > 128 ? 128 : name_length] = 0;
    c.type = sql_type == SQL_TYPE_DATE        ? SQL_DATE
             : sql_type == SQL_TYPE_TIME      ? SQL_TIME
             : sql_type == SQL_TYPE_TIMESTAMP ? SQL_TIMESTAMP
                                              : sql_type;
    // Sizes are 16 bits wide in a definition.
    c.size = static_cast<int16_t>(column_size > 32767 ? 32767 : column_size);
    c.col_scale = digits;
    c.col_no = j;
    // A column whose nullability the driver does not know counts as not nullable.
    c.nullable = can_be_null == SQL_NULLABLE ? 1 : 0;
    return true;
}

void fill_conv_def(const RecordLayout *layout, ConvDef &d, const char16_t *name, const ColumnFacts &c,
                   int32_t excluded)
{
    d.ColNo = c.col_no;
    d.ColType = c.type;
    d.ColPrec = c.size;
    d.ColScale = c.col_scale;
    d.Nullable = c.nullable;
    d.SetNull = 1;
    d.ColCharset = c.set;
    d.UnknownCodepoint = layout->unknown_codepoint;
    memcpy(d.Name, name, sizeof d.Name);
    // The separator texts go by place, excluded places included: column 2 behind one excluded
    // place gives 2 + 1 - 1 = 2, the third character.
    int32_t p = c.col_no + excluded - 1;
    d.DecimalPoint = char_at(layout->decimal_points, p, '.');
    d.ThousandsSeparator = char_at(layout->thousands_separators, p, ',');
}

// An imported character column's translation into its character set;
// false, with the status set, when the column's set cannot be written.
bool load_column_translation(ImpExpHandle *handle, ConvDef &d, const ColumnFacts &c, const char *table_name,
                             int16_t &status)
{
    // A set that is not built in needs its translation loaded over the connection. The definition
    // keeps it, and restart_conv_defs frees it.
    if (!IsBuiltinCharset(c.set)) {
        d.Translation = iecharsettranslate_load(handle, handle->dbc, c.set, TRANSLATE_TO_SET);
        if (!d.Translation) {
            status = IMPEXP_ERROR;
            return false;
        }
    } else if (CharsetCharWidth(c.set) <= 0 && c.type == SQL_CHAR) {
        // A CHAR column in a built-in set without a positive character width is refused with
        // message 399; a VARCHAR column passes.
        char16_t table[129];
        Utf8ToWideName(table, table_name);
        status = IssueMessage(handle, 399, c.col_no, table, c.set);
        return false;
    }
    return true;
}

// A definition for each of the table's columns, the excluded places kept.
int16_t read_column_defs(ImpExpHandle *handle, RecordLayout *layout, const char *table_name, ColumnRow &row,
                         SQLSMALLINT result_columns, ColumnScan &scan)
{
    const bool catalogue = is_catalogue_kind(handle->kind);
    const bool import = is_import_kind(handle->kind);
    int16_t status = IMPEXP_SUCCESS;
    // References, so that the caller sees how far the walk came whichever way the loop ends.
    int32_t &k = scan.k, &excluded = scan.excluded;
    for (; status == IMPEXP_SUCCESS; ++k) {
        // A query has a known number of columns; a catalogue read ends instead when the fetch
        // finds no more rows.
        if (!catalogue && k - excluded >= result_columns)
            break;
        // Grows while one definition is still spare: with a capacity of 8 the step to 16 comes at
        // k = 7. The reference d is taken only afterwards, as growing may replace the array.
        if (k + 1 >= layout->def_capacity && GrowConvDefs(handle, layout, layout->def_capacity * 2) != 0) {
            status = IMPEXP_ERROR;
            break;
        }
        ConvDef &d = layout->defs[k];
        // An excluded place uses up a definition but no column of the table, so nothing is fetched
        // or described for it.
        if (d.Excluded) {
            ++excluded;
            continue;
        }
        ColumnFacts c;
        // Cleared as a whole because fill_conv_def copies a whole array; nothing of the previous,
        // longer name may remain behind the terminator.
        memset(row.name, 0, sizeof row.name);
        if (catalogue) {
            SQLRETURN rc = fetch_catalogue_column(handle, row, c, status);
            if (rc == SQL_NO_DATA)
                break;
            if (!SQL_SUCCEEDED(rc)) {
                scan.fetch_failed = true;
                break;
            }
            scan.found = true;
        } else if (!describe_query_column(handle->stmt, static_cast<SQLSMALLINT>(k + 1 - excluded), row.name, c)) {
            scan.describe_failed = true;
            break;
        }
        if (handle->trace & TRACE_COLUMNS)
            TraceMsg("%3d (%d, %3d, %3d, %3d, %3d) => (%2d, %3d, %d, %d), %d, %ls\n", row.seq + 1, row.datatype,
                     row.numtype, row.length, row.precisn, row.scale, c.type, c.size, c.col_scale, d.Alignment, status,
                     row.name);
        if (status != IMPEXP_SUCCESS)
            break;
        fill_conv_def(layout, d, row.name, c, excluded);
        if (import && (c.type == SQL_CHAR || c.type == SQL_VARCHAR) &&
            !load_column_translation(handle, d, c, table_name, status))
            continue;
        // SEQ has to equal the number of real columns before this one. With the second place
        // excluded, SEQ 1 arrives at k = 2, and 2 - 1 = 1 fits; a gap in SEQ gives message 208.
        if (catalogue && row.seq != k - excluded) {
            log_printf(LOG_ERROR, "nSeq=%d, convDefsOffset=%d, excludedSoFar=%d\n", row.seq, k, excluded);
            status = IssueMessage(handle, 208, table_name);
        }
    }
    return status;
}

} // namespace

// Rebuilds the column definitions: select or prepare, start the definitions over, walk the
// columns, then report and commit. Definitions made earlier are gone after this, so the fields
// have to be read afterwards, as BuildConvDefs does.
int16_t GetAllColumnDetails(ImpExpHandle *handle, RecordLayout *layout, const char *table_name, int32_t table_id)
{
    if (!table_name)
        table_name = "";
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg(">GetAllColumnDetails, Table %s, Id %ld\n", table_name, table_id);
    bool catalogue = is_catalogue_kind(handle->kind);
    SQLSMALLINT result_columns = 0;
    ColumnRow row;
    int16_t result = IMPEXP_SUCCESS;
    if (catalogue ? !select_catalogue_columns(handle, table_name, table_id, row, &result)
                  : !prepare_query_columns(handle, table_name, &result_columns, &result))
        return column_details_done(handle, result);
    if (!restart_conv_defs(handle, layout))
        return column_details_done(handle, IMPEXP_ERROR);

    ColumnScan scan;
    int16_t status = read_column_defs(handle, layout, table_name, row, result_columns, scan);
    // The scan's own failures are posted before DoCommit, which would clear the diagnostics that
    // the report reads. A catalogue without a single row for the table gives message 216.
    if (status == IMPEXP_SUCCESS) {
        if (catalogue && !scan.found && !scan.fetch_failed)
            status = IssueMessage(handle, 216, table_name);
        else if (scan.fetch_failed)
            status = ReportError(handle, "fetch from OXA_COLUMN");
        else if (scan.describe_failed)
            status = ReportError(handle, "SQLDescribeCol()");
    }
    layout->column_count = static_cast<int16_t>(scan.k - scan.excluded);
    // Also takes away the bindings to row, which lives in this frame.
    status = MinResult(status, DoCommit(handle));
    return column_details_done(handle, status);
}

// Reads the fields in the order of FNO and lays each onto the definition of the column with the
// same name, or onto a new one behind the columns. It needs the definitions that
// GetAllColumnDetails made; a paired definition ends with both ColNo and FieldNo set.
int16_t GetAllFieldDetails(ImpExpHandle *handle, RecordLayout *layout, const char *format_name, const char *prefix)
{
    if (!prefix)
        prefix = "";
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg(">GetAllFieldDetails\n");
    SQLHSTMT st = handle->stmt;
    int16_t status = IMPEXP_SUCCESS;
    std::string sql = std::string("SELECT COL_NAME, TYPE, TERMINATOR, LENGTH, NBYTE, CHARSET, ENDIAN, FNO   FROM ") +
                      prefix + "OXA_FIELD WHERE UPPER(FMT) = upper(" + SqlLiteral(format_name) + ") ORDER BY FNO";
    if (handle->trace & TRACE_SESSION)
        TraceMsg("%s\n", sql);
    // New definitions go after every position the columns took, excluded
    // ones included, so that no column's definition is written over.
    int32_t next = layout->column_count;
    // Three columns with places 2 and 6 excluded stand at places 1, 3 and 4. next starts at 3,
    // rises to 4 for the last column and to 6 for the excluded place, so the first new field takes
    // index 6, the seventh place.
    for (int32_t i = 0; i < layout->def_capacity; ++i)
        if ((layout->defs[i].ColNo != 0 || layout->defs[i].Excluded) && i + 1 > next)
            next = i + 1;
    do {
        if (!SQL_SUCCEEDED(exec_sql(st, sql))) {
            status = ReportError(handle, "select from OXA_FIELD");
            break;
        }
        char col_name[129];
        SQLLEN name_ind = 0, ind = 0;
        SQLSMALLINT v[7] = {0, 0, 0, 0, 0, 0, 0}; // TYPE, TERMINATOR, LENGTH, NBYTE, CHARSET, ENDIAN, FNO
        bool bound = SQL_SUCCEEDED(SQLBindCol(st, 1, SQL_C_CHAR, col_name, sizeof col_name, &name_ind));
        if (!bound)
            status = ReportError(handle, "OXA_FIELD bind-1");
        for (int c = 0; c < 7 && bound; ++c) {
            if (!SQL_SUCCEEDED(SQLBindCol(st, static_cast<SQLUSMALLINT>(c + 2), SQL_C_SSHORT, &v[c], 0, &ind))) {
                status = ReportError(handle, FormatText("OXA_FIELD bind-%d", c + 2).c_str());
                bound = false;
            }
        }
        if (!bound)
            break;
        // Fields pair with the columns before them by name; the others go
        // after the columns.
        layout->def_count = static_cast<int16_t>(next);
        // Goes on after a warning and stops at anything lower.
        for (int32_t i = 0; status >= IMPEXP_WARNING; ++i) {
            memset(col_name, 0, sizeof col_name);
            SQLRETURN rc = SQLFetch(st);
            if (rc == SQL_NO_DATA)
                break;
            if (!SQL_SUCCEEDED(rc)) {
                status = ReportError(handle, "fetch from OXA_FIELD");
                break;
            }
            if (name_ind == SQL_NULL_DATA)
                col_name[0] = 0;
            TrimRight(col_name);
            FoldIdentifier(col_name);
            int16_t type = v[0], terminator = v[1], length = v[2], nbyte = v[3], set = v[4], endian = v[5], fno = v[6];
            if (handle->trace & TRACE_SESSION)
                TraceMsg("FLD %3d, (%2d, %3d, %3d, %3d, %d, %d) %s\n", fno, type, terminator, length, nbyte, set,
                         endian, col_name);
            // A field without a name never pairs with another field's definition.
            ConvDef *d = col_name[0] ? FindConvDef(layout, col_name) : nullptr;
            if (!d) {
                if (next >= layout->def_capacity &&
                    GrowConvDefs(handle, layout, layout->def_capacity > 0 ? layout->def_capacity * 2 : 8) != 0) {
                    status = IMPEXP_ERROR;
                    break;
                }
                // next is an index and stays right when growing moves the array; the pointer is
                // taken from it only after that.
                d = &layout->defs[next++];
                layout->def_count = static_cast<int16_t>(next);
            }
            // A CHAR field of length 0 is treated as one of varying length; this must happen
            // before SelectConversions sees the definition.
            if (type == FIELD_CHAR && length == 0)
                type = FIELD_VARCHAR;
            // The number comes from the order of the rows and not from FNO, so it runs from 1
            // without gaps even when the stored numbers do not; a difference is posted as message
            // 209 below.
            d->FieldNo = static_cast<int16_t>(i + 1);
            d->FieldType = static_cast<uint8_t>(type);
            d->FieldLen = length;
            d->Terminator = static_cast<uint8_t>(terminator);
            d->FieldCharset = static_cast<uint8_t>(set);
            d->Endian = static_cast<uint8_t>(endian);
            d->PrefixSize = static_cast<uint8_t>(nbyte);
            Utf8ToWideName(d->Name, col_name);
            // ColNo is 0 for a field that paired with no column, and then there is no conversion
            // to choose.
            if (d->ColNo != 0)
                status = MinResult(status, SelectConversions(handle, d));
            if (fno != i + 1)
                status = MinResult(status, IssueMessage(handle, 209, format_name));
        }
    } while (false);
    // Set once more here so that the count also fits when the select or a binding failed before
    // the loop.
    layout->def_count = static_cast<int16_t>(next);
    status = MinResult(status, DoCommit(handle));
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg("<GetAllFieldDetails, NumConvDefs is now %d, result %d\n", layout->def_count, status);
    return status;
}

// The steps build on each other: the format decides whether the table matters at all, a missing
// table must exist before its columns can be read, and the definitions can be counted only when
// the columns are known. Warnings are carried along; a status below IMPEXP_WARNING returns at
// once.
int16_t GetFormatAndTable(ImpExpHandle *handle, RecordLayout *layout, const char *format_name, const char *prefix,
                          const char *table_name, int32_t *table_id)
{
    int16_t status = GetFormatDetails(handle, format_name, prefix, layout, &layout->file_charset,
                                      layout->optimise_setup);
    if (status < IMPEXP_WARNING)
        return status;
    if (layout->file_type != FILE_NRB && handle->nrb_file)
        return IssueMessage(handle, 223, format_name);
    if (CreateTableAllowed(handle)) {
        status = MinResult(status, GetTableIdCreate(handle, table_name, table_id));
        if (status < IMPEXP_WARNING)
            return status;
    }
    status = MinResult(status, GetAllColumnDetails(handle, layout, table_name, *table_id));
    if (status < IMPEXP_WARNING)
        return status;
    int32_t defs = 0;
    switch (layout->file_type) {
    case FILE_NRB:
        return IssueMessage(handle, 218, format_name);
    case FILE_CSV:
        layout->field_count = 0;
        // Excluded places need definitions too: 5 columns and 2 excluded places make 7.
        defs = layout->column_count + handle->excluded_count;
        break;
    case FILE_UDF: {
        int16_t fields = 0;
        status = MinResult(status, GetFieldCount(handle, format_name, prefix, &fields));
        if (status < IMPEXP_WARNING)
            return status;
        layout->field_count = fields;
        // Enough for the case that no field shares its name with a column; GetAllFieldDetails sets
        // the real count later. 5 columns and 6 fields reserve 11, and when 5 of the fields pair,
        // 6 remain in use.
        defs = layout->column_count + fields;
        break;
    }
    default:
        return IssueMessage(handle, 207, layout->file_type);
    }
    // Every definition counted must exist, also excluded positions beyond
    // the columns.
    if (defs > layout->def_capacity && GrowConvDefs(handle, layout, defs) != IMPEXP_SUCCESS)
        return IMPEXP_ERROR;
    layout->def_count = static_cast<int16_t>(defs);
    return status;
}

// Prepares a layout from format to aligned buffers. The table id is this call's own copy, so an id
// looked up or created on the way is not handed back to the caller.
int16_t BuildConvDefs(ImpExpHandle *handle, RecordLayout *layout, const char *format_name, const char *prefix,
                      const char *table_name, int32_t table_id)
{
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg(">BuildConvDefs, Format '%s', Schema '%s', Table '%s'\n", format_name, prefix ? prefix : "",
                 table_name);
    int16_t status = GetFormatAndTable(handle, layout, format_name, prefix, table_name, &table_id);
    if (layout->file_type == FILE_UDF && status == IMPEXP_SUCCESS) {
        status = GetAllFieldDetails(handle, layout, format_name, prefix);
        if (status >= IMPEXP_WARNING)
            status = MinResult(status, CheckNullableCols(handle, layout));
        // Gives back definitions reserved beyond need, such as 11 down to 6 when five of six
        // fields paired. A count of 0 is left out, as it would ask for a block of no bytes.
        if (status >= IMPEXP_WARNING && layout->def_count < layout->def_capacity && layout->def_count > 0) {
            void *shrunk = IeRealloc(handle, layout->defs, sizeof(ConvDef) * static_cast<size_t>(layout->def_count));
            if (!shrunk) {
                status = IMPEXP_ERROR;
            } else {
                layout->defs = static_cast<ConvDef *>(shrunk);
                // The capacity has to shrink with the block, because restart_conv_defs walks the
                // array by it.
                layout->def_capacity = layout->def_count;
            }
        }
    }
    if (status >= IMPEXP_WARNING) {
        // The pointer array is made anew only now that the definitions have reached their final
        // place; pointers into defs taken before the shrink could lead into a released block.
        IeFree(layout->by_field);
        layout->by_field = nullptr;
        if (layout->field_count >= 1) {
            layout->by_field = static_cast<ConvDef **>(
                IeCalloc(handle, sizeof(ConvDef *) * static_cast<size_t>(layout->field_count)));
            if (!layout->by_field)
                status = IMPEXP_ERROR;
        }
        if (status >= IMPEXP_WARNING)
            status = MinResult(status, InitSpaceAndAlign(handle, layout));
    }
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg("<GetFieldsAndColumns, result %d\n", status);
    return status;
}
