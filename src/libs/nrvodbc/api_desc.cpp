// SQLGetDescField, SQLSetDescField, SQLGetDescRec, SQLSetDescRec, SQLCopyDesc.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/trace.h"

namespace {

// Exposes descriptors to ODBC callers: reading and setting one field or a whole record, and
// copying one descriptor to another. Each call is traced on entry and exit; in between, the handle
// is checked, the mutex of the owning connection is taken, and the work goes to a matching
// function such as get_desc_field. Where text may be involved, a narrow and a wide export share
// one worker and differ in a flag. The lock covers the descriptor work but not the traces.
// SQLCopyDesc may need the mutexes of two connections and so follows a fixed lock order.
const char *const kEnd = nullptr;

// Called in pairs: entry is 1 with rc 0 before the work, then 0 with the real result after it.
void trace_get_field(const char *fn, int entry, SQLRETURN rc, SQLHDESC h, SQLSMALLINT rec, SQLSMALLINT field,
                     SQLPOINTER value, SQLINTEGER buflen, SQLINTEGER *len)
{
    // The value goes in as a bare address, because its type depends on the field: it may be a
    // string, an integer or a pointer. The length pointer gets a show flag of 1 on exit, when the
    // worker has had its chance to fill it.
    trace_call(fn, entry, rc, "DescriptorHandle", TR_HDESC, 0, h, "RecNumber", TR_SMALLINT, static_cast<int>(rec),
               "FieldIdentifier", TRT(TR_SMALLINT, TRN_DESC_FIELD), static_cast<int>(field), "ValuePtr", TR_POINTER, 0,
               value, "BufferLength", TR_INTEGER, static_cast<int>(buflen), "StringLengthPtr", TR_INTEGER_PTR,
               entry ? 0 : 1, len, kEnd);
}

// There are no output parameters, so the two traces of a call differ in entry and rc alone.
void trace_set_field(const char *fn, int entry, SQLRETURN rc, SQLHDESC h, SQLSMALLINT rec, SQLSMALLINT field,
                     SQLPOINTER value, SQLINTEGER buflen)
{
    trace_call(fn, entry, rc, "DescriptorHandle", TR_HDESC, 0, h, "RecNumber", TR_SMALLINT, static_cast<int>(rec),
               "FieldIdentifier", TRT(TR_SMALLINT, TRN_DESC_FIELD), static_cast<int>(field), "ValuePtr", TR_POINTER, 0,
               value, "BufferLength", TR_INTEGER, static_cast<int>(buflen), kEnd);
}

void trace_get_rec(const char *fn, int entry, SQLRETURN rc, SQLHDESC h, SQLSMALLINT rec, void *name,
                   SQLSMALLINT buflen, SQLSMALLINT *len, SQLSMALLINT *type, SQLSMALLINT *subtype, SQLLEN *length,
                   SQLSMALLINT *precision, SQLSMALLINT *scale, SQLSMALLINT *nullable, bool wide)
{
    // Before the call the outputs hold whatever the caller left there, so their contents are of
    // use on exit alone.
    const int show = entry ? 0 : 1;
    // The name needs buflen > 0 as well, since a buffer of length 0 has no room for a terminated
    // text: on exit the flag is 1 for a buflen of 64 and 0 for a buflen of 0.
    trace_call(fn, entry, rc, "DescriptorHandle", TR_HDESC, 0, h, "RecNumber", TR_SMALLINT, static_cast<int>(rec),
               "Name", wide ? TR_WCHAR_PTR : TR_CHAR_PTR, show && buflen > 0, static_cast<long long>(SQL_NTS), name,
               "BufferLength", TR_SMALLINT, static_cast<int>(buflen), "StringLengthPtr", TR_SMALLINT_PTR, show, len,
               "TypePtr", TR_SMALLINT_PTR, show, type, "SubTypePtr", TR_SMALLINT_PTR, show, subtype, "LengthPtr",
               TR_LEN_PTR, show, length, "PrecisionPtr", TR_SMALLINT_PTR, show, precision, "ScalePtr",
               TR_SMALLINT_PTR, show, scale, "NullablePtr", TR_SMALLINT_PTR, show, nullable, kEnd);
}

SQLRETURN get_field_worker(SQLHDESC h, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER buflen,
                           SQLINTEGER *len, int wide)
{
    DescRecord *desc = check_desc_handle(h, 1);
    // Without a record there is no connection to lock, so the failure goes to the debug log and
    // the return code.
    if (!desc) {
        debug_log("SQLGetDescField called with invalid desc handle %p\n", h);
        return SQL_INVALID_HANDLE;
    }
    // The mutex is the connection's, not the descriptor's, so calls on two descriptors of one
    // connection run one after the other. It is released on return, before the caller's exit
    // trace.
    std::lock_guard<DrvMutex> lock(desc->dbc->mutex);
    // Record number, field and buffer pass through unchecked here, so any limits on them have to
    // be enforced by get_desc_field.
    return get_desc_field(desc, rec, field, value, buflen, len, wide);
}

SQLRETURN set_field_worker(SQLHDESC h, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER buflen,
                           int wide)
{
    DescRecord *desc = check_desc_handle(h, 1);
    if (!desc) {
        debug_log("SQLSetDescField called with invalid desc handle %p\n", h);
        return SQL_INVALID_HANDLE;
    }
    // Takes the same mutex as get_field_worker, so a read through that worker on another thread
    // cannot overlap this change.
    std::lock_guard<DrvMutex> lock(desc->dbc->mutex);
    return set_desc_field(desc, rec, field, value, buflen, wide);
}

// Reads several fields of a record under one hold of the lock, so the values belong together. A
// series of SQLGetDescField calls gives no such promise while another thread changes the
// descriptor.
SQLRETURN get_rec_worker(SQLHDESC h, SQLSMALLINT rec, void *name, SQLSMALLINT buflen, SQLSMALLINT *len,
                         SQLSMALLINT *type, SQLSMALLINT *subtype, SQLLEN *length, SQLSMALLINT *precision,
                         SQLSMALLINT *scale, SQLSMALLINT *nullable, int wide)
{
    DescRecord *desc = check_desc_handle(h, 1);
    if (!desc) {
        debug_log("SQLGetDescRec called with invalid desc handle %p\n", h);
        return SQL_INVALID_HANDLE;
    }
    std::lock_guard<DrvMutex> lock(desc->dbc->mutex);
    // The cast needs SQLLEN to be 64 bits wide; with a 32-bit SQLLEN an eight-byte store would run
    // past the caller's variable. A null pointer stays null through it.
    return get_desc_rec(desc, rec, name, buflen, len, type, subtype, reinterpret_cast<int64_t *>(length), precision,
                        scale, nullable, wide);
}

} // namespace

// Narrow entry point: the 0 passed last to the worker stands for 8-bit text. The trace name
// carries an A that the exported name lacks.
extern "C" SQLRETURN SQL_API SQLGetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                             SQLSMALLINT FieldIdentifier, SQLPOINTER Value, SQLINTEGER BufferLength,
                                             SQLINTEGER *StringLength)
{
    trace_get_field("SQLGetDescFieldA", 1, 0, DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength,
                    StringLength);
    SQLRETURN rc = get_field_worker(DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength, StringLength, 0);
    trace_get_field("SQLGetDescFieldA", 0, rc, DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength,
                    StringLength);
    return rc;
}

// BufferLength is passed on without conversion. By the ODBC convention it counts bytes in this
// call even in the wide form, whereas SQLGetDescRecW takes a count of characters.
extern "C" SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                              SQLSMALLINT FieldIdentifier, SQLPOINTER Value, SQLINTEGER BufferLength,
                                              SQLINTEGER *StringLength)
{
    trace_get_field("SQLGetDescFieldW", 1, 0, DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength,
                    StringLength);
    SQLRETURN rc = get_field_worker(DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength, StringLength, 1);
    trace_get_field("SQLGetDescFieldW", 0, rc, DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength,
                    StringLength);
    return rc;
}

// Depending on the field, Value may carry an integer in the pointer itself and not an address, so
// it must not be dereferenced at this level.
extern "C" SQLRETURN SQL_API SQLSetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                             SQLSMALLINT FieldIdentifier, SQLPOINTER Value, SQLINTEGER BufferLength)
{
    trace_set_field("SQLSetDescFieldA", 1, 0, DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength);
    SQLRETURN rc = set_field_worker(DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength, 0);
    trace_set_field("SQLSetDescFieldA", 0, rc, DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength);
    return rc;
}

// The flag of 1 matters for fields that hold text; the trace needs no such flag, as it shows Value
// as an address.
extern "C" SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                              SQLSMALLINT FieldIdentifier, SQLPOINTER Value, SQLINTEGER BufferLength)
{
    trace_set_field("SQLSetDescFieldW", 1, 0, DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength);
    SQLRETURN rc = set_field_worker(DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength, 1);
    trace_set_field("SQLSetDescFieldW", 0, rc, DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLGetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLCHAR *Name,
                                           SQLSMALLINT BufferLength, SQLSMALLINT *StringLength, SQLSMALLINT *Type,
                                           SQLSMALLINT *SubType, SQLLEN *Length, SQLSMALLINT *Precision,
                                           SQLSMALLINT *Scale, SQLSMALLINT *Nullable)
{
    trace_get_rec("SQLGetDescRecA", 1, 0, DescriptorHandle, RecNumber, Name, BufferLength, StringLength, Type,
                  SubType, Length, Precision, Scale, Nullable, false);
    SQLRETURN rc = get_rec_worker(DescriptorHandle, RecNumber, Name, BufferLength, StringLength, Type, SubType, Length,
                                  Precision, Scale, Nullable, 0);
    // Receives the same output pointers as the entry trace, so it can show what the worker stored
    // in them.
    trace_get_rec("SQLGetDescRecA", 0, rc, DescriptorHandle, RecNumber, Name, BufferLength, StringLength, Type,
                  SubType, Length, Precision, Scale, Nullable, false);
    return rc;
}

// Differs from the narrow form in the type of Name and in two flags, true for the trace and 1 for
// the worker. They have to agree, or the trace would read the name at the wrong width.
extern "C" SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLWCHAR *Name,
                                            SQLSMALLINT BufferLength, SQLSMALLINT *StringLength, SQLSMALLINT *Type,
                                            SQLSMALLINT *SubType, SQLLEN *Length, SQLSMALLINT *Precision,
                                            SQLSMALLINT *Scale, SQLSMALLINT *Nullable)
{
    trace_get_rec("SQLGetDescRecW", 1, 0, DescriptorHandle, RecNumber, Name, BufferLength, StringLength, Type,
                  SubType, Length, Precision, Scale, Nullable, true);
    SQLRETURN rc = get_rec_worker(DescriptorHandle, RecNumber, Name, BufferLength, StringLength, Type, SubType, Length,
                                  Precision, Scale, Nullable, 1);
    trace_get_rec("SQLGetDescRecW", 0, rc, DescriptorHandle, RecNumber, Name, BufferLength, StringLength, Type,
                  SubType, Length, Precision, Scale, Nullable, true);
    return rc;
}

// Has no text parameter, so one export serves both widths and the work is done in place without a
// shared worker.
extern "C" SQLRETURN SQL_API SQLSetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT Type,
                                           SQLSMALLINT SubType, SQLLEN Length, SQLSMALLINT Precision,
                                           SQLSMALLINT Scale, SQLPOINTER Data, SQLLEN *StringLength,
                                           SQLLEN *Indicator)
{
    // Both traces use this one argument list. The last three pointers are bindings for later use,
    // not outputs of this call, so their show flag stays 0 even on exit: the memory behind them
    // may not be filled yet.
    auto trace = [&](int entry, SQLRETURN rc) {
        trace_call("SQLSetDescRec", entry, rc, "DescriptorHandle", TR_HDESC, 0, DescriptorHandle, "RecNumber",
                   TR_SMALLINT, static_cast<int>(RecNumber), "Type", TRT(TR_SMALLINT, TRN_SQL_TYPE),
                   static_cast<int>(Type), "SubType", TRT(TR_SMALLINT, TRN_INTERVAL_CODE), static_cast<int>(SubType),
                   "Length", TR_LEN, static_cast<long long>(Length), "Precision", TR_SMALLINT,
                   static_cast<int>(Precision), "Scale", TR_SMALLINT, static_cast<int>(Scale), "DataPtr", TR_POINTER, 0,
                   Data, "StringLengthPtr", TR_LEN_PTR, 0, StringLength, "IndicatorPtr", TR_LEN_PTR, 0, Indicator,
                   kEnd);
    };
    trace(1, 0);
    // Set in both branches, with no early return, so that the exit trace also runs for an invalid
    // handle.
    SQLRETURN rc;
    DescRecord *desc = check_desc_handle(DescriptorHandle, 1);
    if (!desc) {
        debug_log("SQLSetDescRec called with invalid desc handle %p\n", DescriptorHandle);
        rc = SQL_INVALID_HANDLE;
    } else {
        // Lives until the end of this block, so the mutex is free again before the exit trace.
        std::lock_guard<DrvMutex> lock(desc->dbc->mutex);
        // Same width rule as in get_rec_worker: both pointers are passed on as int64_t, so SQLLEN
        // must have 64 bits.
        rc = set_desc_rec(desc, RecNumber, Type, SubType, Length, Precision, Scale, Data,
                          reinterpret_cast<int64_t *>(StringLength), reinterpret_cast<int64_t *>(Indicator));
    }
    trace(0, rc);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLCopyDesc(SQLHDESC SourceDescHandle, SQLHDESC TargetDescHandle)
{
    trace_call("SQLCopyDesc", 1, 0, "SourceDescHandle", TR_HDESC, 0, SourceDescHandle, "TargetDescHandle", TR_HDESC, 0,
               TargetDescHandle, kEnd);
    SQLRETURN rc;
    DescRecord *source = check_desc_handle(SourceDescHandle, 1);
    // The target is looked up after a valid source has been found. With two bad handles the log
    // therefore names the source and says nothing of the target.
    DescRecord *target = source ? check_desc_handle(TargetDescHandle, 1) : nullptr;
    if (!source) {
        debug_log("SQLCopyDesc called with invalid src desc handle %p\n", SourceDescHandle);
        rc = SQL_INVALID_HANDLE;
    } else if (!target) {
        debug_log("SQLCopyDesc called with invalid target desc handle %p\n", TargetDescHandle);
        rc = SQL_INVALID_HANDLE;
    } else {
        // Two copies in opposite directions take the locks in one order.
        DrvMutex *first = &source->dbc->mutex;
        // The descriptors may belong to different connections, each with its own mutex, and both
        // must be held while one is read and the other written.
        DrvMutex *second = &target->dbc->mutex;
        // The order goes by address: with mutexes at 0x1000 and 0x2000, a copy in either direction
        // locks 0x1000 first. Otherwise two threads could each hold one mutex and wait for the
        // other.
        if (second < first)
            std::swap(first, second);
        std::lock_guard<DrvMutex> lock1(*first);
        // Descriptors of one connection share a mutex, as does a descriptor copied to itself. Then
        // first already covers both, and a second lock could block the thread on itself.
        if (second != first)
            second->lock();
        rc = copy_desc(source, target);
        // Repeats the test from above so that the unlock matches the lock. The other mutex is
        // released by lock1 when the block ends.
        if (second != first)
            second->unlock();
    }
    // Reached from all three branches, after the mutexes have been released.
    trace_call("SQLCopyDesc", 0, rc, "SourceDescHandle", TR_HDESC, 0, SourceDescHandle, "TargetDescHandle", TR_HDESC,
               0, TargetDescHandle, kEnd);
    return rc;
}
