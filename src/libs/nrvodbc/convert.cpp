/*
 * Turns one column value of a fetched row into the C type that the application asked for.
 * deliver_column_value picks a converter for the pair of SQL and C type, keeps it in the
 * application's descriptor item, finds the value in the row and runs the converter on a
 * ColumnTarget filled by column_target. Pairs are looked up in one constant table through an index
 * built on first use. In piecewise reads the column's delivered_offset carries the progress from
 * call to call, and -1 means that the value is used up. The small report functions post an
 * SQLSTATE and return the code to go with it.
 */
#include "libs/nrvodbc/convert.h"

#include <array>
#include <cstdint>
#include <cstring>

#include <sql.h>
#include <sqlext.h>

#include "libs/nrvodbc/convert_datetime.h"
#include "libs/nrvodbc/convert_interval.h"
#include "libs/nrvodbc/convert_number.h"
#include "libs/nrvodbc/convert_text.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/descitem.h"
#include "libs/nrvodbc/diag.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/stmt.h"

// Every pair that the driver knows. A record without a function is a pair
// whose conversion is not available (HYC00); a pair missing from the table
// is no conversion at all (07006). Where a C type delivers as another C type
// (SQL_C_DEFAULT, and SQL_C_BINARY of the numbers) its record holds that
// other type's converter.
const ColumnConverterRecord column_converter_table[] = {
    // SQL_CHAR
    {SQL_CHAR, SQL_C_CHAR, conv_text_to_char},
    {SQL_CHAR, SQL_C_DEFAULT, conv_text_to_char},
    {SQL_CHAR, SQL_C_WCHAR, conv_text_to_wchar},
    {SQL_CHAR, SQL_C_BINARY, conv_text_to_binary},
    {SQL_CHAR, SQL_C_BIT, conv_text_to_number<SQL_C_BIT>},
    {SQL_CHAR, SQL_C_NUMERIC, conv_text_to_number<SQL_C_NUMERIC>},
    {SQL_CHAR, SQL_C_STINYINT, conv_text_to_number<SQL_C_STINYINT>},
    {SQL_CHAR, SQL_C_UTINYINT, conv_text_to_number<SQL_C_UTINYINT>},
    {SQL_CHAR, SQL_C_SSHORT, conv_text_to_number<SQL_C_SSHORT>},
    {SQL_CHAR, SQL_C_USHORT, conv_text_to_number<SQL_C_USHORT>},
    {SQL_CHAR, SQL_C_SLONG, conv_text_to_number<SQL_C_SLONG>},
    {SQL_CHAR, SQL_C_ULONG, conv_text_to_number<SQL_C_ULONG>},
    {SQL_CHAR, SQL_C_SBIGINT, conv_text_to_number<SQL_C_SBIGINT>},
    {SQL_CHAR, SQL_C_UBIGINT, conv_text_to_number<SQL_C_UBIGINT>},
    {SQL_CHAR, SQL_C_FLOAT, conv_text_to_number<SQL_C_FLOAT>},
    {SQL_CHAR, SQL_C_DOUBLE, conv_text_to_number<SQL_C_DOUBLE>},
    {SQL_CHAR, SQL_C_TYPE_DATE, conv_text_to_date},
    {SQL_CHAR, SQL_C_TYPE_TIME, conv_text_to_time},
    {SQL_CHAR, SQL_C_TYPE_TIMESTAMP, conv_text_to_timestamp},
    {SQL_CHAR, SQL_C_INTERVAL_YEAR, conv_text_to_year_month},
    {SQL_CHAR, SQL_C_INTERVAL_MONTH, conv_text_to_year_month},
    {SQL_CHAR, SQL_C_INTERVAL_DAY, conv_text_to_day_time},
    {SQL_CHAR, SQL_C_INTERVAL_HOUR, conv_text_to_day_time},
    {SQL_CHAR, SQL_C_INTERVAL_MINUTE, conv_text_to_day_time},
    {SQL_CHAR, SQL_C_INTERVAL_SECOND, conv_text_to_day_time},
    {SQL_CHAR, SQL_C_INTERVAL_YEAR_TO_MONTH, conv_text_to_year_month},
    {SQL_CHAR, SQL_C_INTERVAL_DAY_TO_HOUR, conv_text_to_day_time},
    {SQL_CHAR, SQL_C_INTERVAL_DAY_TO_MINUTE, conv_text_to_day_time},
    {SQL_CHAR, SQL_C_INTERVAL_DAY_TO_SECOND, conv_text_to_day_time},
    {SQL_CHAR, SQL_C_INTERVAL_HOUR_TO_MINUTE, conv_text_to_day_time},
    {SQL_CHAR, SQL_C_INTERVAL_HOUR_TO_SECOND, conv_text_to_day_time},
    {SQL_CHAR, SQL_C_INTERVAL_MINUTE_TO_SECOND, conv_text_to_day_time},
    {SQL_CHAR, SQL_C_GUID, nullptr},
    // SQL_VARCHAR
    {SQL_VARCHAR, SQL_C_CHAR, conv_text_to_char},
    {SQL_VARCHAR, SQL_C_DEFAULT, conv_text_to_char},
    {SQL_VARCHAR, SQL_C_WCHAR, conv_text_to_wchar},
    {SQL_VARCHAR, SQL_C_BINARY, conv_text_to_binary},
    {SQL_VARCHAR, SQL_C_BIT, conv_text_to_number<SQL_C_BIT>},
    {SQL_VARCHAR, SQL_C_NUMERIC, conv_text_to_number<SQL_C_NUMERIC>},
    {SQL_VARCHAR, SQL_C_STINYINT, conv_text_to_number<SQL_C_STINYINT>},
    {SQL_VARCHAR, SQL_C_UTINYINT, conv_text_to_number<SQL_C_UTINYINT>},
    {SQL_VARCHAR, SQL_C_SSHORT, conv_text_to_number<SQL_C_SSHORT>},
    {SQL_VARCHAR, SQL_C_USHORT, conv_text_to_number<SQL_C_USHORT>},
    {SQL_VARCHAR, SQL_C_SLONG, conv_text_to_number<SQL_C_SLONG>},
    {SQL_VARCHAR, SQL_C_ULONG, conv_text_to_number<SQL_C_ULONG>},
    {SQL_VARCHAR, SQL_C_SBIGINT, conv_text_to_number<SQL_C_SBIGINT>},
    {SQL_VARCHAR, SQL_C_UBIGINT, conv_text_to_number<SQL_C_UBIGINT>},
    {SQL_VARCHAR, SQL_C_FLOAT, conv_text_to_number<SQL_C_FLOAT>},
    {SQL_VARCHAR, SQL_C_DOUBLE, conv_text_to_number<SQL_C_DOUBLE>},
    {SQL_VARCHAR, SQL_C_TYPE_DATE, conv_text_to_date},
    {SQL_VARCHAR, SQL_C_TYPE_TIME, conv_text_to_time},
    {SQL_VARCHAR, SQL_C_TYPE_TIMESTAMP, conv_text_to_timestamp},
    {SQL_VARCHAR, SQL_C_INTERVAL_YEAR, conv_text_to_year_month},
    {SQL_VARCHAR, SQL_C_INTERVAL_MONTH, conv_text_to_year_month},
    {SQL_VARCHAR, SQL_C_INTERVAL_DAY, conv_text_to_day_time},
    {SQL_VARCHAR, SQL_C_INTERVAL_HOUR, conv_text_to_day_time},
    {SQL_VARCHAR, SQL_C_INTERVAL_MINUTE, conv_text_to_day_time},
    {SQL_VARCHAR, SQL_C_INTERVAL_SECOND, conv_text_to_day_time},
    {SQL_VARCHAR, SQL_C_INTERVAL_YEAR_TO_MONTH, conv_text_to_year_month},
    {SQL_VARCHAR, SQL_C_INTERVAL_DAY_TO_HOUR, conv_text_to_day_time},
    {SQL_VARCHAR, SQL_C_INTERVAL_DAY_TO_MINUTE, conv_text_to_day_time},
    {SQL_VARCHAR, SQL_C_INTERVAL_DAY_TO_SECOND, conv_text_to_day_time},
    {SQL_VARCHAR, SQL_C_INTERVAL_HOUR_TO_MINUTE, conv_text_to_day_time},
    {SQL_VARCHAR, SQL_C_INTERVAL_HOUR_TO_SECOND, conv_text_to_day_time},
    {SQL_VARCHAR, SQL_C_INTERVAL_MINUTE_TO_SECOND, conv_text_to_day_time},
    {SQL_VARCHAR, SQL_C_GUID, nullptr},
    // SQL_DECIMAL
    {SQL_DECIMAL, SQL_C_CHAR, conv_decimal_to_text},
    {SQL_DECIMAL, SQL_C_WCHAR, conv_decimal_to_text},
    {SQL_DECIMAL, SQL_C_BINARY, conv_decimal_to_binary},
    {SQL_DECIMAL, SQL_C_BIT, conv_decimal_to_number<SQL_C_BIT>},
    {SQL_DECIMAL, SQL_C_NUMERIC, conv_decimal_to_number<SQL_C_NUMERIC>},
    {SQL_DECIMAL, SQL_C_STINYINT, conv_decimal_to_number<SQL_C_STINYINT>},
    {SQL_DECIMAL, SQL_C_UTINYINT, conv_decimal_to_number<SQL_C_UTINYINT>},
    {SQL_DECIMAL, SQL_C_SSHORT, conv_decimal_to_number<SQL_C_SSHORT>},
    {SQL_DECIMAL, SQL_C_USHORT, conv_decimal_to_number<SQL_C_USHORT>},
    {SQL_DECIMAL, SQL_C_SLONG, conv_decimal_to_number<SQL_C_SLONG>},
    {SQL_DECIMAL, SQL_C_ULONG, conv_decimal_to_number<SQL_C_ULONG>},
    {SQL_DECIMAL, SQL_C_SBIGINT, conv_decimal_to_number<SQL_C_SBIGINT>},
    {SQL_DECIMAL, SQL_C_UBIGINT, conv_decimal_to_number<SQL_C_UBIGINT>},
    {SQL_DECIMAL, SQL_C_FLOAT, conv_decimal_to_number<SQL_C_FLOAT>},
    {SQL_DECIMAL, SQL_C_DOUBLE, conv_decimal_to_number<SQL_C_DOUBLE>},
    {SQL_DECIMAL, SQL_C_INTERVAL_YEAR, conv_number_to_interval},
    {SQL_DECIMAL, SQL_C_INTERVAL_MONTH, conv_number_to_interval},
    {SQL_DECIMAL, SQL_C_INTERVAL_DAY, conv_number_to_interval},
    {SQL_DECIMAL, SQL_C_INTERVAL_HOUR, conv_number_to_interval},
    {SQL_DECIMAL, SQL_C_INTERVAL_MINUTE, conv_number_to_interval},
    {SQL_DECIMAL, SQL_C_INTERVAL_SECOND, conv_number_to_interval},
    {SQL_DECIMAL, SQL_C_DEFAULT, conv_decimal_to_text},
    // SQL_BIGINT
    {SQL_BIGINT, SQL_C_CHAR, conv_decimal_to_text},
    {SQL_BIGINT, SQL_C_WCHAR, conv_decimal_to_text},
    {SQL_BIGINT, SQL_C_BINARY, conv_decimal_to_binary},
    {SQL_BIGINT, SQL_C_BIT, conv_decimal_to_number<SQL_C_BIT>},
    {SQL_BIGINT, SQL_C_NUMERIC, conv_decimal_to_number<SQL_C_NUMERIC>},
    {SQL_BIGINT, SQL_C_STINYINT, conv_decimal_to_number<SQL_C_STINYINT>},
    {SQL_BIGINT, SQL_C_UTINYINT, conv_decimal_to_number<SQL_C_UTINYINT>},
    {SQL_BIGINT, SQL_C_SSHORT, conv_decimal_to_number<SQL_C_SSHORT>},
    {SQL_BIGINT, SQL_C_USHORT, conv_decimal_to_number<SQL_C_USHORT>},
    {SQL_BIGINT, SQL_C_SLONG, conv_decimal_to_number<SQL_C_SLONG>},
    {SQL_BIGINT, SQL_C_ULONG, conv_decimal_to_number<SQL_C_ULONG>},
    {SQL_BIGINT, SQL_C_SBIGINT, conv_decimal_to_number<SQL_C_SBIGINT>},
    {SQL_BIGINT, SQL_C_UBIGINT, conv_decimal_to_number<SQL_C_UBIGINT>},
    {SQL_BIGINT, SQL_C_FLOAT, conv_decimal_to_number<SQL_C_FLOAT>},
    {SQL_BIGINT, SQL_C_DOUBLE, conv_decimal_to_number<SQL_C_DOUBLE>},
    {SQL_BIGINT, SQL_C_INTERVAL_YEAR, conv_number_to_interval},
    {SQL_BIGINT, SQL_C_INTERVAL_MONTH, conv_number_to_interval},
    {SQL_BIGINT, SQL_C_INTERVAL_DAY, conv_number_to_interval},
    {SQL_BIGINT, SQL_C_INTERVAL_HOUR, conv_number_to_interval},
    {SQL_BIGINT, SQL_C_INTERVAL_MINUTE, conv_number_to_interval},
    {SQL_BIGINT, SQL_C_INTERVAL_SECOND, conv_number_to_interval},
    {SQL_BIGINT, SQL_C_DEFAULT, conv_decimal_to_number<SQL_C_SBIGINT>},
    // SQL_TINYINT
    {SQL_TINYINT, SQL_C_CHAR, conv_short_to_text},
    {SQL_TINYINT, SQL_C_WCHAR, conv_short_to_text},
    {SQL_TINYINT, SQL_C_BINARY, conv_short_to_number<SQL_C_STINYINT>},
    {SQL_TINYINT, SQL_C_BIT, conv_short_to_number<SQL_C_BIT>},
    {SQL_TINYINT, SQL_C_NUMERIC, conv_short_to_number<SQL_C_NUMERIC>},
    {SQL_TINYINT, SQL_C_STINYINT, conv_short_to_number<SQL_C_STINYINT>},
    {SQL_TINYINT, SQL_C_UTINYINT, conv_short_to_number<SQL_C_UTINYINT>},
    {SQL_TINYINT, SQL_C_SSHORT, conv_short_to_number<SQL_C_SSHORT>},
    {SQL_TINYINT, SQL_C_USHORT, conv_short_to_number<SQL_C_USHORT>},
    {SQL_TINYINT, SQL_C_SLONG, conv_short_to_number<SQL_C_SLONG>},
    {SQL_TINYINT, SQL_C_ULONG, conv_short_to_number<SQL_C_ULONG>},
    {SQL_TINYINT, SQL_C_SBIGINT, conv_short_to_number<SQL_C_SBIGINT>},
    {SQL_TINYINT, SQL_C_UBIGINT, conv_short_to_number<SQL_C_UBIGINT>},
    {SQL_TINYINT, SQL_C_FLOAT, conv_short_to_number<SQL_C_FLOAT>},
    {SQL_TINYINT, SQL_C_DOUBLE, conv_short_to_number<SQL_C_DOUBLE>},
    {SQL_TINYINT, SQL_C_INTERVAL_YEAR, conv_number_to_interval},
    {SQL_TINYINT, SQL_C_INTERVAL_MONTH, conv_number_to_interval},
    {SQL_TINYINT, SQL_C_INTERVAL_DAY, conv_number_to_interval},
    {SQL_TINYINT, SQL_C_INTERVAL_HOUR, conv_number_to_interval},
    {SQL_TINYINT, SQL_C_INTERVAL_MINUTE, conv_number_to_interval},
    {SQL_TINYINT, SQL_C_INTERVAL_SECOND, conv_number_to_interval},
    {SQL_TINYINT, SQL_C_DEFAULT, conv_short_to_number<SQL_C_STINYINT>},
    // SQL_SMALLINT
    {SQL_SMALLINT, SQL_C_CHAR, conv_short_to_text},
    {SQL_SMALLINT, SQL_C_WCHAR, conv_short_to_text},
    {SQL_SMALLINT, SQL_C_BINARY, conv_short_to_number<SQL_C_SSHORT>},
    {SQL_SMALLINT, SQL_C_BIT, conv_short_to_number<SQL_C_BIT>},
    {SQL_SMALLINT, SQL_C_NUMERIC, conv_short_to_number<SQL_C_NUMERIC>},
    {SQL_SMALLINT, SQL_C_STINYINT, conv_short_to_number<SQL_C_STINYINT>},
    {SQL_SMALLINT, SQL_C_UTINYINT, conv_short_to_number<SQL_C_UTINYINT>},
    {SQL_SMALLINT, SQL_C_SSHORT, conv_short_to_number<SQL_C_SSHORT>},
    {SQL_SMALLINT, SQL_C_USHORT, conv_short_to_number<SQL_C_USHORT>},
    {SQL_SMALLINT, SQL_C_SLONG, conv_short_to_number<SQL_C_SLONG>},
    {SQL_SMALLINT, SQL_C_ULONG, conv_short_to_number<SQL_C_ULONG>},
    {SQL_SMALLINT, SQL_C_SBIGINT, conv_short_to_number<SQL_C_SBIGINT>},
    {SQL_SMALLINT, SQL_C_UBIGINT, conv_short_to_number<SQL_C_UBIGINT>},
    {SQL_SMALLINT, SQL_C_FLOAT, conv_short_to_number<SQL_C_FLOAT>},
    {SQL_SMALLINT, SQL_C_DOUBLE, conv_short_to_number<SQL_C_DOUBLE>},
    {SQL_SMALLINT, SQL_C_INTERVAL_YEAR, conv_number_to_interval},
    {SQL_SMALLINT, SQL_C_INTERVAL_MONTH, conv_number_to_interval},
    {SQL_SMALLINT, SQL_C_INTERVAL_DAY, conv_number_to_interval},
    {SQL_SMALLINT, SQL_C_INTERVAL_HOUR, conv_number_to_interval},
    {SQL_SMALLINT, SQL_C_INTERVAL_MINUTE, conv_number_to_interval},
    {SQL_SMALLINT, SQL_C_INTERVAL_SECOND, conv_number_to_interval},
    {SQL_SMALLINT, SQL_C_DEFAULT, conv_short_to_number<SQL_C_SSHORT>},
    // SQL_INTEGER
    {SQL_INTEGER, SQL_C_CHAR, conv_long_to_text},
    {SQL_INTEGER, SQL_C_WCHAR, conv_long_to_text},
    {SQL_INTEGER, SQL_C_BINARY, conv_long_to_number<SQL_C_SLONG>},
    {SQL_INTEGER, SQL_C_BIT, conv_long_to_number<SQL_C_BIT>},
    {SQL_INTEGER, SQL_C_NUMERIC, conv_long_to_number<SQL_C_NUMERIC>},
    {SQL_INTEGER, SQL_C_STINYINT, conv_long_to_number<SQL_C_STINYINT>},
    {SQL_INTEGER, SQL_C_UTINYINT, conv_long_to_number<SQL_C_UTINYINT>},
    {SQL_INTEGER, SQL_C_SSHORT, conv_long_to_number<SQL_C_SSHORT>},
    {SQL_INTEGER, SQL_C_USHORT, conv_long_to_number<SQL_C_USHORT>},
    {SQL_INTEGER, SQL_C_SLONG, conv_long_to_number<SQL_C_SLONG>},
    {SQL_INTEGER, SQL_C_ULONG, conv_long_to_number<SQL_C_ULONG>},
    {SQL_INTEGER, SQL_C_SBIGINT, conv_long_to_number<SQL_C_SBIGINT>},
    {SQL_INTEGER, SQL_C_UBIGINT, conv_long_to_number<SQL_C_UBIGINT>},
    {SQL_INTEGER, SQL_C_FLOAT, conv_long_to_number<SQL_C_FLOAT>},
    {SQL_INTEGER, SQL_C_DOUBLE, conv_long_to_number<SQL_C_DOUBLE>},
    {SQL_INTEGER, SQL_C_INTERVAL_YEAR, conv_number_to_interval},
    {SQL_INTEGER, SQL_C_INTERVAL_MONTH, conv_number_to_interval},
    {SQL_INTEGER, SQL_C_INTERVAL_DAY, conv_number_to_interval},
    {SQL_INTEGER, SQL_C_INTERVAL_HOUR, conv_number_to_interval},
    {SQL_INTEGER, SQL_C_INTERVAL_MINUTE, conv_number_to_interval},
    {SQL_INTEGER, SQL_C_INTERVAL_SECOND, conv_number_to_interval},
    {SQL_INTEGER, SQL_C_DEFAULT, conv_long_to_number<SQL_C_SLONG>},
    // SQL_REAL
    {SQL_REAL, SQL_C_CHAR, conv_double_to_text},
    {SQL_REAL, SQL_C_WCHAR, conv_double_to_text},
    {SQL_REAL, SQL_C_BIT, conv_double_to_number<SQL_C_BIT>},
    {SQL_REAL, SQL_C_NUMERIC, conv_double_to_number<SQL_C_NUMERIC>},
    {SQL_REAL, SQL_C_STINYINT, conv_double_to_number<SQL_C_STINYINT>},
    {SQL_REAL, SQL_C_UTINYINT, conv_double_to_number<SQL_C_UTINYINT>},
    {SQL_REAL, SQL_C_SSHORT, conv_double_to_number<SQL_C_SSHORT>},
    {SQL_REAL, SQL_C_USHORT, conv_double_to_number<SQL_C_USHORT>},
    {SQL_REAL, SQL_C_SLONG, conv_double_to_number<SQL_C_SLONG>},
    {SQL_REAL, SQL_C_ULONG, conv_double_to_number<SQL_C_ULONG>},
    {SQL_REAL, SQL_C_SBIGINT, conv_double_to_number<SQL_C_SBIGINT>},
    {SQL_REAL, SQL_C_UBIGINT, conv_double_to_number<SQL_C_UBIGINT>},
    {SQL_REAL, SQL_C_FLOAT, conv_double_to_number<SQL_C_FLOAT>},
    {SQL_REAL, SQL_C_DOUBLE, conv_double_to_number<SQL_C_DOUBLE>},
    {SQL_REAL, SQL_C_DEFAULT, conv_double_to_number<SQL_C_FLOAT>},
    {SQL_REAL, SQL_C_BINARY, conv_double_to_number<SQL_C_FLOAT>},
    // SQL_DOUBLE
    {SQL_DOUBLE, SQL_C_CHAR, conv_double_to_text},
    {SQL_DOUBLE, SQL_C_WCHAR, conv_double_to_text},
    {SQL_DOUBLE, SQL_C_BIT, conv_double_to_number<SQL_C_BIT>},
    {SQL_DOUBLE, SQL_C_NUMERIC, conv_double_to_number<SQL_C_NUMERIC>},
    {SQL_DOUBLE, SQL_C_STINYINT, conv_double_to_number<SQL_C_STINYINT>},
    {SQL_DOUBLE, SQL_C_UTINYINT, conv_double_to_number<SQL_C_UTINYINT>},
    {SQL_DOUBLE, SQL_C_SSHORT, conv_double_to_number<SQL_C_SSHORT>},
    {SQL_DOUBLE, SQL_C_USHORT, conv_double_to_number<SQL_C_USHORT>},
    {SQL_DOUBLE, SQL_C_SLONG, conv_double_to_number<SQL_C_SLONG>},
    {SQL_DOUBLE, SQL_C_ULONG, conv_double_to_number<SQL_C_ULONG>},
    {SQL_DOUBLE, SQL_C_SBIGINT, conv_double_to_number<SQL_C_SBIGINT>},
    {SQL_DOUBLE, SQL_C_UBIGINT, conv_double_to_number<SQL_C_UBIGINT>},
    {SQL_DOUBLE, SQL_C_FLOAT, conv_double_to_number<SQL_C_FLOAT>},
    {SQL_DOUBLE, SQL_C_DOUBLE, conv_double_to_number<SQL_C_DOUBLE>},
    {SQL_DOUBLE, SQL_C_DEFAULT, conv_double_to_number<SQL_C_DOUBLE>},
    {SQL_DOUBLE, SQL_C_BINARY, conv_double_to_number<SQL_C_DOUBLE>},
    // SQL_TYPE_DATE
    {SQL_TYPE_DATE, SQL_C_CHAR, conv_date_to_text},
    {SQL_TYPE_DATE, SQL_C_WCHAR, conv_date_to_text},
    {SQL_TYPE_DATE, SQL_C_BINARY, conv_date_to_binary},
    {SQL_TYPE_DATE, SQL_C_TYPE_DATE, conv_date_to_date},
    {SQL_TYPE_DATE, SQL_C_TYPE_TIMESTAMP, conv_date_to_timestamp},
    {SQL_TYPE_DATE, SQL_C_DEFAULT, conv_date_to_date},
    // SQL_TYPE_TIME
    {SQL_TYPE_TIME, SQL_C_CHAR, conv_time_to_text},
    {SQL_TYPE_TIME, SQL_C_WCHAR, conv_time_to_text},
    {SQL_TYPE_TIME, SQL_C_BINARY, conv_time_to_binary},
    {SQL_TYPE_TIME, SQL_C_TYPE_TIME, conv_time_to_time},
    {SQL_TYPE_TIME, SQL_C_TYPE_TIMESTAMP, conv_time_to_timestamp},
    {SQL_TYPE_TIME, SQL_C_DEFAULT, conv_time_to_time},
    // SQL_TYPE_TIMESTAMP
    {SQL_TYPE_TIMESTAMP, SQL_C_CHAR, conv_timestamp_to_text},
    {SQL_TYPE_TIMESTAMP, SQL_C_WCHAR, conv_timestamp_to_text},
    {SQL_TYPE_TIMESTAMP, SQL_C_BINARY, conv_timestamp_to_binary},
    {SQL_TYPE_TIMESTAMP, SQL_C_TYPE_DATE, conv_timestamp_to_date},
    {SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIME, conv_timestamp_to_time},
    {SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, conv_timestamp_to_timestamp},
    {SQL_TYPE_TIMESTAMP, SQL_C_DEFAULT, conv_timestamp_to_timestamp},
    // SQL_INTERVAL_YEAR
    {SQL_INTERVAL_YEAR, SQL_C_CHAR, conv_text_to_char},
    {SQL_INTERVAL_YEAR, SQL_C_WCHAR, conv_text_to_wchar},
    {SQL_INTERVAL_YEAR, SQL_C_BINARY, conv_text_to_binary},
    {SQL_INTERVAL_YEAR, SQL_C_BIT, conv_text_to_number<SQL_C_BIT>},
    {SQL_INTERVAL_YEAR, SQL_C_NUMERIC, conv_text_to_number<SQL_C_NUMERIC>},
    {SQL_INTERVAL_YEAR, SQL_C_STINYINT, conv_text_to_number<SQL_C_STINYINT>},
    {SQL_INTERVAL_YEAR, SQL_C_UTINYINT, conv_text_to_number<SQL_C_UTINYINT>},
    {SQL_INTERVAL_YEAR, SQL_C_SSHORT, conv_text_to_number<SQL_C_SSHORT>},
    {SQL_INTERVAL_YEAR, SQL_C_USHORT, conv_text_to_number<SQL_C_USHORT>},
    {SQL_INTERVAL_YEAR, SQL_C_SLONG, conv_text_to_number<SQL_C_SLONG>},
    {SQL_INTERVAL_YEAR, SQL_C_ULONG, conv_text_to_number<SQL_C_ULONG>},
    {SQL_INTERVAL_YEAR, SQL_C_SBIGINT, conv_text_to_number<SQL_C_SBIGINT>},
    {SQL_INTERVAL_YEAR, SQL_C_UBIGINT, conv_text_to_number<SQL_C_UBIGINT>},
    {SQL_INTERVAL_YEAR, SQL_C_INTERVAL_YEAR, conv_text_to_year_month},
    {SQL_INTERVAL_YEAR, SQL_C_INTERVAL_MONTH, conv_text_to_year_month},
    {SQL_INTERVAL_YEAR, SQL_C_INTERVAL_YEAR_TO_MONTH, conv_text_to_year_month},
    {SQL_INTERVAL_YEAR, SQL_C_DEFAULT, conv_text_to_year_month},
    // SQL_INTERVAL_MONTH
    {SQL_INTERVAL_MONTH, SQL_C_CHAR, conv_text_to_char},
    {SQL_INTERVAL_MONTH, SQL_C_WCHAR, conv_text_to_wchar},
    {SQL_INTERVAL_MONTH, SQL_C_BINARY, conv_text_to_binary},
    {SQL_INTERVAL_MONTH, SQL_C_BIT, conv_text_to_number<SQL_C_BIT>},
    {SQL_INTERVAL_MONTH, SQL_C_NUMERIC, conv_text_to_number<SQL_C_NUMERIC>},
    {SQL_INTERVAL_MONTH, SQL_C_STINYINT, conv_text_to_number<SQL_C_STINYINT>},
    {SQL_INTERVAL_MONTH, SQL_C_UTINYINT, conv_text_to_number<SQL_C_UTINYINT>},
    {SQL_INTERVAL_MONTH, SQL_C_SSHORT, conv_text_to_number<SQL_C_SSHORT>},
    {SQL_INTERVAL_MONTH, SQL_C_USHORT, conv_text_to_number<SQL_C_USHORT>},
    {SQL_INTERVAL_MONTH, SQL_C_SLONG, conv_text_to_number<SQL_C_SLONG>},
    {SQL_INTERVAL_MONTH, SQL_C_ULONG, conv_text_to_number<SQL_C_ULONG>},
    {SQL_INTERVAL_MONTH, SQL_C_SBIGINT, conv_text_to_number<SQL_C_SBIGINT>},
    {SQL_INTERVAL_MONTH, SQL_C_UBIGINT, conv_text_to_number<SQL_C_UBIGINT>},
    {SQL_INTERVAL_MONTH, SQL_C_INTERVAL_YEAR, conv_text_to_year_month},
    {SQL_INTERVAL_MONTH, SQL_C_INTERVAL_MONTH, conv_text_to_year_month},
    {SQL_INTERVAL_MONTH, SQL_C_INTERVAL_YEAR_TO_MONTH, conv_text_to_year_month},
    {SQL_INTERVAL_MONTH, SQL_C_DEFAULT, conv_text_to_year_month},
    // SQL_INTERVAL_YEAR_TO_MONTH
    {SQL_INTERVAL_YEAR_TO_MONTH, SQL_C_CHAR, conv_text_to_char},
    {SQL_INTERVAL_YEAR_TO_MONTH, SQL_C_WCHAR, conv_text_to_wchar},
    {SQL_INTERVAL_YEAR_TO_MONTH, SQL_C_BINARY, conv_text_to_binary},
    {SQL_INTERVAL_YEAR_TO_MONTH, SQL_C_INTERVAL_YEAR, conv_text_to_year_month},
    {SQL_INTERVAL_YEAR_TO_MONTH, SQL_C_INTERVAL_MONTH, conv_text_to_year_month},
    {SQL_INTERVAL_YEAR_TO_MONTH, SQL_C_INTERVAL_YEAR_TO_MONTH, conv_text_to_year_month},
    {SQL_INTERVAL_YEAR_TO_MONTH, SQL_C_DEFAULT, conv_text_to_year_month},
    // SQL_INTERVAL_DAY
    {SQL_INTERVAL_DAY, SQL_C_CHAR, conv_text_to_char},
    {SQL_INTERVAL_DAY, SQL_C_WCHAR, conv_text_to_wchar},
    {SQL_INTERVAL_DAY, SQL_C_BINARY, conv_text_to_binary},
    {SQL_INTERVAL_DAY, SQL_C_BIT, conv_text_to_number<SQL_C_BIT>},
    {SQL_INTERVAL_DAY, SQL_C_NUMERIC, conv_text_to_number<SQL_C_NUMERIC>},
    {SQL_INTERVAL_DAY, SQL_C_STINYINT, conv_text_to_number<SQL_C_STINYINT>},
    {SQL_INTERVAL_DAY, SQL_C_UTINYINT, conv_text_to_number<SQL_C_UTINYINT>},
    {SQL_INTERVAL_DAY, SQL_C_SSHORT, conv_text_to_number<SQL_C_SSHORT>},
    {SQL_INTERVAL_DAY, SQL_C_USHORT, conv_text_to_number<SQL_C_USHORT>},
    {SQL_INTERVAL_DAY, SQL_C_SLONG, conv_text_to_number<SQL_C_SLONG>},
    {SQL_INTERVAL_DAY, SQL_C_ULONG, conv_text_to_number<SQL_C_ULONG>},
    {SQL_INTERVAL_DAY, SQL_C_SBIGINT, conv_text_to_number<SQL_C_SBIGINT>},
    {SQL_INTERVAL_DAY, SQL_C_UBIGINT, conv_text_to_number<SQL_C_UBIGINT>},
    {SQL_INTERVAL_DAY, SQL_C_INTERVAL_DAY, conv_text_to_day_time},
    {SQL_INTERVAL_DAY, SQL_C_INTERVAL_DAY_TO_HOUR, conv_text_to_day_time},
    {SQL_INTERVAL_DAY, SQL_C_INTERVAL_DAY_TO_MINUTE, conv_text_to_day_time},
    {SQL_INTERVAL_DAY, SQL_C_INTERVAL_DAY_TO_SECOND, conv_text_to_day_time},
    {SQL_INTERVAL_DAY, SQL_C_DEFAULT, conv_text_to_day_time},
    // SQL_INTERVAL_DAY_TO_HOUR
    {SQL_INTERVAL_DAY_TO_HOUR, SQL_C_CHAR, conv_text_to_char},
    {SQL_INTERVAL_DAY_TO_HOUR, SQL_C_WCHAR, conv_text_to_wchar},
    {SQL_INTERVAL_DAY_TO_HOUR, SQL_C_BINARY, conv_text_to_binary},
    {SQL_INTERVAL_DAY_TO_HOUR, SQL_C_INTERVAL_DAY, conv_text_to_day_time},
    {SQL_INTERVAL_DAY_TO_HOUR, SQL_C_INTERVAL_DAY_TO_HOUR, conv_text_to_day_time},
    {SQL_INTERVAL_DAY_TO_HOUR, SQL_C_INTERVAL_DAY_TO_MINUTE, conv_text_to_day_time},
    {SQL_INTERVAL_DAY_TO_HOUR, SQL_C_INTERVAL_DAY_TO_SECOND, conv_text_to_day_time},
    {SQL_INTERVAL_DAY_TO_HOUR, SQL_C_DEFAULT, conv_text_to_day_time},
    // SQL_INTERVAL_DAY_TO_MINUTE
    {SQL_INTERVAL_DAY_TO_MINUTE, SQL_C_CHAR, conv_text_to_char},
    {SQL_INTERVAL_DAY_TO_MINUTE, SQL_C_WCHAR, conv_text_to_wchar},
    {SQL_INTERVAL_DAY_TO_MINUTE, SQL_C_BINARY, conv_text_to_binary},
    {SQL_INTERVAL_DAY_TO_MINUTE, SQL_C_INTERVAL_DAY, conv_text_to_day_time},
    {SQL_INTERVAL_DAY_TO_MINUTE, SQL_C_INTERVAL_DAY_TO_HOUR, conv_text_to_day_time},
    {SQL_INTERVAL_DAY_TO_MINUTE, SQL_C_INTERVAL_DAY_TO_MINUTE, conv_text_to_day_time},
    {SQL_INTERVAL_DAY_TO_MINUTE, SQL_C_INTERVAL_DAY_TO_SECOND, conv_text_to_day_time},
    {SQL_INTERVAL_DAY_TO_MINUTE, SQL_C_DEFAULT, conv_text_to_day_time},
    // SQL_INTERVAL_DAY_TO_SECOND
    {SQL_INTERVAL_DAY_TO_SECOND, SQL_C_CHAR, conv_text_to_char},
    {SQL_INTERVAL_DAY_TO_SECOND, SQL_C_WCHAR, conv_text_to_wchar},
    {SQL_INTERVAL_DAY_TO_SECOND, SQL_C_BINARY, conv_text_to_binary},
    {SQL_INTERVAL_DAY_TO_SECOND, SQL_C_INTERVAL_DAY, conv_text_to_day_time},
    {SQL_INTERVAL_DAY_TO_SECOND, SQL_C_INTERVAL_DAY_TO_HOUR, conv_text_to_day_time},
    {SQL_INTERVAL_DAY_TO_SECOND, SQL_C_INTERVAL_DAY_TO_MINUTE, conv_text_to_day_time},
    {SQL_INTERVAL_DAY_TO_SECOND, SQL_C_INTERVAL_DAY_TO_SECOND, conv_text_to_day_time},
    {SQL_INTERVAL_DAY_TO_SECOND, SQL_C_DEFAULT, conv_text_to_day_time},
    // SQL_INTERVAL_HOUR
    {SQL_INTERVAL_HOUR, SQL_C_CHAR, conv_text_to_char},
    {SQL_INTERVAL_HOUR, SQL_C_WCHAR, conv_text_to_wchar},
    {SQL_INTERVAL_HOUR, SQL_C_BINARY, conv_text_to_binary},
    {SQL_INTERVAL_HOUR, SQL_C_BIT, conv_text_to_number<SQL_C_BIT>},
    {SQL_INTERVAL_HOUR, SQL_C_NUMERIC, conv_text_to_number<SQL_C_NUMERIC>},
    {SQL_INTERVAL_HOUR, SQL_C_STINYINT, conv_text_to_number<SQL_C_STINYINT>},
    {SQL_INTERVAL_HOUR, SQL_C_UTINYINT, conv_text_to_number<SQL_C_UTINYINT>},
    {SQL_INTERVAL_HOUR, SQL_C_SSHORT, conv_text_to_number<SQL_C_SSHORT>},
    {SQL_INTERVAL_HOUR, SQL_C_USHORT, conv_text_to_number<SQL_C_USHORT>},
    {SQL_INTERVAL_HOUR, SQL_C_SLONG, conv_text_to_number<SQL_C_SLONG>},
    {SQL_INTERVAL_HOUR, SQL_C_ULONG, conv_text_to_number<SQL_C_ULONG>},
    {SQL_INTERVAL_HOUR, SQL_C_SBIGINT, conv_text_to_number<SQL_C_SBIGINT>},
    {SQL_INTERVAL_HOUR, SQL_C_UBIGINT, conv_text_to_number<SQL_C_UBIGINT>},
    {SQL_INTERVAL_HOUR, SQL_C_INTERVAL_HOUR, conv_text_to_day_time},
    {SQL_INTERVAL_HOUR, SQL_C_INTERVAL_HOUR_TO_MINUTE, conv_text_to_day_time},
    {SQL_INTERVAL_HOUR, SQL_C_INTERVAL_HOUR_TO_SECOND, conv_text_to_day_time},
    {SQL_INTERVAL_HOUR, SQL_C_DEFAULT, conv_text_to_day_time},
    // SQL_INTERVAL_HOUR_TO_MINUTE
    {SQL_INTERVAL_HOUR_TO_MINUTE, SQL_C_CHAR, conv_text_to_char},
    {SQL_INTERVAL_HOUR_TO_MINUTE, SQL_C_WCHAR, conv_text_to_wchar},
    {SQL_INTERVAL_HOUR_TO_MINUTE, SQL_C_BINARY, conv_text_to_binary},
    {SQL_INTERVAL_HOUR_TO_MINUTE, SQL_C_INTERVAL_HOUR, conv_text_to_day_time},
    {SQL_INTERVAL_HOUR_TO_MINUTE, SQL_C_INTERVAL_HOUR_TO_MINUTE, conv_text_to_day_time},
    {SQL_INTERVAL_HOUR_TO_MINUTE, SQL_C_INTERVAL_HOUR_TO_SECOND, conv_text_to_day_time},
    {SQL_INTERVAL_HOUR_TO_MINUTE, SQL_C_DEFAULT, conv_text_to_day_time},
    // SQL_INTERVAL_HOUR_TO_SECOND
    {SQL_INTERVAL_HOUR_TO_SECOND, SQL_C_CHAR, conv_text_to_char},
    {SQL_INTERVAL_HOUR_TO_SECOND, SQL_C_WCHAR, conv_text_to_wchar},
    {SQL_INTERVAL_HOUR_TO_SECOND, SQL_C_BINARY, conv_text_to_binary},
    {SQL_INTERVAL_HOUR_TO_SECOND, SQL_C_INTERVAL_DAY, conv_text_to_day_time},
    {SQL_INTERVAL_HOUR_TO_SECOND, SQL_C_INTERVAL_HOUR, conv_text_to_day_time},
    {SQL_INTERVAL_HOUR_TO_SECOND, SQL_C_INTERVAL_HOUR_TO_MINUTE, conv_text_to_day_time},
    {SQL_INTERVAL_HOUR_TO_SECOND, SQL_C_INTERVAL_HOUR_TO_SECOND, conv_text_to_day_time},
    {SQL_INTERVAL_HOUR_TO_SECOND, SQL_C_DEFAULT, conv_text_to_day_time},
    // SQL_INTERVAL_MINUTE
    {SQL_INTERVAL_MINUTE, SQL_C_CHAR, conv_text_to_char},
    {SQL_INTERVAL_MINUTE, SQL_C_WCHAR, conv_text_to_wchar},
    {SQL_INTERVAL_MINUTE, SQL_C_BINARY, conv_text_to_binary},
    {SQL_INTERVAL_MINUTE, SQL_C_BIT, conv_text_to_number<SQL_C_BIT>},
    {SQL_INTERVAL_MINUTE, SQL_C_NUMERIC, conv_text_to_number<SQL_C_NUMERIC>},
    {SQL_INTERVAL_MINUTE, SQL_C_STINYINT, conv_text_to_number<SQL_C_STINYINT>},
    {SQL_INTERVAL_MINUTE, SQL_C_UTINYINT, conv_text_to_number<SQL_C_UTINYINT>},
    {SQL_INTERVAL_MINUTE, SQL_C_SSHORT, conv_text_to_number<SQL_C_SSHORT>},
    {SQL_INTERVAL_MINUTE, SQL_C_USHORT, conv_text_to_number<SQL_C_USHORT>},
    {SQL_INTERVAL_MINUTE, SQL_C_SLONG, conv_text_to_number<SQL_C_SLONG>},
    {SQL_INTERVAL_MINUTE, SQL_C_ULONG, conv_text_to_number<SQL_C_ULONG>},
    {SQL_INTERVAL_MINUTE, SQL_C_SBIGINT, conv_text_to_number<SQL_C_SBIGINT>},
    {SQL_INTERVAL_MINUTE, SQL_C_UBIGINT, conv_text_to_number<SQL_C_UBIGINT>},
    {SQL_INTERVAL_MINUTE, SQL_C_INTERVAL_MINUTE, conv_text_to_day_time},
    {SQL_INTERVAL_MINUTE, SQL_C_INTERVAL_MINUTE_TO_SECOND, conv_text_to_day_time},
    {SQL_INTERVAL_MINUTE, SQL_C_DEFAULT, conv_text_to_day_time},
    // SQL_INTERVAL_MINUTE_TO_SECOND
    {SQL_INTERVAL_MINUTE_TO_SECOND, SQL_C_CHAR, conv_text_to_char},
    {SQL_INTERVAL_MINUTE_TO_SECOND, SQL_C_WCHAR, conv_text_to_wchar},
    {SQL_INTERVAL_MINUTE_TO_SECOND, SQL_C_BINARY, conv_text_to_binary},
    {SQL_INTERVAL_MINUTE_TO_SECOND, SQL_C_INTERVAL_MINUTE, conv_text_to_day_time},
    {SQL_INTERVAL_MINUTE_TO_SECOND, SQL_C_INTERVAL_MINUTE_TO_SECOND, conv_text_to_day_time},
    {SQL_INTERVAL_MINUTE_TO_SECOND, SQL_C_DEFAULT, conv_text_to_day_time},
    // SQL_INTERVAL_SECOND
    {SQL_INTERVAL_SECOND, SQL_C_CHAR, conv_text_to_char},
    {SQL_INTERVAL_SECOND, SQL_C_WCHAR, conv_text_to_wchar},
    {SQL_INTERVAL_SECOND, SQL_C_BINARY, conv_text_to_binary},
    {SQL_INTERVAL_SECOND, SQL_C_BIT, conv_text_to_number<SQL_C_BIT>},
    {SQL_INTERVAL_SECOND, SQL_C_NUMERIC, conv_text_to_number<SQL_C_NUMERIC>},
    {SQL_INTERVAL_SECOND, SQL_C_STINYINT, conv_text_to_number<SQL_C_STINYINT>},
    {SQL_INTERVAL_SECOND, SQL_C_UTINYINT, conv_text_to_number<SQL_C_UTINYINT>},
    {SQL_INTERVAL_SECOND, SQL_C_SSHORT, conv_text_to_number<SQL_C_SSHORT>},
    {SQL_INTERVAL_SECOND, SQL_C_USHORT, conv_text_to_number<SQL_C_USHORT>},
    {SQL_INTERVAL_SECOND, SQL_C_SLONG, conv_text_to_number<SQL_C_SLONG>},
    {SQL_INTERVAL_SECOND, SQL_C_ULONG, conv_text_to_number<SQL_C_ULONG>},
    {SQL_INTERVAL_SECOND, SQL_C_SBIGINT, conv_text_to_number<SQL_C_SBIGINT>},
    {SQL_INTERVAL_SECOND, SQL_C_UBIGINT, conv_text_to_number<SQL_C_UBIGINT>},
    {SQL_INTERVAL_SECOND, SQL_C_INTERVAL_SECOND, conv_text_to_day_time},
    {SQL_INTERVAL_SECOND, SQL_C_DEFAULT, conv_text_to_day_time},
    // SQL_BINARY
    {SQL_BINARY, SQL_C_CHAR, conv_bytes_to_hex_char},
    {SQL_BINARY, SQL_C_WCHAR, conv_bytes_to_hex_wchar},
    {SQL_BINARY, SQL_C_BINARY, conv_bytes_to_binary},
    // SQL_VARBINARY
    {SQL_VARBINARY, SQL_C_CHAR, conv_bytes_to_hex_char},
    {SQL_VARBINARY, SQL_C_WCHAR, conv_bytes_to_hex_wchar},
    {SQL_VARBINARY, SQL_C_BINARY, conv_bytes_to_binary},
    {0, 0, nullptr},
};

namespace {

// Finds a record of column_converter_table by direct lookup instead of a walk through some
// hundreds of records. Each pair of type numbers within -128..127 has one 16-bit slot, 65536 slots
// or 128 KB in all. A slot holds the record's position plus one, and 0 stands for no record.
class ConverterIndex {
public:
    ConverterIndex()
    {
        // The array's numbers start out uninitialised, and the loop below tests slots for 0, so
        // the clearing has to come first.
        slots.fill(0);
        // The closing record is known by its C type 0. A real record must not use that number, or
        // the records after it would be hidden from the index and from the walk in find().
        for (const ColumnConverterRecord *r = column_converter_table; r->c_type != 0; ++r) {
            const int at = slot(r->sql_type, r->c_type);
            // A slot already taken is kept, so of two records for one pair the earlier one counts.
            // The plus one keeps the first record of the table, at position 0, from looking like
            // an empty slot. A pair outside the slot range is left out here.
            if (at >= 0 && slots[static_cast<size_t>(at)] == 0)
                slots[static_cast<size_t>(at)] = static_cast<uint16_t>(r - column_converter_table + 1);
        }
    }
    // Returns the record of the pair, or null when the table has none. A record whose convert is
    // null is returned too, because the caller answers the two cases with different states. The
    // numbers must match exactly, so synonyms such as SQL_NUMERIC have to be replaced before the
    // call.
    const ColumnConverterRecord *find(int16_t sql_type, int16_t c_type) const
    {
        const int at = slot(sql_type, c_type);
        if (at < 0) {
            // There is no slot for these numbers, so the table itself is searched. That also
            // reaches a record which the constructor had to skip.
            for (const ColumnConverterRecord *r = column_converter_table; r->c_type != 0; ++r)
                if (r->sql_type == sql_type && r->c_type == c_type)
                    return r;
            return nullptr;
        }
        const uint16_t n = slots[static_cast<size_t>(at)];
        return n ? column_converter_table + (n - 1) : nullptr;
    }

private:
    // Every SQL and C type number the driver knows lies within -128..127.
    static int slot(int16_t sql_type, int16_t c_type)
    {
        // Both numbers are checked before they are combined. Otherwise SQL type 1 with C type 200
        // would give 129 * 256 + 328 = 33352, which is also the slot of SQL type 2 with C type
        // -56.
        if (sql_type < -128 || sql_type > 127 || c_type < -128 || c_type > 127)
            return -1;
        // Adding 128 brings each number to 0..255; the SQL type then picks a block of 256 slots
        // and the C type a place in it. SQL_CHAR with SQL_C_CHAR, both 1, gives 129 * 256 + 129 =
        // 33153, and the highest pair gives 65535.
        return (sql_type + 128) * 256 + (c_type + 128);
    }
    // Entries are positions plus one, so uint16_t is wide enough for a table of up to 65535
    // records.
    std::array<uint16_t, 256 * 256> slots;
};

} // namespace

// Picks the converter for one SQL type and one C type. On success state is left as it was; each
// path that returns null first writes the SQLSTATE, five characters and the closing zero, for the
// caller to post.
ColumnConverter choose_column_converter(int16_t sql_type, int16_t c_type, char state[6])
{
    // These SQL types have no records in the table. They are refused before the lookup so that the
    // answer is HYC00 for every C type; the lookup would miss them and answer 07006.
    if (sql_type == SQL_BIT || sql_type == SQL_LONGVARCHAR || sql_type == SQL_LONGVARBINARY) {
        memcpy(state, "HYC00", 6);
        return nullptr;
    }
    // In ODBC the C types without a sign in their name mean the signed ones. The table lists only
    // the signed and unsigned forms, so SQL_C_LONG (4) has to become SQL_C_SLONG (-16) to be
    // found.
    switch (c_type) {
    case SQL_C_TINYINT: c_type = SQL_C_STINYINT; break;
    case SQL_C_SHORT: c_type = SQL_C_SSHORT; break;
    case SQL_C_LONG: c_type = SQL_C_SLONG; break;
    default: break;
    }
    // NUMERIC and FLOAT columns share the records of DECIMAL and DOUBLE. A record added to the
    // table under SQL_NUMERIC or SQL_FLOAT would never be reached, because the type has been
    // replaced by the time of the lookup.
    if (sql_type == SQL_NUMERIC)
        sql_type = SQL_DECIMAL;
    else if (sql_type == SQL_FLOAT)
        sql_type = SQL_DOUBLE;
    // SQLGetData asks once per value: the table is indexed by the pair, the
    // first record of a pair as the walk through the table would find it.
    static const ConverterIndex index;
    // The index is built by the first call that gets this far, and C++ makes other threads wait
    // until it is complete. Later calls only read it, so they need no lock.
    const ColumnConverterRecord *r = index.find(sql_type, c_type);
    if (r) {
        if (!r->convert)
            memcpy(state, "HYC00", 6);
        return r->convert;
    }
    // The pair is not in the table, for example SQL_TYPE_DATE to SQL_C_TYPE_TIME.
    memcpy(state, "07006", 6);
    return nullptr;
}

namespace {

// The address of a row's element of an array that the application bound:
// the bind offset and the row times the row's size (or the element's size
// for column-wise binding), in bytes.
char *row_element(void *base, const DescRecord *ard, int32_t row, int64_t element_size, int piecewise)
{
    // A null base must stay null: with an offset or a row added it would look like a usable
    // address. column_target depends on this when there is no octet_length_ptr.
    if (!base)
        return nullptr;
    char *p = static_cast<char *>(base);
    // In a piecewise read the pointer names a single buffer, not an array of rows, so neither the
    // bind offset nor the row number applies.
    if (piecewise)
        return p;
    // The offset is read through the pointer at delivery, so the application can change it between
    // fetches without binding again. It is added once, whatever the row.
    if (ard && ard->bind_offset_ptr)
        p += *static_cast<const SQLLEN *>(ard->bind_offset_ptr);
    // A bind_type of 0 is column-wise binding, where the elements of one array follow each other:
    // in an array of 8-byte lengths, row 3 starts at byte 24. Any other value is the size of the
    // application's row structure and is the step for data, length and indicator alike: with 40,
    // row 3 starts at byte 120. The arithmetic is in 64 bits because row times step can exceed
    // int32_t.
    int64_t step = ard && ard->bind_type ? static_cast<int64_t>(ard->bind_type) : element_size;
    return p + static_cast<int64_t>(row) * step;
}

// A range test is enough because the ODBC interval codes run without a gap from 101 to 113. It
// needs the concise type; the verbose type of an interval is SQL_INTERVAL (10), which lies outside
// the range.
bool interval_type(int16_t concise)
{
    return concise >= SQL_INTERVAL_YEAR && concise <= SQL_INTERVAL_MINUTE_TO_SECOND;
}

// Tells whether a column's value can be handed out in several pieces. Character and binary columns
// are known by their verbose type. Intervals are known by the concise type, and they qualify
// because the table converts them with the text converters. Numbers and datetimes do not qualify,
// so one call finishes them.
bool piece_type(int16_t ird_type, int16_t ird_concise)
{
    switch (ird_type) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_WCHAR: case SQL_WVARCHAR: case SQL_BINARY: case SQL_VARBINARY:
        return true;
    default:
        return interval_type(ird_concise);
    }
}

} // namespace

// Gathers what a converter needs to write one value, with the addresses already worked out for
// this row; rows count from 0. ard_item->linked_record must be set before the call, since ird is
// copied from it.
void column_target(ColumnTarget *target, StmtRecord *stmt, DescItem *ard_item, int32_t row_number, int piecewise)
{
    const DescRecord *ard = stmt->ard;
    target->stmt = stmt;
    target->dbc = stmt->dbc;
    target->ard = ard_item;
    target->ird = ard_item->linked_record;
    target->capacity = ard_item->buffer_length;
    // In column-wise binding the data elements lie buffer_length bytes apart, so with 20-byte
    // buffers row 2 starts at byte 40.
    target->data = row_element(ard_item->data_ptr, ard, row_number, ard_item->buffer_length, piecewise);
    // Lengths are 8 bytes apart in column-wise binding, whatever the size of the data. The result
    // is null when no length array was bound, so it has to be tested before it is written through.
    target->length = reinterpret_cast<int64_t *>(
        row_element(ard_item->octet_length_ptr, ard, row_number, sizeof(int64_t), piecewise));
}

// Delivers one column of one row into the application's buffer; column and row_number count from
// 0. With piecewise set, a long value may take several calls: each starts at delivered_offset, a
// truncated piece moves it forward, and the call that finishes the value sets it to -1. Without
// piecewise the offset is read but not changed, so the same column can serve row after row.
int16_t deliver_column_value(StmtRecord *stmt, uint16_t column, DescItem *ard_item, const char *row,
                             int32_t row_number, int piecewise)
{
    // A column without a buffer is not bound, and that is no error. It is passed over before a
    // converter is chosen, so its type cannot make the fetch fail.
    if (!ard_item->data_ptr)
        return SQL_SUCCESS;
    // The converter is chosen once and kept in the descriptor item, so later rows skip the lookup.
    // A kept converter is used without another look at the types: a change of either type takes
    // effect only after column_decoder is null again. linked_record is set in the same step and
    // has to be just as current.
    ColumnConverter convert = reinterpret_cast<ColumnConverter>(ard_item->column_decoder);
    if (!convert) {
        // Record 0 of an ODBC descriptor belongs to the bookmark, so column 0 has record 1.
        DescItem *ird = find_desc_item(stmt->ird, column + 1);
        ard_item->linked_record = ird;
        // 07009, an invalid descriptor index, remains only when there is no such record; otherwise
        // a failed choice overwrites it with its own state.
        char state[6] = "07009";
        if (ird)
            convert = choose_column_converter(ird->concise_type, ard_item->concise_type, state);
        // A failed choice stores null, so the next call tries again. C++ leaves the cast between a
        // function pointer and void * to the platform; POSIX systems support it.
        ard_item->column_decoder = reinterpret_cast<void *>(convert);
        if (!convert)
            return post_sqlstate(nullptr, nullptr, stmt, state, 0);
    }
    DescItem *ird = ard_item->linked_record;
    // The value was finished by an earlier piecewise call, and SQL_NO_DATA ends the application's
    // loop. This must come before the conversion, which adds the offset to the value's address.
    // For a new row the offset has to be back at 0, or the value would be skipped or begin in its
    // middle.
    if (ird->delivered_offset < 0)
        return SQL_NO_DATA;

    int32_t offset;
    // The column offsets are 4 bytes each and start 4 bytes into the row: column 0 reads bytes 4
    // to 7, column 2 bytes 12 to 15. memcpy is used because row need not be aligned for int32_t.
    memcpy(&offset, row + 4 * (column + 1), 4);
    const char *value = row_value(stmt, row, offset);
    // No address means that the column is NULL. Only the indicator can tell the application so,
    // hence the error 22002 when none was bound. The data buffer is left untouched.
    if (!value) {
        if (!ard_item->indicator_ptr)
            return post_sqlstate(nullptr, nullptr, stmt, "22002", 0);
        // The indicator has its own pointer, apart from the length array of column_target, but is
        // stepped by the same rules.
        auto *indicator = reinterpret_cast<int64_t *>(
            row_element(ard_item->indicator_ptr, stmt->ard, row_number, sizeof(int64_t), piecewise));
        *indicator = SQL_NULL_DATA;
        return SQL_SUCCESS;
    }

    ColumnTarget target;
    column_target(&target, stmt, ard_item, row_number, piecewise);
    // -1 means that the converter has not said how much it consumed. Without the reset, the count
    // left by an earlier piece would be used again to move delivered_offset.
    ird->piece_length = -1;
    // The converter starts behind what was already delivered: after 9 bytes have gone out it sees
    // the value from its tenth byte.
    int16_t rc = convert(&target, value + ird->delivered_offset);
    // A bound column gets one delivery per row, so there is no progress to record.
    if (!piecewise)
        return rc;
    // Only a warning on a divisible value read as characters or bytes means that more is to come.
    // A number read as text is finished even with a warning. SQL_C_DEFAULT counts for character
    // columns because the table delivers them as SQL_C_CHAR.
    int16_t c_type = ard_item->concise_type;
    // An interval column's default C type is its interval struct, delivered
    // whole: a warning there (01S07) leaves nothing to continue.
    if (rc == SQL_SUCCESS_WITH_INFO && piece_type(ird->type, ird->concise_type) &&
        (c_type == SQL_C_CHAR || c_type == SQL_C_BINARY || c_type == SQL_C_WCHAR ||
         (c_type == SQL_C_DEFAULT && !interval_type(ird->concise_type)))) {
        int32_t e = ard_item->buffer_length;
        // A buffer of size 0 takes no data, so the offset must stay where it is. The e - 1 below
        // would be -1 and on a first call would mark the value as used up.
        if (e == 0)
            return rc;
        // The offset counts bytes of the source, not characters written. Binary read as text takes
        // two hex digits per byte, and one place goes to the terminator: with e = 11, ten digits
        // stand for 5 bytes; with e = 10, nine places hold 4 whole pairs, and (10 - 1) / 2 is 4
        // too. For the other kinds the converter's own piece_length is used, or, if it left -1,
        // the buffer less its terminator, so 9 for e = 10.
        if ((ird->type == SQL_BINARY || ird->type == SQL_VARBINARY) && c_type == SQL_C_CHAR)
            ird->delivered_offset += (e - 1) / 2;
        else if (ird->piece_length == -1)
            ird->delivered_offset += e - 1;
        else
            ird->delivered_offset += ird->piece_length;
        return rc;
    }
    // Success, or a warning that leaves nothing to continue, closes the value, and the next
    // piecewise call gets SQL_NO_DATA. After an error the offset is kept, so the application can
    // ask for the same data again.
    if (rc != SQL_ERROR)
        ird->delivered_offset = -1;
    return rc;
}

namespace {

// Posts a state on the statement and passes on the code that post_sqlstate returns.
int16_t post_on(StmtRecord *stmt, const char *state)
{
    return post_sqlstate(nullptr, nullptr, stmt, state, 0);
}

} // namespace

// These five hand back the code of post_sqlstate unchanged, so a converter can end with a return
// of the call. Their states are of ODBC class 22, data exceptions, unlike the class 01 warnings
// further down.
int16_t report_invalid_datetime(StmtRecord *stmt) { return post_on(stmt, "22007"); }
// 22001 is the error form of truncation; report_truncated is the warning form, for a value that is
// delivered shortened.
int16_t report_right_truncation(StmtRecord *stmt) { return post_on(stmt, "22001"); }
int16_t report_out_of_range(StmtRecord *stmt) { return post_on(stmt, "22003"); }
int16_t report_interval_overflow(StmtRecord *stmt) { return post_on(stmt, "22015"); }
int16_t report_invalid_char_value(StmtRecord *stmt) { return post_on(stmt, "22018"); }

// Returns SQL_SUCCESS_WITH_INFO itself, whatever post_sqlstate gave. deliver_column_value depends
// on this code to see that a character or binary value has more pieces; with plain SQL_SUCCESS the
// value would be closed and its rest lost.
int16_t report_truncated(StmtRecord *stmt)
{
    post_on(stmt, "01004");
    return SQL_SUCCESS_WITH_INFO;
}

// Reports lost fractional digits, such as 12.75 delivered to an integer as 12. The code is the
// same as for a cut text, which is why deliver_column_value looks at the types to tell the two
// apart.
int16_t report_fraction_truncated(StmtRecord *stmt)
{
    post_on(stmt, "01S07");
    return SQL_SUCCESS_WITH_INFO;
}

// Translates between the ODBC 2 codes for date, time and timestamp (9, 10, 11) and the ODBC 3
// codes (91, 92, 93), which lie 82 apart in the same order. Direction 0 goes up, so 9 becomes 91;
// direction 1 goes down, so 93 becomes 11. Other codes and directions leave *code alone, so a
// second call in the same direction changes nothing. The converter table holds only the 91 to 93
// forms.
void map_datetime_ctype(int16_t *code, int direction)
{
    // This is meant for concise types. As verbose types, 9 and 10 are SQL_DATETIME and
    // SQL_INTERVAL, and they would be turned into 91 and 92.
    if (direction == 0 && *code >= 9 && *code <= 11)
        *code = static_cast<int16_t>(*code + 82);
    else if (direction == 1 && *code >= 91 && *code <= 93)
        *code = static_cast<int16_t>(*code - 82);
}

// ODBC uses the same datetime numbers for SQL types and C types, so one mapping serves both.
void map_datetime_sqltype(int16_t *code, int direction) { map_datetime_ctype(code, direction); }

// Gives the bytes that one value of a fixed-size C type takes in the application's buffer. 0 is
// not a size but the answer for SQL_C_CHAR, SQL_C_WCHAR and SQL_C_BINARY, whose length the
// application sets, and for SQL_C_DEFAULT and unknown codes. A caller has to test for it before
// using the result as a step between rows.
int32_t c_type_octet_size(int16_t c_type)
{
    switch (c_type) {
    case SQL_C_BIT: case SQL_C_TINYINT: case SQL_C_STINYINT: case SQL_C_UTINYINT:
        return 1;
    case SQL_C_SHORT: case SQL_C_SSHORT: case SQL_C_USHORT:
        return 2;
    // The ODBC long is 32 bits even where the C long has 64. SQL_C_FLOAT is a 4-byte C float,
    // unlike the SQL type SQL_FLOAT, which choose_column_converter treats as a double.
    case SQL_C_LONG: case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_FLOAT:
        return 4;
    case SQL_C_SBIGINT: case SQL_C_UBIGINT: case SQL_C_DOUBLE:
        return 8;
    case SQL_C_NUMERIC:
        return static_cast<int32_t>(sizeof(SQL_NUMERIC_STRUCT));
    // For the datetime types both the ODBC 3 and the ODBC 2 code are accepted, 91 and 9 for a
    // date, so the result is the same before and after map_datetime_ctype.
    case SQL_C_TYPE_DATE: case SQL_C_DATE:
        return static_cast<int32_t>(sizeof(SQL_DATE_STRUCT));
    case SQL_C_TYPE_TIME: case SQL_C_TIME:
        return static_cast<int32_t>(sizeof(SQL_TIME_STRUCT));
    case SQL_C_TYPE_TIMESTAMP: case SQL_C_TIMESTAMP:
        return static_cast<int32_t>(sizeof(SQL_TIMESTAMP_STRUCT));
    case SQL_C_GUID:
        return static_cast<int32_t>(sizeof(SQLGUID));
    default:
        // The thirteen interval C types share one structure, and their codes have no gaps, so a
        // range test covers them.
        if (c_type >= SQL_C_INTERVAL_YEAR && c_type <= SQL_C_INTERVAL_MINUTE_TO_SECOND)
            return static_cast<int32_t>(sizeof(SQL_INTERVAL_STRUCT));
        return 0;
    }
}
