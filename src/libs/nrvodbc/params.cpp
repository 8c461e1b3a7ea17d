#include "libs/nrvodbc/params.h"

#include <cstring>

#include <sql.h>
#include <sqlext.h>

#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/descitem.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/stmt.h"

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

int64_t param_length_value(StmtRecord *stmt, const DescItem *apd_item, uint64_t row)
{
    const DescRecord *apd = stmt->apd;
    const char *p = static_cast<const char *>(apd_item->octet_length_ptr);
    if (apd->bind_offset_ptr)
        p += *static_cast<const SQLLEN *>(apd->bind_offset_ptr);
    p += row * (apd->bind_type ? apd->bind_type : 8);
    int64_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

int param_waits_for_data(StmtRecord *stmt)
{
    if (!stmt->apd || !stmt->ipd)
        return 0;
    for (DescItem *item = stmt->apd->records; item && item->record_number <= stmt->ipd->count; item = item->next) {
        if (item->octet_length_ptr && *static_cast<const SQLLEN *>(item->octet_length_ptr) <= SQL_LEN_DATA_AT_EXEC_OFFSET)
            return 1;
    }
    return 0;
}

int16_t CheckParams(StmtRecord *stmt)
{
    DescRecord *apd = stmt->apd;
    DescRecord *ipd = stmt->ipd;
    int16_t result = SQL_SUCCESS;
    if (!apd || !ipd)
        return result;
    for (uint64_t row = 0; row < apd->array_size; ++row) {
        int taken = 0;
        for (DescItem *a = apd->records, *i = ipd->records; a && i && taken < ipd->count;
             a = a->next, i = i->next, ++taken) {
            if (!a->parameter_encoder)
                continue;
            if (a->octet_length_ptr) {
                int64_t v = param_length_value(stmt, a, row);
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

void release_put_data(StmtRecord *stmt, int write_back)
{
    if (!stmt->apd)
        return;
    for (DescItem *item = stmt->apd->records; item; item = item->next) {
        if (item->saved_length == 0 && !item->saved_data_ptr)
            continue;
        if (write_back && item->octet_length_ptr)
            *static_cast<SQLLEN *>(item->octet_length_ptr) = item->saved_length;
        if (item->saved_data_ptr) {
            FreeMem(item->data_ptr, 0, MEM_OTHER);
            item->data_ptr = item->saved_data_ptr;
            item->saved_data_ptr = nullptr;
        }
        item->saved_length = 0;
        item->data_put_so_far = 0;
    }
    stmt->apd->pending_record = nullptr;
    if (stmt->ipd)
        stmt->ipd->pending_record = nullptr;
}
