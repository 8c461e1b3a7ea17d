/*
 * Chooses an encoder for a pair of C and SQL types and supplies the parts that the encoder
 * families share. choose_param_encoder reduces the pair to a few base types and scans a constant
 * table, whose functions are built from three small templates. Such a function fills a ParamCall
 * through param_call_init and passes it on to its family. With check set, a family calls the check
 * functions, which post an SQLSTATE; otherwise it calls the put functions, which write a context
 * tag and then a body to the session. The statement comes from a thread-local pointer that
 * ParamStmtScope sets, or else from a search of the connection.
 */
#include "libs/nrvodbc/encode.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "libs/nrvodbc/ber.h"
#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/diag.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/stmt.h"

namespace {

// Set by the innermost live ParamStmtScope of this thread. Being thread-local, it needs no lock,
// and threads that encode at the same time do not see each other's statement.
thread_local StmtRecord *t_param_stmt = nullptr;

// Compares addresses, not contents, so a copy of a record does not count as held. The caller has
// the registry mutex while the list is walked.
bool apd_holds(const StmtRecord *stmt, const DescItem *item)
{
    if (!stmt->apd)
        return false;
    for (const DescItem *p = stmt->apd->records; p; p = p->next)
        if (p == item)
            return true;
    return false;
}

// The scope's statement is taken as soon as its connection matches, without looking for the item
// in its descriptor. Only without such a scope does the slower search run over all statements of
// the connection. Null when dbc is null or no descriptor holds the item.
StmtRecord *stmt_of_param(DbcRecord *dbc, const DescItem *item)
{
    if (t_param_stmt && t_param_stmt->dbc == dbc)
        return t_param_stmt;
    std::lock_guard<DrvMutex> lock(registry_mutex());
    for (StmtRecord *stmt = dbc ? dbc->statements : nullptr; stmt; stmt = stmt->next)
        if (apd_holds(stmt, item))
            return stmt;
    return nullptr;
}

// A value that cannot be read is sent as NULL in the write pass, so that
// the request keeps its form; the check pass has reported it.
int16_t refused(WireSession *s, int check)
{
    // The same element as put_failed_element writes, but sent straight to the session, because
    // after a failed param_call_init the call may be only half filled.
    if (!check) {
        ber_put_tag(s, ber_ctx(30));
        ber_put_int_body(s, 1);
    }
    return SQL_ERROR;
}

// ---- the table ----

template <int16_t C, int T>
int16_t num(DbcRecord *dbc, WireSession *s, DescItem *apd, int64_t row, int check)
{
    // C type and target are template constants, so each table entry is a function with the plain
    // ParamEncoder signature and needs no extra argument at run time.
    ParamCall call;
    if (param_call_init(&call, dbc, s, apd, row, check) != 0)
        return refused(s, check);
    return encode_number(&call, C, T);
}

// F is the family function and W its wide argument: the table gives 1 for SQL_C_WCHAR and 0 for
// SQL_C_CHAR and SQL_C_DEFAULT.
template <int16_t (*F)(ParamCall *, int), int W>
int16_t text(DbcRecord *dbc, WireSession *s, DescItem *apd, int64_t row, int check)
{
    ParamCall call;
    if (param_call_init(&call, dbc, s, apd, row, check) != 0)
        return refused(s, check);
    return F(&call, W);
}

// For families that need nothing beyond the call itself; whatever else they depend on they read
// from the call's descriptor records.
template <int16_t (*F)(ParamCall *)>
int16_t plain(DbcRecord *dbc, WireSession *s, DescItem *apd, int64_t row, int check)
{
    ParamCall call;
    if (param_call_init(&call, dbc, s, apd, row, check) != 0)
        return refused(s, check);
    return F(&call);
}

// The key is a pair as it stands after normalisation. A c_type of 0 marks the end of the table.
struct TableRecord {
    int16_t c_type;
    int16_t sql_type;
    ParamEncoder encoder;
};

// REAL and DOUBLE share one target, since put_double_element picks the tag from the declared type.
// Dates, times, intervals and binary have no entry here, so choose_param_encoder refuses them for
// numeric C types with 07006.
#define NUMROW(C)                                                                                                   \
    {C, SQL_CHAR, num<C, TARGET_TEXT>}, {C, SQL_DECIMAL, num<C, TARGET_DECIMAL>},                                   \
        {C, SQL_SMALLINT, num<C, TARGET_SMALLINT>}, {C, SQL_INTEGER, num<C, TARGET_INTEGER>},                       \
        {C, SQL_BIGINT, num<C, TARGET_BIGINT>}, {C, SQL_REAL, num<C, TARGET_FLOAT>},                                \
        {C, SQL_DOUBLE, num<C, TARGET_FLOAT>}

// Date, time, timestamp and interval parameters take the same function as CHAR; the binary types
// go through the hex reader instead.
#define TEXTROW(C, W)                                                                                               \
    {C, SQL_CHAR, text<encode_text_as_text, W>}, {C, SQL_DECIMAL, text<encode_text_as_decimal, W>},                 \
        {C, SQL_SMALLINT, text<encode_text_as_smallint, W>}, {C, SQL_INTEGER, text<encode_text_as_integer, W>},     \
        {C, SQL_BIGINT, text<encode_text_as_bigint, W>}, {C, SQL_REAL, text<encode_text_as_double, W>},             \
        {C, SQL_DOUBLE, text<encode_text_as_double, W>}, {C, SQL_TYPE_DATE, text<encode_text_as_text, W>},          \
        {C, SQL_TYPE_TIME, text<encode_text_as_text, W>}, {C, SQL_TYPE_TIMESTAMP, text<encode_text_as_text, W>},    \
        {C, SQL_INTERVAL_YEAR, text<encode_text_as_text, W>}, {C, SQL_BINARY, text<encode_hex_as_binary, W>},       \
        {C, SQL_VARBINARY, text<encode_hex_as_binary, W>}

// Scanned from the top, so the first match wins. SQL types must be given in their normalised form:
// a row for SQL_VARCHAR or SQL_TINYINT would never be reached, as the lookup has turned them into
// SQL_CHAR and SQL_SMALLINT. The zero record at the end stops the scan and must stay last.
const TableRecord param_encoder_table[] = {
    {SQL_C_DEFAULT, SQL_CHAR, text<encode_text_as_text, 0>},
    {SQL_C_DEFAULT, SQL_DECIMAL, text<encode_text_as_decimal, 0>},
    {SQL_C_DEFAULT, SQL_SMALLINT, num<SQL_C_DEFAULT, TARGET_SMALLINT>},
    {SQL_C_DEFAULT, SQL_INTEGER, num<SQL_C_DEFAULT, TARGET_INTEGER>},
    {SQL_C_DEFAULT, SQL_BIGINT, num<SQL_C_DEFAULT, TARGET_BIGINT>},
    {SQL_C_DEFAULT, SQL_REAL, num<SQL_C_DEFAULT, TARGET_FLOAT>},
    {SQL_C_DEFAULT, SQL_DOUBLE, num<SQL_C_DEFAULT, TARGET_FLOAT>},
    {SQL_C_DEFAULT, SQL_TYPE_DATE, plain<encode_default_datetime>},
    {SQL_C_DEFAULT, SQL_TYPE_TIME, plain<encode_default_datetime>},
    {SQL_C_DEFAULT, SQL_TYPE_TIMESTAMP, plain<encode_default_datetime>},
    TEXTROW(SQL_C_CHAR, 0),
    TEXTROW(SQL_C_WCHAR, 1),
    NUMROW(SQL_C_BIT),
    NUMROW(SQL_C_NUMERIC),
    NUMROW(SQL_C_STINYINT),
    NUMROW(SQL_C_UTINYINT),
    NUMROW(SQL_C_SBIGINT),
    NUMROW(SQL_C_UBIGINT),
    NUMROW(SQL_C_SSHORT),
    NUMROW(SQL_C_USHORT),
    NUMROW(SQL_C_SLONG),
    NUMROW(SQL_C_ULONG),
    NUMROW(SQL_C_FLOAT),
    NUMROW(SQL_C_DOUBLE),
    {SQL_C_BINARY, SQL_CHAR, plain<encode_binary_as_text>},
    {SQL_C_BINARY, SQL_DECIMAL, plain<encode_binary_as_decimal>},
    {SQL_C_BINARY, SQL_SMALLINT, num<SQL_C_BINARY, TARGET_SMALLINT>},
    {SQL_C_BINARY, SQL_INTEGER, num<SQL_C_BINARY, TARGET_INTEGER>},
    {SQL_C_BINARY, SQL_BIGINT, num<SQL_C_BINARY, TARGET_BIGINT>},
    {SQL_C_BINARY, SQL_REAL, num<SQL_C_BINARY, TARGET_FLOAT>},
    {SQL_C_BINARY, SQL_DOUBLE, num<SQL_C_BINARY, TARGET_FLOAT>},
    {SQL_C_BINARY, SQL_TYPE_DATE, plain<encode_binary_as_text>},
    {SQL_C_BINARY, SQL_TYPE_TIME, plain<encode_binary_as_text>},
    {SQL_C_BINARY, SQL_TYPE_TIMESTAMP, plain<encode_binary_as_text>},
    {SQL_C_BINARY, SQL_BINARY, plain<Cbin2BINARY>},
    {SQL_C_BINARY, SQL_VARBINARY, plain<Cbin2BINARY>},
    {SQL_C_TYPE_DATE, SQL_CHAR, plain<encode_date_as_text>},
    {SQL_C_TYPE_DATE, SQL_TYPE_DATE, plain<encode_date_as_text>},
    {SQL_C_TYPE_DATE, SQL_TYPE_TIMESTAMP, plain<encode_date_as_timestamp>},
    {SQL_C_TYPE_TIME, SQL_CHAR, plain<encode_time_as_text>},
    {SQL_C_TYPE_TIME, SQL_TYPE_TIME, plain<encode_time_as_text>},
    {SQL_C_TYPE_TIME, SQL_TYPE_TIMESTAMP, plain<encode_time_as_timestamp>},
    {SQL_C_TYPE_TIMESTAMP, SQL_CHAR, plain<encode_timestamp_as_text>},
    {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE, plain<encode_timestamp_as_date>},
    {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIME, plain<encode_timestamp_as_time>},
    {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, plain<encode_timestamp_as_text>},
    {0, 0, nullptr},
};

bool in_list(int16_t v, std::initializer_list<int16_t> list)
{
    for (int16_t x : list)
        if (x == v)
            return true;
    return false;
}

// Folds SQL types that share an encoder into one key. The result serves the lookup only: encoders
// read the declared type from the implementation record again, which is how NUMERIC and DECIMAL
// still get different tags.
int16_t normalised_sql_type(int16_t t)
{
    switch (t) {
    case SQL_NUMERIC: return SQL_DECIMAL;
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        return SQL_CHAR;
    case SQL_TINYINT: return SQL_SMALLINT;
    case SQL_FLOAT: return SQL_DOUBLE;
    default:
        // The interval codes are consecutive, so one range covers them: SQL_INTERVAL_DAY, 103,
        // becomes SQL_INTERVAL_YEAR, 101.
        if (t >= SQL_INTERVAL_YEAR && t <= SQL_INTERVAL_MINUTE_TO_SECOND)
            return SQL_INTERVAL_YEAR;
        return t;
    }
}

} // namespace

// Both types are normalised before the scan, and the reason for a refusal is worked out only after
// a miss. SQL_C_LONG with SQL_TYPE_DATE, for example, becomes SQL_C_SLONG with 91, finds no row,
// and gives 07006 because both types are known. On success sqlstate is left untouched.
ParamEncoder choose_param_encoder(int16_t c_type, int16_t sql_type, char sqlstate[6])
{
    // Six bytes are the five characters and the closing zero, so the caller's array must hold all
    // six.
    auto refuse = [sqlstate](const char *state) -> ParamEncoder {
        memcpy(sqlstate, state, 6);
        return nullptr;
    };
    // Valid SQL types that no encoder writes are an optional feature this
    // driver lacks, not an invalid type: pyodbc binds a long str as
    // SQL_WLONGVARCHAR and tells its users what HYC00 means.
    if (in_list(sql_type, {SQL_BIT, SQL_LONGVARCHAR, SQL_LONGVARBINARY, SQL_WLONGVARCHAR, SQL_GUID}))
        return refuse("HYC00");
    // The C types without a stated sign mean the signed ones, and the table lists only those.
    if (c_type == SQL_C_TINYINT)
        c_type = SQL_C_STINYINT;
    else if (c_type == SQL_C_SHORT)
        c_type = SQL_C_SSHORT;
    else if (c_type == SQL_C_LONG)
        c_type = SQL_C_SLONG;
    sql_type = normalised_sql_type(sql_type);
    for (const TableRecord *r = param_encoder_table; r->c_type != 0; ++r) {
        if (r->c_type == c_type && r->sql_type == sql_type)
            return r->encoder ? r->encoder : refuse("HYC00");
    }
    // A known C type leaves the SQL type to blame: 07006 if the table knows it, HY004 if not. An
    // unknown C type gives HY003 whatever the SQL type is.
    if (in_list(c_type, {SQL_C_DEFAULT, SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BIT, SQL_C_NUMERIC, SQL_C_SBIGINT,
                         SQL_C_UBIGINT, SQL_C_STINYINT, SQL_C_UTINYINT, SQL_C_SSHORT, SQL_C_USHORT, SQL_C_SLONG,
                         SQL_C_ULONG, SQL_C_FLOAT, SQL_C_DOUBLE, SQL_C_TYPE_DATE, SQL_C_TYPE_TIME,
                         SQL_C_TYPE_TIMESTAMP, SQL_C_BINARY})) {
        // These are the normalised SQL types that occur in the table. A type added there belongs
        // in this list too, or its unsupported pairs would be reported as HY004.
        if (in_list(sql_type, {1, 3, 4, 5, -5, 7, 8, 91, 92, 93, 101, -2, -3}))
            return refuse("07006");
        return refuse("HY004");
    }
    return refuse("HY003");
}

int param_encoder_table_size()
{
    // The closing zero record is not counted.
    return static_cast<int>(sizeof param_encoder_table / sizeof param_encoder_table[0]) - 1;
}

// The previous pointer is kept and put back, so scopes can nest. They must end in reverse order
// and on the thread that opened them.
ParamStmtScope::ParamStmtScope(StmtRecord *stmt) : previous(t_param_stmt) { t_param_stmt = stmt; }
ParamStmtScope::~ParamStmtScope() { t_param_stmt = previous; }

// Finds the statement first, then the partner record, then the address of the row's value. A
// missing statement or record leaves only a debug line, while a missing buffer posts HY009 on the
// statement. SQL_NULL_DATA gets no special treatment here.
int param_call_init(ParamCall *call, DbcRecord *dbc, WireSession *session, DescItem *apd, int64_t row, int check)
{
    // Clearing everything makes has_length false and length 0 until a real length is read below.
    memset(static_cast<void *>(call), 0, sizeof *call);
    call->dbc = dbc;
    call->session = session;
    call->apd = apd;
    call->ipd = apd->linked_record;
    call->row = row;
    call->check = check;
    call->stmt = stmt_of_param(dbc, apd);
    if (call->stmt && !call->ipd && call->stmt->ipd) {
        // Freeing any statement of the connection clears the partner links
        // of every parameter record (an application's descriptor may point
        // into the freed one), and so does SQLCopyDesc: the partner is the
        // implementation record of the same number, found again here.
        call->ipd = find_desc_item(call->stmt->ipd, apd->record_number);
        // Stored back in the record, so the next row finds the link without a search.
        apd->linked_record = call->ipd;
    }
    if (!call->stmt || !call->ipd || !call->stmt->apd) {
        debug_log("parameter %d: no statement or implementation record to encode it with\n", apd->record_number);
        return -1;
    }
    if (!apd->data_ptr) {
        // a value that is not NULL but has no buffer to be read from
        post_sqlstate(nullptr, nullptr, call->stmt, "HY009", 0);
        return -1;
    }
    // Two forms are kept: declared decides tags and the TINYINT range, sql_type decides the length
    // limits. Unlike the lookup key, sql_type keeps VARCHAR apart from CHAR and NUMERIC apart from
    // DECIMAL.
    call->declared = call->ipd->concise_type;
    call->sql_type = call->declared;
    if (call->sql_type == SQL_WCHAR)
        call->sql_type = SQL_CHAR;
    else if (call->sql_type == SQL_WVARCHAR)
        call->sql_type = SQL_VARCHAR;
    else if (call->sql_type >= SQL_INTERVAL_YEAR && call->sql_type <= SQL_INTERVAL_MINUTE_TO_SECOND)
        call->sql_type = SQL_INTERVAL_YEAR;

    const DescRecord *desc = call->stmt->apd;
    // Read through the pointer on each call, so an application can move its buffers between
    // executions without binding again.
    int64_t offset = desc->bind_offset_ptr ? *static_cast<const SQLLEN *>(desc->bind_offset_ptr) : 0;
    // The driver's own piece buffer stands in the data pointer while data
    // put at execution is held: it has no rows and no bind offset.
    int64_t value_offset = apd->saved_data_ptr ? 0 : offset;
    // A nonzero bind_type is the size of a whole row; zero means column-wise arrays, where values
    // lie one buffer length apart. For row 3, an octet_length of 20 gives 60 bytes, and a
    // bind_type of 48 gives 144.
    int64_t step = desc->bind_type ? desc->bind_type : apd->octet_length;
    call->value = static_cast<const char *>(apd->data_ptr) + value_offset + row * step;
    if (apd->octet_length_ptr) {
        // In bytes: a row size or bind offset need not be a multiple of 8.
        const char *at = static_cast<const char *>(apd->octet_length_ptr) + offset +
                         row * (desc->bind_type ? desc->bind_type : 8);
        int64_t v;
        memcpy(&v, at, sizeof v);
        // SQL_NTS leaves has_length false, so encoders must test that flag and not take a length
        // of 0 for an unknown one.
        if (v != SQL_NTS) {
            call->has_length = true;
            call->length = v;
        }
    }
    return 0;
}

int16_t param_fail(const ParamCall *call, const char *sqlstate)
{
    return post_sqlstate(nullptr, nullptr, call->stmt, sqlstate, 0);
}

int16_t param_out_of_range(const ParamCall *call)
{
    // Goes by the C type as bound, so a parameter bound as SQL_C_DEFAULT gets 22003 even where its
    // value is text.
    int16_t c = call->apd->concise_type;
    return param_fail(call, c == SQL_C_CHAR || c == SQL_C_WCHAR ? "22001" : "22003");
}

// A length equal to the maximum passes. Too much data is 22001 for character and binary types, but
// 22007 for dates and times, whose limits follow from their text form.
int16_t check_param_length(const ParamCall *call, int64_t length)
{
    int64_t maximum;
    const char *state;
    int16_t precision = call->ipd->precision;
    switch (call->sql_type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
        maximum = call->ipd->length;
        state = "22001";
        break;
    case SQL_TYPE_DATE:
        maximum = 10;
        state = "22007";
        break;
    case SQL_TYPE_TIME:
        // hh:mm:ss takes 8 characters; a fraction adds the point and its digits, so precision 3
        // allows 12.
        maximum = precision ? 9 + precision : 8;
        state = "22007";
        break;
    case SQL_TYPE_TIMESTAMP:
        // Date, blank and time take 19 characters; with precision 6 the limit is 26.
        maximum = precision ? 20 + precision : 19;
        state = "22007";
        break;
    default:
        // Numbers and intervals have no length limit here.
        return SQL_SUCCESS;
    }
    return length <= maximum ? SQL_SUCCESS : param_fail(call, state);
}

int16_t check_smallint_range(const ParamCall *call, double value)
{
    // The bounds are the first integers outside the range, because a fraction is later cut off
    // toward zero: 32767.9 passes and is sent as 32767, while 32768 fails. Any declared type other
    // than SMALLINT is held to -128 to 127.
    bool out = call->declared == SQL_SMALLINT ? (value <= -32769.0 || value >= 32768.0)
                                              : (value <= -129.0 || value >= 128.0);
    return out ? param_out_of_range(call) : SQL_SUCCESS;
}

int16_t check_integer_range(const ParamCall *call, double value)
{
    // Open bounds for the same reason: 2147483647.5 passes. A double holds both bounds exactly.
    return value <= -2147483649.0 || value >= 2147483648.0 ? param_out_of_range(call) : SQL_SUCCESS;
}

int16_t check_bigint_range(const ParamCall *call, double value)
{
    // This is 2 to the 63rd. Doubles just below it lie 1024 apart, so the greatest value that
    // passes is 9223372036854774784.
    const double bound = 9223372036854775808.0;
    // NaN is no number of any range either
    return !(value > -bound && value < bound) ? param_out_of_range(call) : SQL_SUCCESS;
}

void put_text_element(const ParamCall *call, const char *text, int64_t length)
{
    ber_put_tag(call->session, ber_ctx(0));
    // The length is narrowed to int, so callers must stay within that range.
    ber_put_octets(call->session, text, static_cast<int>(length));
}

void put_decimal_element(const ParamCall *call, int64_t mantissa)
{
    // Only the mantissa travels, never the scale: 12.34 at scale 2 goes out as 1234. The caller
    // must therefore have scaled it to the parameter's declared scale.
    ber_put_tag(call->session, ber_ctx(call->declared == SQL_NUMERIC ? 1 : 2));
    ber_put_int64_body(call->session, &mantissa);
}

void put_bigint(WireSession *s, int64_t value)
{
    // Shares its tag with a DECIMAL mantissa; the value is sent unscaled.
    ber_put_tag(s, ber_ctx(2));
    ber_put_int64_body(s, &value);
}

void put_int_element(WireSession *s, int tag, int32_t value)
{
    ber_put_tag(s, ber_ctx(static_cast<uint32_t>(tag)));
    ber_put_int_body(s, value);
}

void put_double_element(const ParamCall *call, double value)
{
    // FLOAT and DOUBLE use the same encoder, so only the declared type can still tell them apart
    // here.
    int tag = call->declared == SQL_FLOAT ? 5 : call->declared == SQL_REAL ? 6 : 7;
    ber_put_tag(call->session, ber_ctx(static_cast<uint32_t>(tag)));
    ber_put_double_body(call->session, value);
}

// The bytes are the same in both branches and only the tag differs. The argument who merely names
// the caller in the debug line.
void put_binary_element(const ParamCall *call, const void *bytes, int64_t length, const char *who)
{
    if (call->dbc->server_supports_binary) {
        ber_put_tag(call->session, ber_ctx(8));
    } else {
        debug_log("%s(): server doesn't support binary so sending as a string. This shouldn't happen.\n", who);
        ber_put_tag(call->session, ber_ctx(0));
    }
    ber_put_octets(call->session, bytes, static_cast<int>(length));
}

void put_failed_element(const ParamCall *call)
{
    ber_put_tag(call->session, ber_ctx(30));
    ber_put_int_body(call->session, 1);
}

// Multiplying in double arithmetic would round a second time, so the 53-bit mantissa is scaled as
// an integer. For 0.125 at scale 2 the product is 100 * 2^52 and is shifted right by 55: 12, with
// a rest of exactly one half, gives 13. But 1.005 at scale 2 gives 100, since its double lies just
// below 1.005.
int scale_double_exact(double value, int scale, int64_t *out)
{
    if (value != value || scale < 0)
        return -1;
    // Tested before the upper limit on the scale, so zero is accepted at any scale that is not
    // negative.
    if (value == 0.0) {
        *out = 0;
        return 0;
    }
    // 10^18 is below 2^60, which keeps the product with a 53-bit mantissa inside 128 bits.
    if (scale > 18)
        return -1;
    bool negative = value < 0;
    int exponent = 0;
    double m = frexp(negative ? -value : value, &exponent); // value = m * 2^exponent, 0.5 <= m < 1
    if (exponent > 64)
        return -1;
    // m * 2^53 is an integer: value = mantissa * 2^(exponent - 53)
    unsigned __int128 mantissa = static_cast<unsigned __int128>(ldexp(m, 53));
    unsigned __int128 p10 = 1;
    for (int i = 0; i < scale; ++i)
        p10 *= 10;
    unsigned __int128 product = mantissa * p10; // below 2^113
    int shift = exponent - 53;
    unsigned __int128 result;
    if (shift >= 0) {
        if (shift > 14) // 2^113 * 2^15 would not fit the 128 bits
            return -1;
        result = product << shift;
    } else {
        int k = -shift;
        // The product is below 2^113, so the result would be under 2^-7 and rounds to 0. The test
        // also keeps the shifts below the width of the type.
        if (k >= 120) {
            result = 0;
        } else {
            unsigned __int128 one = 1;
            // The rest holds the bits shifted out. The sign was taken off before, so rounding a
            // half up here moves it away from zero for negative values too.
            result = product >> k;
            unsigned __int128 rest = product & ((one << k) - 1);
            if (rest >= (one << (k - 1)))
                result += 1;
        }
    }
    // A negative value may reach 2^63, one more than a positive one. The negation is done in 128
    // bits so that this case does not overflow.
    const unsigned __int128 limit = static_cast<unsigned __int128>(INT64_MAX) + (negative ? 1 : 0);
    if (result > limit)
        return -1;
    *out = negative ? static_cast<int64_t>(-static_cast<__int128>(result)) : static_cast<int64_t>(result);
    return 0;
}
