/*
 * Binds statement parameters, checks them before execution and collects values the application
 * sends at execution time. Binding writes a pair of records: the APD one describes the
 * application's buffer and carries the encoder, the IPD one describes the server-side type. For
 * data sent late, lclParamData names a waiting parameter through pending_record in both
 * descriptors, and lclPutData copies its pieces into a heap buffer that temporarily replaces the
 * bound address. Once no parameter waits, lclParamData runs the statement and release_put_data
 * puts the bound addresses back.
 */
#include "libs/nrvodbc/params.h"

#include <cstdlib>
#include <cstring>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/descitem.h"
#include "libs/nrvodbc/encode.h"
#include "libs/nrvodbc/execute.h"
#include "libs/nrvodbc/odbc_unicode.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/stmt.h"

// Datetime and interval types come back unchanged because ODBC gives them the same code as SQL and
// as C types. An unknown type is logged and also returned as it is, so callers get no error from
// here.
int16_t CDefaultType(int16_t sql_type)
{
    switch (sql_type) {
    case SQL_CHAR:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_GUID:
        return SQL_C_CHAR;
    case SQL_INTEGER: return SQL_C_SLONG;
    case SQL_SMALLINT: return SQL_C_SSHORT;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return SQL_C_DOUBLE;
    case SQL_REAL: return SQL_C_FLOAT;
    case SQL_TINYINT: return SQL_C_STINYINT;
    case SQL_BIGINT: return SQL_C_SBIGINT;
    case SQL_BINARY:
    case SQL_VARBINARY:
        return SQL_C_BINARY;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        return sql_type;
    default:
        if (sql_type >= SQL_INTERVAL_YEAR && sql_type <= SQL_INTERVAL_MINUTE_TO_SECOND)
            return sql_type;
        debug_log("CDefaultType(): unrecognised C type %d\n", sql_type);
        return sql_type;
    }
}

// Gives -1 for character and binary types too, since their size depends on the value; lclPutData
// takes the length of those from the caller instead.
int CTypeSize(int16_t c_type)
{
    switch (c_type) {
    // SQL_NUMERIC_STRUCT: precision, scale and sign take one byte each, the value 16.
    case SQL_C_NUMERIC: return 19;
    case SQL_C_UTINYINT:
    case SQL_C_STINYINT:
    case SQL_C_BIT:
    case SQL_C_TINYINT:
        return 1;
    case SQL_C_USHORT:
    case SQL_C_SSHORT:
    case SQL_C_SHORT:
        return 2;
    case SQL_C_ULONG:
    case SQL_C_SLONG:
    case SQL_C_LONG:
    case SQL_C_FLOAT:
        return 4;
    case SQL_C_UBIGINT:
    case SQL_C_SBIGINT:
    case SQL_C_DOUBLE:
        return 8;
    case SQL_DATE:
    case SQL_C_TYPE_DATE:
    case SQL_TIME:
    case SQL_C_TYPE_TIME:
        return 6;
    // Six 2-byte fields from year to second, then a 4-byte fraction.
    case SQL_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
        return 16;
    default:
        if (c_type >= SQL_INTERVAL_YEAR && c_type <= SQL_INTERVAL_MINUTE_TO_SECOND)
            return 28;
        debug_log("CTypeSize() unrecognised C type %d\n", c_type);
        return -1;
    }
}

// Reads the length of one parameter row; octet_length_ptr must not be null, which CheckParams
// tests first.
int64_t param_length_value(StmtRecord *stmt, const DescItem *apd_item, uint64_t row)
{
    const DescRecord *apd = stmt->apd;
    const char *p = static_cast<const char *>(apd_item->octet_length_ptr);
    if (apd->bind_offset_ptr)
        p += *static_cast<const SQLLEN *>(apd->bind_offset_ptr);
    // A zero bind_type means column-wise arrays, where the lengths lie 8 bytes apart; otherwise it
    // is the size of the application's row structure. Row 3 is thus 24 bytes on, or 120 with a
    // 40-byte structure.
    p += row * (apd->bind_type ? apd->bind_type : 8);
    int64_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

// SQL_LEN_DATA_AT_EXEC(50) is -150 and counts, as does SQL_DATA_AT_EXEC (-2); SQL_NULL_DATA (-1)
// and SQL_NTS (-3) lie between the two tests and do not.
int is_data_at_exec_length(int64_t value)
{
    // SQL_DATA_AT_EXEC as well as SQL_LEN_DATA_AT_EXEC(length)
    return value <= SQL_LEN_DATA_AT_EXEC_OFFSET || value == SQL_DATA_AT_EXEC;
}

namespace {

// A bound length or indicator of the first parameter row: the descriptor's
// bind offset moves it like every other bound address (applications that
// bind offsets from 0, as pyodbc does for arrays, rely on that). Read and
// written by memcpy, as a row-wise layout need not align it.
char *bound_length_address(const DescRecord *apd, void *ptr)
{
    char *p = static_cast<char *>(ptr);
    if (apd && apd->bind_offset_ptr)
        p += *static_cast<const SQLLEN *>(apd->bind_offset_ptr);
    return p;
}

void store_bound_length(const DescRecord *apd, void *ptr, int64_t value)
{
    SQLLEN v = static_cast<SQLLEN>(value);
    memcpy(bound_length_address(apd, ptr), &v, sizeof v);
}

int64_t app_length_variable(const DescRecord *apd, const DescItem *item)
{
    int64_t v;
    memcpy(&v, bound_length_address(apd, item->octet_length_ptr), sizeof v);
    return v;
}

// The answer is read from the application's variable at each call, not kept in the record. When
// lclPutData stores a real length there, the parameter stops waiting, and that is how lclParamData
// moves on to the next one.
bool item_waits(const DescRecord *apd, const DescItem *item)
{
    return item->octet_length_ptr && is_data_at_exec_length(app_length_variable(apd, item));
}

// The types whose byte count comes from the caller and whose value may arrive in several pieces.
bool character_or_binary(int16_t c_type) { return c_type == SQL_C_CHAR || c_type == SQL_C_BINARY || c_type == SQL_C_WCHAR; }

} // namespace

int param_waits_for_data(StmtRecord *stmt)
{
    if (!stmt->apd || !stmt->ipd)
        return 0;
    // The APD can hold more records than the statement has parameters. The walk ends at the first
    // number above the IPD count, so it relies on the list being in ascending order.
    for (DescItem *item = stmt->apd->records; item && item->record_number <= stmt->ipd->count; item = item->next) {
        if (item_waits(stmt->apd, item))
            return 1;
    }
    return 0;
}

// Runs the encoder of each bound parameter over all rows and merges the results: SQL_ERROR sticks,
// while any other non-zero code is replaced by a later one. Success with info in row 0 and an
// error in row 1 give SQL_ERROR.
int16_t CheckParams(StmtRecord *stmt)
{
    DescRecord *apd = stmt->apd;
    DescRecord *ipd = stmt->ipd;
    int16_t result = SQL_SUCCESS;
    if (!apd || !ipd)
        return result;
    ParamStmtScope scope(stmt);
    for (uint64_t row = 0; row < apd->array_size; ++row) {
        int taken = 0;
        // The lists are paired by position, not by number, so both descriptors need their records
        // in the same order.
        for (DescItem *a = apd->records, *i = ipd->records; a && i && taken < ipd->count;
             a = a->next, i = i->next, ++taken) {
            if (!a->parameter_encoder)
                continue;
            if (a->octet_length_ptr) {
                int64_t v = param_length_value(stmt, a, row);
                // A NULL, or a value still to come through lclPutData, has no bytes to encode.
                // SQL_NTS is negative as well but marks a real, terminated string.
                if (v < 0 && v != SQL_NTS)
                    continue;
            }
            int16_t rc = a->parameter_encoder(stmt->dbc, stmt->session, a, static_cast<int64_t>(row), 1);
            if (rc != 0 && result != SQL_ERROR)
                result = rc;
        }
    }
    return result;
}

int16_t check_params_for_execution(StmtRecord *stmt)
{
    int16_t checked = CheckParams(stmt);
    if (checked != SQL_ERROR)
        return checked;
    // CheckParams can report SQL_ERROR only when both descriptors exist, so neither needs a null
    // test here. The status array must have room for array_size entries, and every row is marked
    // because none is executed.
    if (stmt->ipd->array_status_ptr) {
        SQLUSMALLINT *status = static_cast<SQLUSMALLINT *>(stmt->ipd->array_status_ptr);
        for (uint64_t i = 0; i < stmt->apd->array_size; ++i)
            status[i] = SQL_PARAM_ERROR;
    }
    if (stmt->ipd->rows_processed_ptr)
        *static_cast<SQLULEN *>(stmt->ipd->rows_processed_ptr) = 0;
    return checked;
}

// Ends a data-at-exec sequence by undoing what lclPutData changed in the records. With write_back
// set, the application's length variables get their data-at-exec request back too, so that the
// same binding would wait again.
void release_put_data(StmtRecord *stmt, int write_back)
{
    if (!stmt->apd)
        return;
    for (DescItem *item = stmt->apd->records; item; item = item->next) {
        // lclPutData saves a length only from a waiting item, so it is -2 or at most -100; zero
        // here means no request was saved.
        if (item->saved_length == 0 && !item->saved_data_ptr)
            continue;
        if (write_back && item->octet_length_ptr && item->saved_length != 0)
            store_bound_length(stmt->apd, item->octet_length_ptr, item->saved_length);
        // A set saved_data_ptr marks data_ptr as a heap copy made by lclPutData. Without this
        // test, free() would be called on the application's own buffer.
        if (item->saved_data_ptr) {
            free(item->data_ptr);
            item->data_ptr = item->saved_data_ptr;
            item->saved_data_ptr = nullptr;
        }
        item->saved_length = 0;
        item->data_put_so_far = 0;
    }
    // With no pending record, a stray lclPutData call ends in HY010 instead of writing to a
    // finished parameter.
    stmt->apd->pending_record = nullptr;
    if (stmt->ipd)
        stmt->ipd->pending_record = nullptr;
}

// On failure *out is null and the result -1; lclBindParameter then returns SQL_ERROR without
// posting a state itself.
int find_or_add_param_item(DescRecord *desc, StmtRecord *stmt, int record_number, DescItem **out)
{
    (void)stmt;
    DescItem *item = get_or_add_desc_item(desc, record_number);
    *out = item;
    return item ? 0 : -1;
}

namespace {

bool one_of(int v, std::initializer_list<int> list)
{
    for (int x : list)
        if (x == v)
            return true;
    return false;
}

} // namespace

// Checks the arguments, then fills the IPD and APD records of this parameter. The argument checks
// come before the first record is looked up, so a call they refuse leaves an earlier binding as it
// was.
int16_t lclBindParameter(StmtRecord *stmt, uint16_t number, int16_t io_type, int16_t value_type, int16_t param_type,
                         uint64_t column_size, int16_t decimal_digits, void *value, int64_t buffer_length,
                         int64_t *length_ind)
{
    DbcRecord *dbc = stmt->dbc;
    auto fail = [stmt](const char *state) { return post_sqlstate(nullptr, nullptr, stmt, state, 0); };
    if (number == 0 || number > 1023)
        return fail("HY009");
    // With neither a buffer nor a length variable there is no value and no way to say NULL; only a
    // pure output parameter may be bound so.
    if (!value && !length_ind && io_type != SQL_PARAM_OUTPUT)
        return fail("HY009");
    // ODBC 2 numbers date, time and timestamp 9, 10 and 11, ODBC 3 numbers them 91, 92 and 93.
    // Adding 82 lets all later code deal with the newer codes alone.
    if (dbc->env && dbc->env->odbc_version == SQL_OV_ODBC2) {
        int16_t v = value_type, p = param_type;
        if (v == SQL_DATE || v == SQL_TIME || v == SQL_TIMESTAMP)
            value_type = static_cast<int16_t>(v + 82);
        if (p == SQL_DATE || p == SQL_TIME || p == SQL_TIMESTAMP)
            param_type = static_cast<int16_t>(p + 82);
    }
    // Must come before the encoder is chosen and the IPD is filled, so that both see SQL_VARCHAR.
    if (dbc->accept_long_varchar && param_type == SQL_LONGVARCHAR)
        param_type = SQL_VARCHAR;
    const bool char_or_binary = character_or_binary(value_type);
    if (char_or_binary && !value && io_type == SQL_PARAM_OUTPUT && buffer_length > 0)
        return fail("HY009");
    if (io_type != SQL_PARAM_INPUT && io_type != SQL_PARAM_INPUT_OUTPUT && io_type != SQL_PARAM_OUTPUT)
        return fail("HY105");
    if ((param_type == SQL_BINARY || param_type == SQL_VARBINARY) && !dbc->server_supports_binary)
        return fail("HYC00");
    char state[6] = {0};
    // A null encoder means the conversion is refused, and state then holds the SQLSTATE to post:
    // five characters and a NUL.
    ParamEncoder encoder = choose_param_encoder(value_type, param_type, state);
    if (!encoder)
        return fail(state);
    if (buffer_length != -1 && char_or_binary && buffer_length < 0)
        return fail("HY090");

    // Caps column_size at the text length of the value: base, plus a decimal point and the
    // fraction digits if there are any. A timestamp (19) with 6 digits gives 26, a time (8) with 3
    // gives 12, and with no digits the base stands. A smaller size is left alone.
    auto with_seconds_limit = [&](uint64_t base) -> int {
        if (decimal_digits < 0)
            return -1;
        // Without the strict setting more than 6 digits pass and simply raise the limit, so 9
        // digits allow a timestamp of 29.
        if (decimal_digits > 6 && dbc->strict_timestamp_scale_checking)
            return -1;
        uint64_t limit = base + static_cast<uint64_t>(decimal_digits) + (decimal_digits ? 1 : 0);
        if (column_size > limit)
            column_size = limit;
        return 0;
    };
    switch (param_type) {
    case SQL_CHAR:
    case SQL_WCHAR:
        decimal_digits = 0;
        if (column_size > 32000)
            return fail("HY104");
        break;
    case SQL_VARCHAR:
    case SQL_WVARCHAR:
        decimal_digits = 0;
        break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        if (decimal_digits < 0 || decimal_digits > 18 || column_size > 18)
            return fail("HY104");
        break;
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        decimal_digits = 0;
        if (column_size > 8192)
            return fail("HY104");
        break;
    case SQL_TYPE_DATE:
        decimal_digits = 0;
        // The length of yyyy-mm-dd.
        if (column_size > 10)
            column_size = 10;
        break;
    case SQL_TYPE_TIME:
        if (with_seconds_limit(8) != 0)
            return fail("HY104");
        break;
    case SQL_TYPE_TIMESTAMP:
        if (with_seconds_limit(19) != 0)
            return fail("HY104");
        break;
    default:
        // The size is narrowed to 32 bits below, so a larger one is refused here.
        if (column_size > 4294967295ull)
            return fail("HY104");
        break;
    }

    DescItem *ipd = nullptr;
    DescItem *apd = nullptr;
    if (find_or_add_param_item(stmt->ipd, stmt, number, &ipd) != 0)
        return SQL_ERROR;
    if (find_or_add_param_item(stmt->apd, stmt, number, &apd) != 0)
        return SQL_ERROR;

    // The types are set first because the switches below choose by the type, concise_type and
    // interval_code of the records.
    set_desc_record_type(ipd, param_type, DESC_KIND_IPD);
    ipd->parameter_type = io_type;
    // An encoder is handed only the APD record; this link leads it to the server-side description.
    apd->linked_record = ipd;
    set_desc_record_type(apd, value_type, DESC_KIND_APD);

    const uint32_t size32 = static_cast<uint32_t>(column_size);
    switch (ipd->type) {
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        // the parameter description declares this length to the server
        ipd->length = size32;
        ipd->octet_length = static_cast<int32_t>(size32);
        break;
    case SQL_INTERVAL:
        ipd->length = size32;
        break;
    case SQL_DATETIME:
        // A time keeps length 8 even with fraction digits; those are recorded in precision just
        // below.
        ipd->length = ipd->concise_type == SQL_TYPE_TIMESTAMP ? size32 : ipd->concise_type == SQL_TYPE_DATE ? 10 : 8;
        break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        ipd->precision = static_cast<int16_t>(column_size);
        break;
    default:
        break;
    }
    // For these types precision means digits of the seconds fraction, whereas for numerics it is
    // the total number of digits.
    if (one_of(param_type, {SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP, SQL_INTERVAL_SECOND, SQL_INTERVAL_DAY_TO_SECOND,
                            SQL_INTERVAL_HOUR_TO_SECOND, SQL_INTERVAL_MINUTE_TO_SECOND}))
        ipd->precision = decimal_digits;
    if (param_type == SQL_NUMERIC || param_type == SQL_DECIMAL)
        ipd->scale = decimal_digits;

    // Only the address is kept, so the application's buffer must stay valid until execution. For
    // data sent late, lclParamData hands this same address back to identify the parameter.
    apd->data_ptr = value;
    // buffer_length counts only for character and binary types; the others get their fixed size
    // whatever the caller passed.
    switch (apd->type) {
    case SQL_C_WCHAR:
    case SQL_C_BINARY:
    case SQL_C_CHAR:
        apd->octet_length = static_cast<int32_t>(buffer_length);
        break;
    case SQL_C_BIT: apd->octet_length = 1; break;
    case SQL_C_NUMERIC: apd->octet_length = 19; break;
    case SQL_C_UTINYINT:
    case SQL_C_STINYINT:
    case SQL_C_TINYINT:
        apd->octet_length = 1;
        break;
    case SQL_C_UBIGINT:
    case SQL_C_SBIGINT:
        apd->octet_length = 8;
        break;
    case SQL_C_USHORT:
    case SQL_C_SSHORT:
    case SQL_C_SHORT:
        apd->octet_length = 2;
        break;
    case SQL_C_ULONG:
    case SQL_C_SLONG:
    case SQL_C_LONG:
    case SQL_C_FLOAT:
        apd->octet_length = 4;
        break;
    case SQL_C_DOUBLE: apd->octet_length = 8; break;
    case SQL_DATETIME:
        switch (apd->interval_code) {
        case SQL_CODE_DATE: apd->octet_length = 6; break;
        case SQL_CODE_TIME: apd->octet_length = 6; break;
        case SQL_CODE_TIMESTAMP: apd->octet_length = 16; break;
        default: debug_log("SQLBindParameter: SQL_DATETIME with unknown intervalcode %d\n", apd->interval_code);
        }
        break;
    case SQL_INTERVAL: apd->octet_length = 28; break;
    default: debug_log("SQLBindParameter: UNKNOWN TYPE %d\n", apd->type); break;
    }
    // One variable serves as both length and NULL indicator, which lclPutData has to allow for. If
    // it is null, the parameter can neither be NULL nor wait for data.
    apd->octet_length_ptr = length_ind;
    apd->indicator_ptr = length_ind;
    apd->parameter_encoder = encoder;

    // Both checks run before either result is tested, so the log line shows both codes.
    int ipd_code = check_desc_consistency(ipd, DESC_KIND_IPD);
    int apd_code = check_desc_consistency(apd, DESC_KIND_APD);
    if (ipd_code != 0 || apd_code != 0) {
        debug_log("BindParam descrec consistency checks have IPD %d, APD %d\n", ipd_code, apd_code);
        return fail("HY021");
    }
    return SQL_SUCCESS;
}

int16_t lclNumParams(StmtRecord *stmt, int16_t *count)
{
    if (count)
        *count = stmt->ipd ? stmt->ipd->count : 0;
    return SQL_SUCCESS;
}

// Each call searches again from the first parameter and stops at one that still waits. Calling
// twice without lclPutData in between therefore names the same parameter again. When none is left,
// the statement runs and its result is returned.
int16_t lclParamData(StmtRecord *stmt, void **value)
{
    DescRecord *apd = stmt->apd;
    DescRecord *ipd = stmt->ipd;
    if (stmt->data_at_exec_phase == 0)
        return post_sqlstate(nullptr, nullptr, stmt, "HY010", 0);
    if (ipd->count != 0) {
        int taken = 0;
        for (DescItem *a = apd->records, *i = ipd->records; a && i && taken < ipd->count;
             a = a->next, i = i->next, ++taken) {
            if (a->record_number > ipd->count)
                break;
            if (item_waits(apd, a)) {
                apd->pending_record = a;
                ipd->pending_record = i;
                if (value)
                    *value = a->data_ptr;
                return SQL_NEED_DATA;
            }
        }
    }
    apd->pending_record = nullptr;
    ipd->pending_record = nullptr;
    int16_t rc;
    // Phase 1 resumes a prepared statement; any other non-zero phase runs the text saved on the
    // statement.
    if (stmt->data_at_exec_phase == 1) {
        rc = lclExecute(stmt);
        // also when the execution stopped early: the pieces belong to this execution only
        release_put_data(stmt, 0);
    } else {
        // The text is taken off the statement before it runs, so this function alone owns it and
        // frees it once. The size given to FreeMem includes the terminating NUL.
        char *text = stmt->saved_text;
        int32_t length = stmt->saved_text_length;
        stmt->saved_text = nullptr;
        stmt->saved_text_length = 0;
        if (!text)
            return post_sqlstate(nullptr, nullptr, stmt, "HY009", 0);
        rc = lclExecDirect(stmt, text, length);
        FreeMem(text, static_cast<size_t>(length) + 1, MEM_OTHER);
        release_put_data(stmt, 0);
    }
    // SQL_NEED_DATA keeps the phase, so the application can go on with lclParamData; any other
    // outcome, errors included, closes the sequence.
    if (rc != SQL_NEED_DATA)
        stmt->data_at_exec_phase = 0;
    return rc;
}

// Takes one piece for the parameter that lclParamData named last. The first piece replaces the
// data-at-exec request with a real length; later ones are appended, for text and binary only.
int16_t lclPutData(StmtRecord *stmt, const void *data, int64_t length)
{
    auto fail = [stmt](const char *state) { return post_sqlstate(nullptr, nullptr, stmt, state, 0); };
    if (!data && length != 0 && length != SQL_NULL_DATA)
        return fail("HY009");
    DescItem *apd = stmt->apd ? stmt->apd->pending_record : nullptr;
    DescItem *ipd = stmt->ipd ? stmt->ipd->pending_record : nullptr;
    // The C type decides how the terminator is found. Wide text is counted in UTF-16 units and
    // then doubled, as lengths here are bytes: 5 units make 10.
    if (length == SQL_NTS && data) {
        if (apd && apd->concise_type == SQL_C_WCHAR)
            length = 2 * static_cast<int64_t>(wide_length(static_cast<const SQLWCHAR *>(data)));
        else
            length = static_cast<int64_t>(strlen(static_cast<const char *>(data)));
    }
    if (data && length < 0 && length != SQL_NULL_DATA)
        return fail("HY090");
    if (!stmt->ipd || stmt->ipd->count == 0 || !apd || !ipd)
        return post_sqlstate_text(nullptr, nullptr, stmt, nullptr, "HY010", 0,
                                  "SQLPutData() called with no data-at-exec parameters");
    int16_t c_type = apd->concise_type;
    if (c_type == SQL_C_DEFAULT)
        c_type = CDefaultType(ipd->concise_type);

    // Still waiting means that no piece has been taken yet. The length stored below ends that
    // state, so the next call goes to the appending part.
    if (item_waits(stmt->apd, apd)) {
        int64_t size;
        const bool pieces = character_or_binary(c_type);
        if (pieces)
            size = length == SQL_NULL_DATA ? 0 : length;
        else
            size = length == SQL_NULL_DATA ? 0 : CTypeSize(c_type);
        if (size < 0 || size > INT32_MAX)
            return fail("HY090");
        // Must be read before the stores below overwrite the request, as release_put_data may have
        // to write it back.
        apd->saved_length = static_cast<int32_t>(app_length_variable(stmt->apd, apd));
        if (size > 0) {
            void *buffer = malloc(static_cast<size_t>(size));
            if (!buffer)
                return fail("HY001");
            memcpy(buffer, data, static_cast<size_t>(size));
            // The encoders read through data_ptr, so the copy takes its place and the bound
            // address is set aside. Copying lets the application reuse its buffer as soon as this
            // call returns.
            apd->saved_data_ptr = apd->data_ptr;
            apd->data_ptr = buffer;
        }
        // Order matters when both pointers name one variable: the byte size is stored second and
        // remains. A 4-byte integer sent with length 0 leaves 4 there.
        if (apd->indicator_ptr)
            store_bound_length(stmt->apd, apd->indicator_ptr, length);
        // A number given as NULL stays NULL: there is nothing to read a value from.
        if (!(length == SQL_NULL_DATA && !pieces && apd->indicator_ptr == apd->octet_length_ptr))
            store_bound_length(stmt->apd, apd->octet_length_ptr, size);
        apd->data_put_so_far = static_cast<int32_t>(size);
        return SQL_SUCCESS;
    }

    // From here on the piece is a second or later one. A fixed-size value is complete after its
    // first piece, so another one gives HY019.
    const bool text_or_bytes = character_or_binary(apd->concise_type);
    if (!text_or_bytes || !one_of(ipd->concise_type, {SQL_CHAR, SQL_VARCHAR, SQL_BINARY, SQL_WCHAR, SQL_WVARCHAR,
                                                      SQL_VARBINARY}))
        return fail("HY019");
    if (length == 0)
        return SQL_SUCCESS;
    if (length == SQL_NULL_DATA)
        return fail("HY020"); // a NULL cannot extend the value collected
    // Added in 64 bits, so the sum cannot wrap before it is compared with the 32-bit limit of the
    // record's fields.
    int64_t total = static_cast<int64_t>(apd->data_put_so_far) + length;
    if (total > INT32_MAX)
        return fail("HY001");
    // A new buffer is filled before the old one is released, so a failed allocation leaves the
    // collected value intact. With 10 bytes held and 5 arriving, 15 are allocated and the new ones
    // go to offset 10.
    char *buffer = static_cast<char *>(malloc(static_cast<size_t>(total)));
    if (!buffer)
        return fail("HY001");
    if (apd->data_put_so_far > 0)
        memcpy(buffer, apd->data_ptr, static_cast<size_t>(apd->data_put_so_far));
    memcpy(buffer + apd->data_put_so_far, data, static_cast<size_t>(length));
    // An earlier heap copy is freed. After an empty first piece data_ptr is still the
    // application's address, which must be kept for release_put_data and not freed.
    if (apd->saved_data_ptr)
        free(apd->data_ptr);
    else
        apd->saved_data_ptr = apd->data_ptr;
    apd->data_ptr = buffer;
    apd->data_put_so_far = static_cast<int32_t>(total);
    // The application's variable now shows the whole length collected, which CheckParams reads
    // when the statement runs.
    store_bound_length(stmt->apd, apd->octet_length_ptr, total);
    return SQL_SUCCESS;
}
