// SQLDrivers and SQLDataSources: the driver's own answers (a Driver Manager
// usually answers these itself from its configuration).
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/diag.h"
#include "libs/nrvodbc/dsconfig.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/odbc_unicode.h"
#include "libs/nrvodbc/trace.h"

namespace {

// Answers the two ODBC enumeration calls from inside the driver: one fixed driver entry, and the
// list of data sources held by the environment handle. Each exported function, narrow or wide,
// traces its arguments, hands them to a shared worker with a flag for the character width, then
// traces the result. The workers check the handle, lock the environment and keep a position in it,
// which is how one call carries on from the last. SQL_NO_DATA puts that position back to 0, so a
// further SQL_FETCH_NEXT starts over.
const char *const kEnd = nullptr;

// The 8-bit copy: a text that does not fit is cut and terminated.
void copy_narrow_truncating(void *dst, SQLSMALLINT size, SQLSMALLINT *length_out, const char *text, bool *cut)
{
    // Expects a terminated, non-null text. The flag is set on a cut and otherwise left alone, so
    // one flag can serve several copies if the caller clears it first.
    size_t n = strlen(text);
    // Reports the full length without the terminator even when the text is cut, so the caller
    // learns the room it needs: that value plus one.
    if (length_out)
        *length_out = static_cast<SQLSMALLINT>(n);
    // With no buffer this just measures. A non-empty text still counts as cut, so a length query
    // ends in a truncation warning.
    if (!dst || size <= 0) {
        if (n > 0)
            *cut = true;
        return;
    }
    char *out = static_cast<char *>(dst);
    // Strictly less, because the terminator needs a byte too: size 5 takes four characters plus
    // the zero.
    if (n < static_cast<size_t>(size)) {
        memcpy(out, text, n + 1);
        return;
    }
    // Here n >= size, so size bytes can be read from the text. The last one is then overwritten:
    // "abcde" into 5 bytes gives "abcd" and a zero, with 5 as the reported length.
    memcpy(out, text, static_cast<size_t>(size));
    out[size - 1] = '\0';
    *cut = true;
}

// Multibyte text of the driver's locale into UTF-16, cut to the room.
void narrow_to_wide_truncating(void *dst, SQLSMALLINT size, SQLSMALLINT *length_out, const char *text, bool *cut)
{
    OdbcLocaleScope scope;
    std::u16string units;
    // The whole text is converted before any cut, as the reported length needs the full count of
    // UTF-16 units. That can differ from strlen: in a UTF-8 locale a two-byte letter is one unit.
    ucs_locale_append_utf16(units, text, strlen(text), '?');
    if (length_out)
        *length_out = static_cast<SQLSMALLINT>(units.size());
    if (!dst || size <= 0) {
        if (!units.empty())
            *cut = true;
        return;
    }
    // Room is counted in 16-bit units, hence the factor 2 in the memcpy sizes. With room 4, three
    // units and the zero fit; of a text of four units the first three are copied.
    char16_t *out = static_cast<char16_t *>(dst);
    size_t room = static_cast<size_t>(size);
    if (units.size() < room) {
        memcpy(out, units.data(), units.size() * 2);
        out[units.size()] = 0;
        return;
    }
    memcpy(out, units.data(), (room - 1) * 2);
    out[room - 1] = 0;
    *cut = true;
}

// size and the reported length are in the units of the chosen width: bytes when narrow, UTF-16
// units when wide.
void copy_text(bool wide, void *dst, SQLSMALLINT size, SQLSMALLINT *length_out, const char *text, bool *cut)
{
    if (wide)
        narrow_to_wide_truncating(dst, size, length_out, text, cut);
    else
        copy_narrow_truncating(dst, size, length_out, text, cut);
}

// Serves SQLDataSources as well as SQLDrivers, since their parameters have the same order and
// types; names supplies the labels.
void trace_drivers(const char *fn, int entry, SQLRETURN rc, bool wide, SQLHENV env, SQLUSMALLINT direction,
                   void *desc, SQLSMALLINT l1, SQLSMALLINT *desc_len, void *attrs, SQLSMALLINT l2,
                   SQLSMALLINT *attrs_len, const char *const names[8])
{
    const int t = wide ? TR_WCHAR_PTR : TR_CHAR_PTR;
    int show = entry ? 0 : 1;
    // The groups of label, type code and value must keep their shape and order; kEnd closes the
    // list. The outputs get a show flag of 1 on exit, once the worker has run. SQL_NTS serves as
    // the text length because the workers write terminated strings.
    trace_call(fn, entry, rc, names[0], TR_HENV, 0, env, names[1], TR_SMALLINT, static_cast<int>(direction), names[2],
               t, show, static_cast<long long>(SQL_NTS), desc, names[3], TR_SMALLINT, static_cast<int>(l1), names[4],
               TR_SMALLINT_PTR, show, desc_len, names[5], t, show, static_cast<long long>(SQL_NTS), attrs, names[6],
               TR_SMALLINT, static_cast<int>(l2), names[7], TR_SMALLINT_PTR, show, attrs_len, kEnd);
}

// trace_drivers pairs these with the values by index, so a changed order would mislabel the trace.
const char *const kDriversNames[8] = {"EnvironmentHandle", "Direction",     "DriverDescription", "BufferLength1",
                                      "DescriptionLengthPtr", "DriverAttributes", "BufferLength2",
                                      "AttributesLengthPtr"};
const char *const kSourcesNames[8] = {"EnvironmentHandle", "Direction", "ServerName",   "BufferLength1",
                                      "NameLength1Ptr",    "Description", "BufferLength2", "NameLength2Ptr"};

// Yields a single driver. Checks run in the order handle, direction, lengths, pointers, and the
// first that fails decides the result.
SQLRETURN drivers_worker(SQLHENV henv, SQLUSMALLINT direction, void *desc, SQLSMALLINT l1, SQLSMALLINT *desc_len,
                         void *attrs, SQLSMALLINT l2, SQLSMALLINT *attrs_len, bool wide)
{
    EnvRecord *env = check_env_handle(henv, 1);
    if (!env)
        return SQL_INVALID_HANDLE;
    // Held until the return, since the position and the diagnostics belong to the environment,
    // which several threads may share.
    std::lock_guard<DrvMutex> lock(env->mutex);
    if (direction == SQL_FETCH_FIRST)
        env->driver_position = 0;
    else if (direction != SQL_FETCH_NEXT)
        return post_sqlstate(env, nullptr, nullptr, "HY103", 0);
    // An l2 of 1 is refused because the attribute list ends in two zeros; 0 is accepted and skips
    // writing the list.
    if (l1 < 0 || l2 < 0 || l2 == 1)
        return post_sqlstate(env, nullptr, nullptr, "HY090", 0);
    // Both length pointers are required. A buffer may be null if its length is 0, which allows a
    // pure length query.
    if (!desc_len || !attrs_len || (!desc && l1 > 0) || (!attrs && l2 > 0))
        return post_sqlstate(env, nullptr, nullptr, "HY009", 0);
    // The position is 1 once the entry was handed out. Resetting it here makes the calls FIRST,
    // NEXT, NEXT give the entry, no data, and the entry again.
    if (env->driver_position != 0) {
        env->driver_position = 0;
        return SQL_NO_DATA;
    }
    bool cut = false;
    copy_text(wide, desc, l1, desc_len, QV7_DRIVER_DESCRIPTION, &cut);
    // The attribute list is empty, which takes two zeros. l2 counts characters, so the wide case
    // writes four bytes.
    if (wide) {
        if (l2 > 1)
            static_cast<char16_t *>(attrs)[0] = static_cast<char16_t *>(attrs)[1] = 0;
    } else if (l2 > 0) {
        static_cast<char *>(attrs)[0] = static_cast<char *>(attrs)[1] = '\0';
    }
    *attrs_len = 1;
    // Advanced even if the description was cut, so a retry with a larger buffer has to use
    // SQL_FETCH_FIRST; NEXT would give SQL_NO_DATA.
    env->driver_position = 1;
    if (cut) {
        post_sqlstate(env, nullptr, nullptr, "01004", 0);
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

SQLRETURN sources_worker(SQLHENV henv, SQLUSMALLINT direction, void *name, SQLSMALLINT l1, SQLSMALLINT *name_len,
                         void *desc, SQLSMALLINT l2, SQLSMALLINT *desc_len, bool wide)
{
    EnvRecord *env = check_env_handle(henv, 1);
    if (!env)
        return SQL_INVALID_HANDLE;
    std::lock_guard<DrvMutex> lock(env->mutex);
    if (direction != SQL_FETCH_NEXT && direction != SQL_FETCH_FIRST && direction != SQL_FETCH_FIRST_USER &&
        direction != SQL_FETCH_FIRST_SYSTEM)
        return post_sqlstate(env, nullptr, nullptr, "HY103", 0);
    // A length of 1 is fine here, unlike in drivers_worker: both outputs are plain strings with
    // one terminator.
    if (l1 < 0 || l2 < 0)
        return post_sqlstate(env, nullptr, nullptr, "HY090", 0);
    if (!name_len || !desc_len || (!name && l1 > 0) || (!desc && l2 > 0))
        return post_sqlstate(env, nullptr, nullptr, "HY009", 0);
    // The rewind waits until the arguments have passed, so a refused call leaves the enumeration
    // where it was.
    if (direction != SQL_FETCH_NEXT)
        env->data_source_position = 0;
    // Runs on NEXT calls too, and has to come before the count and the entries are read.
    refresh_data_sources(env);
    // With 2 sources, positions 0 and 1 give entries and 2 ends the run. The >= also covers an
    // empty list and a count that has dropped below the position.
    if (env->data_source_position >= env->data_source_count) {
        env->data_source_position = 0;
        return SQL_NO_DATA;
    }
    // The reference points into the environment's list, so it is used under the lock. The
    // increment precedes the copies: a cut entry is not repeated by the following NEXT.
    const DataSourceEntry &e = env->data_sources[env->data_source_position++];
    bool cut = false;
    // One flag for both texts: a cut in either gives a single 01004, and the caller compares each
    // returned length with its buffer size to tell which.
    copy_text(wide, name, l1, name_len, e.name, &cut);
    copy_text(wide, desc, l2, desc_len, e.description, &cut);
    if (cut) {
        post_sqlstate(env, nullptr, nullptr, "01004", 0);
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

} // namespace

// The entry trace passes 0 as the result because none exists yet.
extern "C" SQLRETURN SQL_API SQLDrivers(SQLHENV EnvironmentHandle, SQLUSMALLINT Direction, SQLCHAR *DriverDescription,
                                        SQLSMALLINT BufferLength1, SQLSMALLINT *DescriptionLengthPtr,
                                        SQLCHAR *DriverAttributes, SQLSMALLINT BufferLength2,
                                        SQLSMALLINT *AttributesLengthPtr)
{
    trace_drivers("SQLDriversA", 1, 0, false, EnvironmentHandle, Direction, DriverDescription, BufferLength1,
                  DescriptionLengthPtr, DriverAttributes, BufferLength2, AttributesLengthPtr, kDriversNames);
    SQLRETURN rc = drivers_worker(EnvironmentHandle, Direction, DriverDescription, BufferLength1, DescriptionLengthPtr,
                                  DriverAttributes, BufferLength2, AttributesLengthPtr, false);
    // Gets the same pointers as the entry trace, now that the worker has filled them and released
    // the lock.
    trace_drivers("SQLDriversA", 0, rc, false, EnvironmentHandle, Direction, DriverDescription, BufferLength1,
                  DescriptionLengthPtr, DriverAttributes, BufferLength2, AttributesLengthPtr, kDriversNames);
    return rc;
}

// With the flag at true both buffer lengths count UTF-16 units, not bytes.
extern "C" SQLRETURN SQL_API SQLDriversW(SQLHENV EnvironmentHandle, SQLUSMALLINT Direction,
                                         SQLWCHAR *DriverDescription, SQLSMALLINT BufferLength1,
                                         SQLSMALLINT *DescriptionLengthPtr, SQLWCHAR *DriverAttributes,
                                         SQLSMALLINT BufferLength2, SQLSMALLINT *AttributesLengthPtr)
{
    trace_drivers("SQLDriversW", 1, 0, true, EnvironmentHandle, Direction, DriverDescription, BufferLength1,
                  DescriptionLengthPtr, DriverAttributes, BufferLength2, AttributesLengthPtr, kDriversNames);
    SQLRETURN rc = drivers_worker(EnvironmentHandle, Direction, DriverDescription, BufferLength1, DescriptionLengthPtr,
                                  DriverAttributes, BufferLength2, AttributesLengthPtr, true);
    trace_drivers("SQLDriversW", 0, rc, true, EnvironmentHandle, Direction, DriverDescription, BufferLength1,
                  DescriptionLengthPtr, DriverAttributes, BufferLength2, AttributesLengthPtr, kDriversNames);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLDataSources(SQLHENV EnvironmentHandle, SQLUSMALLINT Direction, SQLCHAR *ServerName,
                                            SQLSMALLINT BufferLength1, SQLSMALLINT *NameLength1Ptr,
                                            SQLCHAR *Description, SQLSMALLINT BufferLength2,
                                            SQLSMALLINT *NameLength2Ptr)
{
    trace_drivers("SQLDataSourcesA", 1, 0, false, EnvironmentHandle, Direction, ServerName, BufferLength1,
                  NameLength1Ptr, Description, BufferLength2, NameLength2Ptr, kSourcesNames);
    SQLRETURN rc = sources_worker(EnvironmentHandle, Direction, ServerName, BufferLength1, NameLength1Ptr, Description,
                                  BufferLength2, NameLength2Ptr, false);
    trace_drivers("SQLDataSourcesA", 0, rc, false, EnvironmentHandle, Direction, ServerName, BufferLength1,
                  NameLength1Ptr, Description, BufferLength2, NameLength2Ptr, kSourcesNames);
    return rc;
}

// The flag must be true for the traces and the worker alike, or the trace would read the buffers
// at the wrong width.
extern "C" SQLRETURN SQL_API SQLDataSourcesW(SQLHENV EnvironmentHandle, SQLUSMALLINT Direction, SQLWCHAR *ServerName,
                                             SQLSMALLINT BufferLength1, SQLSMALLINT *NameLength1Ptr,
                                             SQLWCHAR *Description, SQLSMALLINT BufferLength2,
                                             SQLSMALLINT *NameLength2Ptr)
{
    trace_drivers("SQLDataSourcesW", 1, 0, true, EnvironmentHandle, Direction, ServerName, BufferLength1,
                  NameLength1Ptr, Description, BufferLength2, NameLength2Ptr, kSourcesNames);
    SQLRETURN rc = sources_worker(EnvironmentHandle, Direction, ServerName, BufferLength1, NameLength1Ptr, Description,
                                  BufferLength2, NameLength2Ptr, true);
    trace_drivers("SQLDataSourcesW", 0, rc, true, EnvironmentHandle, Direction, ServerName, BufferLength1,
                  NameLength1Ptr, Description, BufferLength2, NameLength2Ptr, kSourcesNames);
    return rc;
}
