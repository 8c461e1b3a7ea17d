// Parameter encoders: the table that picks one for a pair of C type and SQL
// type at binding, and what the encoder families share. An encoder either
// validates one row's value (check pass) or writes its value element into
// the session's output (write pass).
#pragma once

#include <cstdint>

#include "libs/nrvodbc/descitem.h"

struct DbcRecord;
struct DescRecord;
struct StmtRecord;
struct WireSession;

// The encoder for the pair, or null with a five-character SQLSTATE in
// sqlstate (HYC00, HY003, HY004 or 07006). Posts nothing.
ParamEncoder choose_param_encoder(int16_t c_type, int16_t sql_type, char sqlstate[6]);

// Number of records in the encoder table (for the tests).
int param_encoder_table_size();

// Names the statement whose parameters this thread encodes while it lives,
// so that an encoder finds its descriptor header and posts on the statement.
struct ParamStmtScope {
    StmtRecord *previous;
    explicit ParamStmtScope(StmtRecord *stmt);
    ~ParamStmtScope();
    ParamStmtScope(const ParamStmtScope &) = delete;
    ParamStmtScope &operator=(const ParamStmtScope &) = delete;
};

// One encoder call: where the row's value is and how the parameter is declared.
struct ParamCall {
    DbcRecord *dbc;
    WireSession *session;
    DescItem *apd;
    DescItem *ipd;
    StmtRecord *stmt;
    int64_t row;
    int check;
    int16_t declared;     // the IPD's concise type as bound
    int16_t sql_type;     // the same, wide character types as CHAR/VARCHAR, intervals as INTERVAL_YEAR
    const char *value;    // the row's value
    bool has_length;      // the row has a length other than SQL_NTS
    int64_t length;       // that length in bytes
};

// Fills the call; -1 (with a debug line) when the parameter's statement or
// partner record cannot be found.
int param_call_init(ParamCall *call, DbcRecord *dbc, WireSession *session, DescItem *apd, int64_t row, int check);

// Posts sqlstate on the call's statement and returns SQL_ERROR.
int16_t param_fail(const ParamCall *call, const char *sqlstate);
// 22001 for character C types, 22003 for the others; SQL_ERROR.
int16_t param_out_of_range(const ParamCall *call);
// Length in characters (bytes for binary) against what the declared type allows.
int16_t check_param_length(const ParamCall *call, int64_t length);
int16_t check_smallint_range(const ParamCall *call, double value);
int16_t check_integer_range(const ParamCall *call, double value);
int16_t check_bigint_range(const ParamCall *call, double value);

// Value elements.
void put_text_element(const ParamCall *call, const char *text, int64_t length);
void put_decimal_element(const ParamCall *call, int64_t mantissa);
void put_bigint(WireSession *s, int64_t value);
void put_int_element(WireSession *s, int tag, int32_t value);
void put_double_element(const ParamCall *call, double value);
void put_binary_element(const ParamCall *call, const void *bytes, int64_t length, const char *who);
// The element of a value that could not be converted in the write pass (no
// check pass ran): the NULL marker, so that the request keeps its form.
void put_failed_element(const ParamCall *call);

// value x 10^scale rounded to the nearest integer, halves away from zero,
// from the exact value of the double; -1 when it lies outside 64 bits.
int scale_double_exact(double value, int scale, int64_t *out);

// The families, one function per family; the table's entries call them
// with their C type and, for numbers, their target.
enum ParamTarget {
    TARGET_TEXT = 1,
    TARGET_DECIMAL = 3,
    TARGET_SMALLINT = 5,
    TARGET_INTEGER = 4,
    TARGET_BIGINT = -5,
    TARGET_FLOAT = 8,
};
int16_t encode_number(ParamCall *call, int16_t c_type, int target);
int16_t encode_text_as_text(ParamCall *call, int wide);
int16_t encode_text_as_decimal(ParamCall *call, int wide);
int16_t encode_text_as_smallint(ParamCall *call, int wide);
int16_t encode_text_as_integer(ParamCall *call, int wide);
int16_t encode_text_as_bigint(ParamCall *call, int wide);
int16_t encode_text_as_double(ParamCall *call, int wide);
int16_t encode_hex_as_binary(ParamCall *call, int wide);
int16_t Cbin2BINARY(ParamCall *call);
int16_t encode_binary_as_text(ParamCall *call);
int16_t encode_binary_as_decimal(ParamCall *call);
int16_t encode_date_as_text(ParamCall *call);
int16_t encode_date_as_timestamp(ParamCall *call);
int16_t encode_time_as_text(ParamCall *call);
int16_t encode_time_as_timestamp(ParamCall *call);
int16_t encode_timestamp_as_text(ParamCall *call);
int16_t encode_timestamp_as_date(ParamCall *call);
int16_t encode_timestamp_as_time(ParamCall *call);
// SQL_C_DEFAULT for a date, time or timestamp parameter: the structure of
// the declared type as text.
int16_t encode_default_datetime(ParamCall *call);
