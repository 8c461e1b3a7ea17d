/*
 * Reads, writes and copies ODBC descriptors: header fields live in DescRecord, while fields of a
 * column or parameter live in a linked list of DescItem records. get_desc_field and set_desc_field
 * serve header fields first and look up a record only for the rest; setting creates a missing
 * record, reading reports it. get_desc_rec and set_desc_rec are sequences of those single-field
 * calls. Setting a type goes through set_desc_record_type, which derives the dependent fields that
 * check_desc_consistency later compares when a data pointer is set. Errors are posted on the
 * descriptor, except running out of memory for a new record, which goes to its statement or
 * connection.
 */
#include "libs/nrvodbc/desc.h"

#include <cstdlib>
#include <cstring>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "libs/nrvodbc/copyout.h"
#include "libs/nrvodbc/descitem.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/odbc_unicode.h"
#include "libs/nrvodbc/params.h"
#include "libs/nrvodbc/stmt.h"

namespace {

// Upper bound for SQL_DESC_ARRAY_SIZE; set_desc_field lowers larger requests to it.
constexpr uint64_t MAX_ARRAY_SIZE = 10000;

// A descriptor without a connection or environment counts as not ODBC 2, so its type codes are
// passed through unchanged.
bool odbc2_application(const DescRecord *desc)
{
    return desc->dbc && desc->dbc->env && desc->dbc->env->odbc_version == SQL_OV_ODBC2;
}

// Application descriptors hold C type codes and the other kinds hold SQL type codes, which is why
// type handling branches on this.
bool application_kind(uint32_t kind) { return kind == DESC_KIND_ARD || kind == DESC_KIND_APD; }

// Writes exactly sizeof(T) bytes, so the T named at the call decides how much of the application's
// buffer is touched. memcpy makes no demand on the alignment of that buffer, and a null value
// skips the write.
template <class T>
void put_value(void *value, T v)
{
    if (value)
        memcpy(value, &v, sizeof v);
}

void put_length(int32_t *length, int32_t v)
{
    if (length)
        *length = v;
}

bool in(int16_t v, std::initializer_list<int> set)
{
    for (int x : set)
        if (v == x)
            return true;
    return false;
}

// Maps a field identifier to the text stored in the record. Null means that the field is not a
// text field, which get_desc_field turns into HY091.
char *text_field(DescItem *item, int16_t field)
{
    switch (field) {
    case SQL_DESC_TYPE_NAME: return item->type_name;
    case SQL_DESC_TABLE_NAME: return item->table_name;
    case SQL_DESC_SCHEMA_NAME: return item->schema_name;
    case SQL_DESC_LABEL: return item->label;
    case SQL_DESC_BASE_COLUMN_NAME: return item->base_column_name;
    case SQL_DESC_BASE_TABLE_NAME: return item->base_table_name;
    case SQL_DESC_LITERAL_PREFIX: return item->literal_prefix;
    case SQL_DESC_LITERAL_SUFFIX: return item->literal_suffix;
    case SQL_DESC_LOCAL_TYPE_NAME: return item->local_type_name;
    case SQL_DESC_NAME: return item->name;
    default: return nullptr;
    }
}

// Reports lengths in bytes, for wide text too. A cut copy returns SQL_SUCCESS_WITH_INFO, with the
// full length still reported so that the application can retry with a larger buffer.
int16_t copy_text_out(DescRecord *desc, const char *text, void *value, int32_t buffer_length, int32_t *length,
                      int wide)
{
    int32_t n = static_cast<int32_t>(strlen(text));
    int32_t full = 0;
    int rc;
    if (!value) {
        // Nothing to copy into: only the length is reported.
        if (!wide) {
            full = n;
        } else {
            // Two bytes for each UTF-16 unit: a name of five ASCII letters reports 10.
            full = 2 * wide_units_of_utf8(desc->stmt, text, n);
        }
        put_length(length, full);
        return SQL_SUCCESS;
    }
    if (wide)
        rc = copy_server_text(desc->dbc, desc->stmt, value, buffer_length, &full, text, n, 1, 1);
    else
        rc = copy_out_truncating(desc->dbc, desc->stmt, value, buffer_length, &full, text, n, 1);
    put_length(length, full);
    return rc < 0 ? SQL_ERROR : rc == 1 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// Stores the name as UTF-8, or as the bytes given when the call is not wide. A null value stores
// an empty name, and so does a negative length other than SQL_NTS.
int16_t store_name(DescRecord *desc, DescItem *item, void *value, int32_t buffer_length, int wide)
{
    char *converted = nullptr;
    const char *src = static_cast<const char *>(value);
    size_t n = 0;
    if (value) {
        if (wide) {
            // buffer_length counts bytes while the conversion wants units: 10 bytes are 5 units,
            // and an odd last byte is dropped.
            int32_t units = buffer_length == SQL_NTS ? wide_length(static_cast<const SQLWCHAR *>(value))
                                                     : (buffer_length < 0 ? 0 : buffer_length / 2);
            converted = wide_to_utf8_alloc(2, desc->dbc, static_cast<const SQLWCHAR *>(value), units);
            if (!converted)
                return SQL_ERROR;
            src = converted;
            n = strlen(converted);
        } else {
            n = buffer_length == SQL_NTS ? strlen(src) : (buffer_length < 0 ? 0 : static_cast<size_t>(buffer_length));
        }
    }
    int16_t rc = SQL_SUCCESS;
    // Keeps one byte for the NUL. A longer name is cut and still stored, with 01004 as a warning.
    if (n > DESC_TEXT_SIZE - 1) {
        n = DESC_TEXT_SIZE - 1;
        post_sqlstate_desc(nullptr, nullptr, nullptr, desc, "01004", 0);
        rc = SQL_SUCCESS_WITH_INFO;
    }
    if (n)
        memcpy(item->name, src, n);
    // src may point into converted, so the free has to come after the copy.
    item->name[n] = '\0';
    free(converted);
    return rc;
}

} // namespace

// ---------------------------------------------------------------- records

DescItem *new_desc_item(StmtRecord *stmt, int record_number)
{
    DescItem *item = alloc_desc_item();
    if (!item) {
        post_sqlstate(nullptr, nullptr, stmt, "HY001", 0);
        return nullptr;
    }
    number_desc_item(nullptr, item, record_number);
    return item;
}

DescItem *find_ard_item(StmtRecord *stmt, int record_number) { return find_desc_item(stmt->ard, record_number); }

// Returns the existing record or links a new one; null only when memory runs out.
DescItem *get_or_add_desc_item(DescRecord *desc, int record_number)
{
    DescItem *item = find_desc_item(desc, record_number);
    if (item)
        return item;
    item = alloc_desc_item();
    if (!item) {
        // on the owning statement; a descriptor of the application's own has
        // none, so its connection takes the record
        post_sqlstate(nullptr, desc->stmt ? nullptr : desc->dbc, desc->stmt, "HY001", 0);
        return nullptr;
    }
    number_desc_item(desc, item, record_number);
    // Parameter records are kept in ascending order: adding 3 to a list of 1 and 4 stops the walk
    // at 4 and gives 1, 3, 4. Walking with a pointer to the link lets an insert at the head work
    // like any other.
    if (desc->kind == DESC_KIND_APD || desc->kind == DESC_KIND_IPD) {
        DescItem **link = &desc->records;
        while (*link && (*link)->record_number < record_number)
            link = &(*link)->next;
        item->next = *link;
        *link = item;
    } else {
        append_desc_item(desc, item);
    }
    return item;
}

DescItem *get_or_add_ard_item(StmtRecord *stmt, int record_number)
{
    return get_or_add_desc_item(stmt->ard, record_number);
}

// Sets concise_type and type, then the fields that follow from the code. The defaults overwrite
// what was there, so a precision or scale of the application's own must be set after the type.
// Types without a rule here, such as the character types, keep their earlier precision and scale.
void set_desc_record_type(DescItem *item, int16_t code, uint32_t kind)
{
    item->concise_type = code;
    item->type = code;
    item->interval_code = 0;
    // SQL_C_DEFAULT takes its meaning from the linked record's SQL type, so it is replaced before
    // the rules below run. Without a linked record the code stays as it is.
    if (kind == DESC_KIND_APD && code == SQL_C_DEFAULT && item->linked_record) {
        code = CDefaultType(item->linked_record->concise_type);
        item->concise_type = code;
        item->type = code;
    }
    // The later branches have no case for SQL_NUMERIC, so these values stand for parameter
    // descriptors; row descriptors keep what they had.
    if ((kind == DESC_KIND_APD || kind == DESC_KIND_IPD) && code == SQL_NUMERIC) {
        item->precision = 16;
        item->scale = 0;
    }
    auto exact = [&](int precision) {
        item->precision = static_cast<int16_t>(precision);
        item->scale = 0;
    };
    if (application_kind(kind)) {
        // Datetime types are stored as the verbose type with a subcode: 93, a timestamp, becomes
        // type SQL_DATETIME with interval_code 3, while concise_type stays 93.
        if (code >= SQL_C_TYPE_DATE && code <= SQL_C_TYPE_TIMESTAMP) {
            item->type = SQL_DATETIME;
            item->interval_code = static_cast<int16_t>(code - 90);
        } else if (code >= 101 && code <= 113) {
            // Interval codes work the same way with 100 as the base: 110 gives interval_code 10.
            // For C types the precision is 6 in each interval; the SQL branch below sets it only
            // for those that have seconds.
            item->type = SQL_INTERVAL;
            item->interval_code = static_cast<int16_t>(code - 100);
            item->interval_precision = 2;
            item->precision = 6;
        } else if (code == SQL_C_BIT) {
            exact(1);
        } else if (in(code, {SQL_C_UTINYINT, SQL_C_STINYINT, SQL_C_TINYINT})) {
            exact(3);
        } else if (in(code, {SQL_C_USHORT, SQL_C_SSHORT, SQL_C_SHORT})) {
            exact(5);
        } else if (in(code, {SQL_C_ULONG, SQL_C_SLONG, SQL_C_LONG})) {
            exact(10);
        } else if (in(code, {SQL_C_UBIGINT, SQL_C_SBIGINT})) {
            exact(20);
        } else if (code == SQL_C_FLOAT) {
            item->precision = 7;
        } else if (code == SQL_C_DOUBLE) {
            item->precision = 15;
        }
        // C types end here, because the switch below is meant for SQL type codes.
        return;
    }
    switch (code) {
    case SQL_TINYINT: exact(3); break;
    case SQL_SMALLINT: exact(5); break;
    case SQL_INTEGER: exact(10); break;
    case SQL_BIGINT: exact(20); break;
    case SQL_REAL: item->precision = 7; break;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        item->precision = 15;
        break;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        item->type = SQL_DATETIME;
        item->interval_code = static_cast<int16_t>(code - 90);
        break;
    default:
        // Same split as for C intervals, but precision is left alone for intervals without a
        // seconds part, such as SQL_INTERVAL_YEAR.
        if (code >= 101 && code <= 113) {
            item->type = SQL_INTERVAL;
            item->interval_code = static_cast<int16_t>(code - 100);
            item->interval_precision = 2;
            if (in(code, {SQL_INTERVAL_SECOND, SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_HOUR_TO_SECOND,
                          SQL_INTERVAL_MINUTE_TO_SECOND}))
                item->precision = 6;
        }
        break;
    }
}

// Returns 0 when the dependent fields agree with the type, else a nonzero number that tells the
// failing rule. set_desc_field tests only for nonzero. The precisions expected here must match
// those set_desc_record_type assigns, or a freshly set type would be refused.
int check_desc_consistency(const DescItem *item, uint32_t kind)
{
    int16_t type = item->type;
    int16_t concise = item->concise_type;
    // Datetime and interval are tested first because their type and concise_type rightly differ;
    // the equality test further down would refuse them.
    if (type == SQL_DATETIME) {
        // For concise type 92 the subcode must be 2. If interval_code holds 3 instead, the result
        // is 2, the expected subcode.
        if (concise >= 91 && concise <= 93)
            return item->interval_code == concise - 90 ? 0 : concise - 90;
        return 4;
    }
    if (type == SQL_INTERVAL) {
        // Indexed by concise type minus 101: a mismatch on 110 returns codes[9], which is 14.
        static const int codes[] = {6, 5, 8, 9, 10, 11, 7, 12, 13, 14, 15, 16, 17};
        if (concise >= 101 && concise <= 113)
            return item->interval_code == concise - 100 ? 0 : codes[concise - 101];
        return 18;
    }
    if (type != concise)
        return 19;
    // Integer types need exactly the default precision and scale 0: a SQL_INTEGER whose precision
    // was changed from 10 to 9 gives 22.
    auto exact = [&](int precision, int code) { return item->precision == precision && item->scale == 0 ? 0 : code; };
    if (!application_kind(kind)) {
        switch (type) {
        // Character, binary and decimal types carry a free precision and scale, so there is
        // nothing to compare.
        case SQL_WVARCHAR: case SQL_WCHAR: case SQL_VARBINARY: case SQL_BINARY:
        case SQL_CHAR: case SQL_NUMERIC: case SQL_DECIMAL: case SQL_VARCHAR:
            return 0;
        case SQL_TINYINT: return exact(3, 20);
        case SQL_SMALLINT: return exact(5, 21);
        case SQL_INTEGER: return exact(10, 22);
        case SQL_BIGINT: return exact(20, 23);
        case SQL_REAL: return item->precision == 7 ? 0 : 24;
        case SQL_FLOAT: return item->precision == 15 ? 0 : 25;
        case SQL_DOUBLE: return item->precision == 15 ? 0 : 26;
        default: return 27;
        }
    }
    // Resolves the default only for this check; the record itself keeps SQL_C_DEFAULT.
    if (type == SQL_C_DEFAULT && item->linked_record)
        type = CDefaultType(item->linked_record->concise_type);
    switch (type) {
    case SQL_C_WCHAR: case SQL_C_BINARY: case SQL_C_CHAR: case SQL_C_NUMERIC:
        return 0;
    case SQL_C_BIT: return exact(1, 39);
    case SQL_C_UTINYINT: case SQL_C_STINYINT: case SQL_C_TINYINT: return exact(3, 40);
    case SQL_C_USHORT: case SQL_C_SSHORT: case SQL_C_SHORT: return exact(5, 41);
    case SQL_C_ULONG: case SQL_C_SLONG: case SQL_C_LONG: return exact(10, 42);
    case SQL_C_UBIGINT: case SQL_C_SBIGINT: return exact(20, 43);
    case SQL_C_FLOAT: return item->precision == 7 ? 0 : 44;
    case SQL_C_DOUBLE: return item->precision == 15 ? 0 : 45;
    default: return 46;
    }
}

// ---------------------------------------------------------------- fields

int16_t get_desc_field(DescRecord *desc, int16_t record_number, int16_t field, void *value, int32_t buffer_length,
                       int32_t *length, int wide)
{
    // the negative lengths -4 to -8 mark the width of a fixed-size value
    if (buffer_length < 0 && (buffer_length < -8 || buffer_length > -4))
        return post_sqlstate_desc(nullptr, nullptr, nullptr, desc, "HY090", 0);
    // Header fields are answered before the record lookup, so record_number is ignored for them
    // and a descriptor without records can still be read.
    switch (field) {
    case SQL_DESC_ARRAY_SIZE:
        put_value<uint64_t>(value, desc->array_size);
        put_length(length, 4);
        return SQL_SUCCESS;
    case SQL_DESC_ARRAY_STATUS_PTR:
        put_value<void *>(value, desc->array_status_ptr);
        put_length(length, 8);
        return SQL_SUCCESS;
    case SQL_DESC_BIND_OFFSET_PTR:
        put_value<void *>(value, desc->bind_offset_ptr);
        put_length(length, 8);
        return SQL_SUCCESS;
    case SQL_DESC_BIND_TYPE:
        put_value<uint32_t>(value, desc->bind_type);
        put_length(length, 4);
        return SQL_SUCCESS;
    case SQL_DESC_ROWS_PROCESSED_PTR:
        put_value<void *>(value, desc->rows_processed_ptr);
        put_length(length, 8);
        return SQL_SUCCESS;
    case SQL_DESC_COUNT:
        put_value<int16_t>(value, desc->count);
        put_length(length, 2);
        return SQL_SUCCESS;
    case SQL_DESC_ALLOC_TYPE:
        put_value<int16_t>(value, desc->implicit ? SQL_DESC_ALLOC_AUTO : SQL_DESC_ALLOC_USER);
        put_length(length, 2);
        return SQL_SUCCESS;
    default:
        break;
    }
    // Reading never creates a record: a negative or unknown number gives 07009.
    DescItem *item = record_number < 0 ? nullptr : find_desc_item(desc, record_number);
    if (!item)
        return post_sqlstate_desc(nullptr, nullptr, nullptr, desc, "07009", 0);
    // Each of these helpers writes one fixed width, reports it and returns SQL_SUCCESS. The helper
    // chosen in the switch therefore fixes how many bytes the application's variable must hold.
    auto small = [&](int16_t v) {
        put_value<int16_t>(value, v);
        put_length(length, 2);
        return static_cast<int16_t>(SQL_SUCCESS);
    };
    auto integer = [&](int32_t v) {
        put_value<int32_t>(value, v);
        put_length(length, 4);
        return static_cast<int16_t>(SQL_SUCCESS);
    };
    auto wide64 = [&](int64_t v) {
        put_value<int64_t>(value, v);
        put_length(length, 8);
        return static_cast<int16_t>(SQL_SUCCESS);
    };
    auto pointer = [&](void *v) {
        put_value<void *>(value, v);
        put_length(length, 8);
        return static_cast<int16_t>(SQL_SUCCESS);
    };
    switch (field) {
    case SQL_DESC_CONCISE_TYPE: {
        int16_t t = item->concise_type;
        // ODBC 2 applications know the older datetime codes: 91 to 93 are stored and 9 to 11 are
        // returned. set_desc_field applies the reverse.
        if (odbc2_application(desc) && t >= 91 && t <= 93)
            t = static_cast<int16_t>(t - 82);
        return small(t);
    }
    case SQL_DESC_DISPLAY_SIZE: return wide64(item->display_size);
    case SQL_DESC_UNSIGNED: return small(item->unsigned_);
    case SQL_DESC_FIXED_PREC_SCALE: return small(item->fixed_prec_scale);
    case SQL_DESC_UPDATABLE: return small(item->updatable);
    case SQL_DESC_AUTO_UNIQUE_VALUE: return integer(0);
    case SQL_DESC_CASE_SENSITIVE: return integer(item->case_sensitive);
    case SQL_DESC_SEARCHABLE: return small(item->searchable);
    case SQL_DESC_CATALOG_NAME:
        // The catalog name is always empty; its terminator, one byte or one SQLWCHAR, is written
        // only if the buffer has room.
        if (value && buffer_length >= (wide ? 2 : 1))
            memset(value, 0, wide ? 2 : 1);
        put_length(length, 0);
        return SQL_SUCCESS;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION: return integer(item->interval_precision);
    case SQL_DESC_NUM_PREC_RADIX: return integer(item->radix);
    case SQL_DESC_PARAMETER_TYPE: return small(item->parameter_type);
    case SQL_DESC_ROWVER: return small(0);
    case SQL_DESC_TYPE: return small(item->type);
    case SQL_DESC_LENGTH: return wide64(static_cast<int64_t>(item->length));
    case SQL_DESC_OCTET_LENGTH_PTR: return pointer(item->octet_length_ptr);
    case SQL_DESC_PRECISION: return small(item->precision);
    case SQL_DESC_SCALE: return small(item->scale);
    case SQL_DESC_DATETIME_INTERVAL_CODE: return small(item->interval_code);
    case SQL_DESC_NULLABLE: return small(item->nullable);
    case SQL_DESC_INDICATOR_PTR: return pointer(item->indicator_ptr);
    case SQL_DESC_DATA_PTR: return pointer(item->data_ptr);
    case SQL_DESC_UNNAMED: return small(item->unnamed);
    case SQL_DESC_OCTET_LENGTH: return wide64(item->octet_length);
    default: {
        // Whatever is not listed above is either a text field or unknown, and text_field tells
        // which.
        const char *text = text_field(item, field);
        if (!text)
            return post_sqlstate_desc(nullptr, nullptr, nullptr, desc, "HY091", 0);
        return copy_text_out(desc, text, value, buffer_length, length, wide);
    }
    }
}

// Following ODBC, value carries integers in the pointer itself and is dereferenced only for
// SQL_DESC_NAME; for pointer fields the address is stored.
int16_t set_desc_field(DescRecord *desc, int16_t record_number, int16_t field, void *value, int32_t buffer_length,
                       int wide)
{
    const intptr_t v = reinterpret_cast<intptr_t>(value);
    // The IRD describes the result and is not the application's to change, apart from the two
    // pointers that say where to report row status and row count.
    if (desc->kind == DESC_KIND_IRD && field != SQL_DESC_ARRAY_STATUS_PTR && field != SQL_DESC_ROWS_PROCESSED_PTR)
        return post_sqlstate_desc(nullptr, nullptr, nullptr, desc, "HY016", 0);
    switch (field) {
    case SQL_DESC_ARRAY_SIZE: {
        uint64_t size = static_cast<uint64_t>(v);
        // A request of 20000 stores 10000 and returns SQL_SUCCESS_WITH_INFO with 01S02. The
        // comparison is unsigned, so a negative number also ends at the limit.
        if (size > MAX_ARRAY_SIZE) {
            desc->array_size = MAX_ARRAY_SIZE;
            post_sqlstate_desc(nullptr, nullptr, nullptr, desc, "01S02", 0);
            return SQL_SUCCESS_WITH_INFO;
        }
        desc->array_size = size;
        return SQL_SUCCESS;
    }
    case SQL_DESC_ARRAY_STATUS_PTR:
        desc->array_status_ptr = value;
        return SQL_SUCCESS;
    case SQL_DESC_BIND_OFFSET_PTR:
        desc->bind_offset_ptr = value;
        return SQL_SUCCESS;
    case SQL_DESC_ROWS_PROCESSED_PTR:
        desc->rows_processed_ptr = value;
        return SQL_SUCCESS;
    case SQL_DESC_BIND_TYPE:
        desc->bind_type = static_cast<uint32_t>(v);
        return SQL_SUCCESS;
    case SQL_DESC_COUNT:
        desc->count = static_cast<int16_t>(v);
        return SQL_SUCCESS;
    case SQL_DESC_ALLOC_TYPE:
        return post_sqlstate_desc(nullptr, nullptr, nullptr, desc, "HY091", 0);
    default:
        break;
    }
    // Column records of a statement's row descriptor exist only for the
    // columns of its result; parameter records and the records of a
    // descriptor the application allocated have no such bound.
    int limit = INT16_MAX;
    // With a result of three columns, record 4 of the statement's ARD is refused with 07009,
    // before a record could be created for it.
    if (desc->kind == DESC_KIND_ARD && desc->stmt && desc->stmt->ird)
        limit = desc->stmt->ird->count;
    if (record_number < 0 || record_number > limit)
        return post_sqlstate_desc(nullptr, nullptr, nullptr, desc, "07009", 0);
    // From here on the record exists, and it stays in the list even if the field turns out to be
    // unknown and HY091 is returned.
    DescItem *item = get_or_add_desc_item(desc, record_number);
    if (!item)
        return SQL_ERROR;
    switch (field) {
    case SQL_DESC_CONCISE_TYPE: {
        int16_t code = static_cast<int16_t>(v);
        // Turns the ODBC 2 codes into the stored ones: 9 becomes 91 and 11 becomes 93.
        if (odbc2_application(desc) && code >= 9 && code <= 11)
            code = static_cast<int16_t>(code + 82);
        set_desc_record_type(item, code, desc->kind);
        return SQL_SUCCESS;
    }
    case SQL_DESC_TYPE:
        set_desc_record_type(item, static_cast<int16_t>(v), desc->kind);
        return SQL_SUCCESS;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
        item->interval_precision = static_cast<int32_t>(v);
        return SQL_SUCCESS;
    case SQL_DESC_NUM_PREC_RADIX:
        item->radix = static_cast<int32_t>(v);
        return SQL_SUCCESS;
    case SQL_DESC_LENGTH:
        item->length = static_cast<uint32_t>(v);
        return SQL_SUCCESS;
    case SQL_DESC_OCTET_LENGTH:
        item->octet_length = static_cast<int32_t>(v);
        return SQL_SUCCESS;
    case SQL_DESC_PARAMETER_TYPE:
        item->parameter_type = static_cast<int16_t>(v);
        return SQL_SUCCESS;
    case SQL_DESC_PRECISION:
        item->precision = static_cast<int16_t>(v);
        return SQL_SUCCESS;
    case SQL_DESC_SCALE:
        item->scale = static_cast<int16_t>(v);
        return SQL_SUCCESS;
    case SQL_DESC_DATETIME_INTERVAL_CODE:
        item->interval_code = static_cast<int16_t>(v);
        return SQL_SUCCESS;
    case SQL_DESC_UNNAMED:
        item->unnamed = static_cast<int16_t>(v);
        return SQL_SUCCESS;
    case SQL_DESC_OCTET_LENGTH_PTR:
        item->octet_length_ptr = value;
        return SQL_SUCCESS;
    case SQL_DESC_INDICATOR_PTR:
        item->indicator_ptr = value;
        return SQL_SUCCESS;
    case SQL_DESC_DATA_PTR:
        // Setting the data pointer is the moment when the record is checked as a whole. An IPD has
        // no data of its own: there the pointer is ignored and the call serves only to run the
        // check. For the other kinds the pointer is stored first and remains even when HY021 is
        // returned.
        if (desc->kind != DESC_KIND_IPD)
            item->data_ptr = value;
        if (check_desc_consistency(item, desc->kind) != 0)
            return post_sqlstate_desc(nullptr, nullptr, nullptr, desc, "HY021", 0);
        return SQL_SUCCESS;
    case SQL_DESC_NAME:
        return store_name(desc, item, value, buffer_length, wide);
    default:
        return post_sqlstate_desc(nullptr, nullptr, nullptr, desc, "HY091", 0);
    }
}

// Each output may be null and is then skipped. The name is read first, and a warning that it was
// cut does not stop the rest: it is kept and returned at the end.
int16_t get_desc_rec(DescRecord *desc, int16_t record_number, void *name, int16_t buffer_length,
                     int16_t *string_length, int16_t *type, int16_t *subtype, int64_t *length, int16_t *precision,
                     int16_t *scale, int16_t *nullable, int wide)
{
    int16_t result = SQL_SUCCESS;
    if (name) {
        int32_t full = 0;
        // buffer_length counts characters here while get_desc_field counts bytes, so a wide
        // capacity is doubled: 20 characters become 40 bytes. The reported length is halved again
        // below.
        int32_t capacity = wide ? 2 * static_cast<int32_t>(buffer_length) : buffer_length;
        result = get_desc_field(desc, record_number, SQL_DESC_NAME, name, capacity, &full, wide);
        if (string_length && (result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO))
            *string_length = static_cast<int16_t>(wide ? full / 2 : full);
    }
    if (result != SQL_SUCCESS && result != SQL_SUCCESS_WITH_INFO)
        return result;
    // Pairs each output with its field. The pointer types must match the widths get_desc_field
    // writes: 8 bytes for SQL_DESC_OCTET_LENGTH and 2 for the others.
    struct Read {
        void *out;
        int16_t field;
    } reads[] = {{type, SQL_DESC_TYPE},           {subtype, SQL_DESC_DATETIME_INTERVAL_CODE},
                 {length, SQL_DESC_OCTET_LENGTH}, {precision, SQL_DESC_PRECISION},
                 {scale, SQL_DESC_SCALE},         {nullable, SQL_DESC_NULLABLE}};
    for (const Read &r : reads) {
        if (!r.out)
            continue;
        int16_t rc = get_desc_field(desc, record_number, r.field, r.out, 8, nullptr, wide);
        if (rc != SQL_SUCCESS)
            return rc;
    }
    return result;
}

// Integers are packed into pointers, as set_desc_field expects them, and the deferred pointers are
// passed on unread.
int16_t set_desc_rec(DescRecord *desc, int16_t record_number, int16_t type, int16_t subtype, int64_t length,
                     int16_t precision, int16_t scale, void *data, int64_t *string_length, int64_t *indicator)
{
    // The order matters. The type comes first because setting it resets the subcode and often
    // precision and scale, which would wipe out values set earlier. The data pointer comes after
    // all of them because it triggers the consistency check.
    struct Set {
        int16_t field;
        void *value;
    } sets[] = {
        {SQL_DESC_TYPE, reinterpret_cast<void *>(static_cast<intptr_t>(type))},
        {SQL_DESC_DATETIME_INTERVAL_CODE, reinterpret_cast<void *>(static_cast<intptr_t>(subtype))},
        {SQL_DESC_OCTET_LENGTH, reinterpret_cast<void *>(static_cast<intptr_t>(length))},
        {SQL_DESC_PRECISION, reinterpret_cast<void *>(static_cast<intptr_t>(precision))},
        {SQL_DESC_SCALE, reinterpret_cast<void *>(static_cast<intptr_t>(scale))},
        {SQL_DESC_DATA_PTR, data},
        {SQL_DESC_OCTET_LENGTH_PTR, string_length},
        {SQL_DESC_INDICATOR_PTR, indicator},
    };
    for (const Set &s : sets) {
        int16_t rc = set_desc_field(desc, record_number, s.field, s.value, 0, 0);
        // Stops at the first field that is not a plain success; fields set before it keep their
        // new values. A precision of 9 with SQL_C_LONG fails at the data pointer, so the two
        // length pointers are not set.
        if (rc != SQL_SUCCESS)
            return rc;
    }
    return SQL_SUCCESS;
}

// Replaces the target's header fields and records with those of the source. The target's kind,
// owner and allocation type are not touched, and the application addresses are copied as
// addresses, so both descriptors then refer to the same buffers.
int16_t copy_desc(DescRecord *source, DescRecord *target)
{
    if (target->kind == DESC_KIND_IRD)
        return post_sqlstate_desc(nullptr, nullptr, nullptr, target, "HY016", 0);
    // Onto itself: freeing the target's records would lose the source's.
    if (source == target)
        return SQL_SUCCESS;
    free_desc_items(target);
    target->array_size = source->array_size;
    target->array_status_ptr = source->array_status_ptr;
    target->bind_offset_ptr = source->bind_offset_ptr;
    target->bind_type = source->bind_type;
    target->rows_processed_ptr = source->rows_processed_ptr;
    // tail points to the link to fill next, so the copies keep the source's order and the first
    // one needs no special case.
    DescItem **tail = &target->records;
    for (DescItem *from = source->records; from; from = from->next) {
        DescItem *item = alloc_desc_item();
        if (!item) {
            // The records copied so far stay linked to the target, which therefore still owns
            // them.
            target->count = source->count;
            return post_sqlstate_desc(nullptr, nullptr, nullptr, target, "HY001", 0);
        }
        memcpy(static_cast<void *>(item), from, sizeof *item);
        // memcpy also brought over the source's next pointer; cleared, it ends the target's list
        // at this record until another is added.
        item->next = nullptr;
        // A copy never points into another descriptor's records, which may
        // be freed under it; the partner and converter are found again on
        // first use.
        item->linked_record = nullptr;
        item->column_decoder = nullptr;
        *tail = item;
        tail = &item->next;
    }
    target->count = source->count;
    return SQL_SUCCESS;
}
