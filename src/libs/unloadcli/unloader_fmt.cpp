/*
 * Builds the format string for unloading a query result from the statement's column descriptions
 * and the options in the context. The string starts with an attribute block, followed by one
 * conversion per column with field separators between them, and ends with the record terminator.
 * The add_ helpers append to one DynString and return nonzero on failure; the caller gathers that
 * in a flag that skips the remaining appends. A failure leaves a diagnostic in the context and
 * yields a null pointer.
 */
#include "libs/unloadcli/unloader_fmt.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>

#include "libs/lulcommon/lul_text.h"

namespace {

int add_attr(DynString *ds, const char *name, const char *value, int32_t length)
{
    // The attribute text is a separate allocation; it is freed here once it has been appended.
    char *text = lul_attr_text(name, value, length);
    if (!text)
        return -1;
    int rc = dynstr_add(ds, text);
    free(text);
    return rc;
}

int add_text_attr(DynString *ds, const char *name, const char *value)
{
    return add_attr(ds, name, value, int32_t(strlen(value)));
}

int add_char_attr(DynString *ds, const char *name, int32_t code_point)
{
    char bytes[8];
    int n = lul_codepoint_to_mb(code_point, bytes);
    // A code point that cannot be encoded becomes '?', and the attribute is still written.
    if (n < 0) {
        bytes[0] = '?';
        n = 1;
    }
    return add_attr(ds, name, bytes, n);
}

int add_number_attr(DynString *ds, const char *name, int value)
{
    char text[64];
    // The comma belongs to the attribute, so attributes can simply follow one another: a value of
    // 2 for implieddp gives "implieddp=2,".
    snprintf(text, sizeof text, "%s=%d,", name, value);
    return dynstr_add(ds, text);
}

// A separator or terminator between conversions: '%' and '\' are doubled.
int add_literal(DynString *ds, int32_t code_point)
{
    if (code_point == '%')
        return dynstr_add(ds, "%%");
    // The literal stands for two backslashes in the format string.
    if (code_point == '\\')
        return dynstr_add(ds, "\\\\");
    char bytes[8];
    int n = lul_codepoint_to_mb(code_point, bytes);
    if (n < 0)
        return dynstr_add_char(ds, '?');
    // Code point 0 means no character at all: nothing is appended, and that counts as success.
    return code_point == 0 ? 0 : dynstr_add(ds, bytes);
}

// Narrow and wide types share a conversion. Trimming is chosen separately for fixed and varying
// character columns.
const char *conversion(const unloader_ctx *ctx, SQLSMALLINT type)
{
    switch (type) {
    case SQL_CHAR:
    case SQL_WCHAR:
        return ctx->trim_char ? "%{trim=1}s" : "%s";
    case SQL_VARCHAR:
    case SQL_WVARCHAR:
        return ctx->trim_varchar ? "%{trim=1}s" : "%s";
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return "%f";
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIGINT:
        return "%d";
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        return "%e";
    case SQL_TYPE_DATE:
        return "%D";
    case SQL_TYPE_TIME:
        return "%T";
    case SQL_TYPE_TIMESTAMP:
        return "%S";
    case SQL_BINARY:
    case SQL_VARBINARY:
        return "%B";
    default:
        // Both bounds are included: 101 and 113 give "%I", while 100 and 114 give a null pointer,
        // on which the caller abandons the whole format.
        return type >= 101 && type <= 113 ? "%I" : nullptr;
    }
}

} // namespace

// On success the DynString's buffer passes to the caller and is not freed here. Each failure after
// the buffer is set up frees it first.
char *unloader_fmt_from_result(unloader_ctx *ctx, void *statement)
{
    SQLHSTMT stmt = static_cast<SQLHSTMT>(statement);
    SQLSMALLINT columns = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns))) {
        lul_diag_add_odbc(&ctx->diag, nullptr, nullptr, stmt, "%s", "couldn't get number of result columns from query");
        return nullptr;
    }
    DynString ds;
    memset(&ds, 0, sizeof ds);
    bool bad = dynstr_init(&ds) != 0;
    bad = bad || dynstr_add(&ds, "%{") || add_char_attr(&ds, "fieldsep", ctx->field_separator);
    // Options that are not set are left out of the block; only the field separator is always
    // there.
    if (ctx->null_value)
        bad = bad || add_text_attr(&ds, "nullvalue", ctx->null_value);
    if (ctx->implied_dp)
        bad = bad || add_number_attr(&ds, "implieddp", ctx->implied_dp);
    if (ctx->date_format)
        bad = bad || add_text_attr(&ds, "dateformat", ctx->date_format);
    if (ctx->time_format)
        bad = bad || add_text_attr(&ds, "timeformat", ctx->time_format);
    if (ctx->timestamp_format)
        bad = bad || add_text_attr(&ds, "timestampformat", ctx->timestamp_format);
    if (ctx->naive_delimiting)
        bad = bad || add_number_attr(&ds, "quoted", 0);
    if (ctx->quote_char)
        bad = bad || add_char_attr(&ds, "quote", ctx->quote_char);
    bad = bad || dynstr_add(&ds, "}a");
    for (SQLSMALLINT i = 1; i <= columns && !bad; ++i) {
        SQLCHAR name[513];
        SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLRETURN rc = SQLDescribeCol(stmt, i, name, sizeof name, &name_length, &type, &size, &digits, &nullable);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
            lul_diag_add_odbc(&ctx->diag, nullptr, nullptr, stmt, "unable to fetch description for column %d", int(i));
            dynstr_free(&ds);
            return nullptr;
        }
        const char *conv = conversion(ctx, type);
        if (!conv) {
            // Writing only the separator would shift every later field.
            lul_diag_error(&ctx->diag, "unable to format column %d: unsupported type %d", int(i), int(type));
            dynstr_free(&ds);
            return nullptr;
        }
        bad = dynstr_add(&ds, conv) != 0;
        // No separator follows the last column. With ',' between fields, a newline as terminator
        // and no trimming, an INTEGER and a VARCHAR column give "%d,%s" and the newline.
        if (i < columns)
            bad = bad || add_literal(&ds, ctx->field_separator);
    }
    bad = bad || add_literal(&ds, ctx->record_terminator);
    if (bad) {
        dynstr_free(&ds);
        LUL_DIAG_INTERNAL(&ctx->diag);
        return nullptr;
    }
    return ds.text;
}
