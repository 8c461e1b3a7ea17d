/*
 * Answers settings lookups by trying the connection string and then reading the store twice: what
 * the [ODBC] section yields is handed on as the default for the named section, so the more
 * specific value wins. The Bool getter runs on the String getter, while the Int getter repeats the
 * same steps so that it can reject text that is not a number. Store reads go through read_profile,
 * which consults the calling thread's key lists while a ProfileKeyScope is alive. Without a scope
 * the results are the same, but every read goes to profile_get_string.
 */
#include "libs/nrvodbc/profile.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

#include "libs/clientutil/odbcprofile.h"
#include "libs/nrvodbc/connect.h"
#include "libs/nrvodbc/debuglog.h"

namespace {

// The installer opens and parses the data-source files on every call, and a
// connect asks for some sixty keys, nearly all absent. Inside a scope the
// keys of each section are listed once, and an absent key takes its default
// without a call.
struct SectionKeys {
    bool known = false; // false: the list may be cut short, ask for every key
    std::vector<std::string> keys;
};

} // namespace

// Defined outside the unnamed namespace because the header declares it for the scope's pointer. It
// holds one entry per section asked for, in order of first use.
struct ProfileKeyLists {
    std::vector<std::pair<std::string, SectionKeys>> sections;
};

namespace {

// Null means no scope is open on this thread. Being per thread, the lists need no lock, but a
// scope has to be destroyed on the thread that created it.
thread_local ProfileKeyLists *t_key_lists = nullptr;

// Lists a section on its first use and keeps the answer even when the listing is incomplete, so it
// is not retried within the scope. The returned reference points into the vector and lasts only
// until another section is added.
const SectionKeys &keys_of(ProfileKeyLists &lists, const char *section, const char *file)
{
    for (const auto &entry : lists.sections)
        if (strcasecmp(entry.first.c_str(), section) == 0)
            return entry.second;
    SectionKeys keys;
    keys.known = profile_names(section, file, &keys.keys);
    lists.sections.emplace_back(section, std::move(keys));
    return lists.sections.back().second;
}

// True only with an open scope and a complete list that lacks the key, compared without regard to
// case. A false result means "ask the store", not "present".
bool surely_absent(const char *section, const char *key, const char *file)
{
    if (!t_key_lists || !section || !key)
        return false;
    const SectionKeys &keys = keys_of(*t_key_lists, section, file);
    if (!keys.known)
        return false;
    for (const std::string &k : keys.keys)
        if (strcasecmp(k.c_str(), key) == 0)
            return false;
    return true;
}

// Reads one key of a profile file; in the data-source store, a key that the
// section's list lacks takes its default as the installer would give it.
int read_profile(const char *section, const char *key, const char *def, char *dst, int size, const char *file)
{
    // Nothing is written to dst here, not even a terminator, so callers with size 0 must not read
    // it.
    if (size <= 0)
        return 0;
    if (profile_is_odbc_store(file) && surely_absent(section, key, file)) {
        // The default is cut to fit and the stored length is returned: "12345" with size 4 leaves
        // "123" and returns 3.
        snprintf(dst, size_t(size), "%s", def ? def : "");
        return int(strlen(dst));
    }
    return profile_get_string(section, key, def, dst, size, file ? file : "nrv.ini");
}

} // namespace

ProfileKeyScope::ProfileKeyScope()
{
    // Only the outermost scope on a thread allocates the lists. A nested one keeps lists_ null,
    // shares the outer lists and leaves them alone when it ends.
    if (!t_key_lists) {
        lists_ = new ProfileKeyLists;
        t_key_lists = lists_;
    }
}

ProfileKeyScope::~ProfileKeyScope()
{
    if (lists_) {
        t_key_lists = nullptr;
        delete lists_;
    }
}

// Returns 1 when the keyword is present, even if its value does not fit. In that case *error is -1
// and dst is untouched, so callers must check both before reading dst.
int GetKeyFromConnectionString(const char *key, char *dst, int size, const char *connection_string, int *error)
{
    if (error)
        *error = 0;
    if (!connection_string || !key)
        return 0;
    // Keys match whole items only, so Timeout never matches LoginTimeout.
    std::string pattern = std::string(key) + "=";
    std::string found;
    if (!find_connection_keyword(connection_string, key, &found))
        return 0;
    const char *value = found.c_str();
    size_t len = found.size();
    // Strictly less, to leave room for the terminator: a value of 9 characters needs a size of 10.
    if (size > 0 && len < static_cast<size_t>(size)) {
        memcpy(dst, value, len);
        dst[len] = '\0';
        debug_log("GetKeyFromConnectionString found <%s> in ConnectionString, and set value to <%s>\n",
                  pattern.c_str(), dst);
    } else {
        if (error)
            *error = -1;
        debug_log("GetKeyFromConnectionString found <%s> in ConnectionString, but len %d too long for output of %d\n",
                  pattern.c_str(), static_cast<int>(len), size);
    }
    return 1;
}

int NRVGetPrivateProfileString(const char *section, const char *key, const char *def, char *dst, int size,
                               const char *file, const char *connection_string)
{
    int error = 0;
    // A value too long for dst counts as not given, and the lookup goes on to the store.
    if (GetKeyFromConnectionString(key, dst, size, connection_string, &error) && error == 0)
        return static_cast<int>(strlen(dst));
    debug_log("NRVGetPrivateProfileString called for sect [%s], key <%s>, default <%s>\n", section, key,
              def ? def : "");
    std::string effective_default = def ? def : "";
    if (strcmp(section, "ODBC") != 0) {
        // At least one byte, so that the buffer is a valid empty string when size is 0 and
        // read_profile writes nothing.
        std::string odbc(static_cast<size_t>(size > 0 ? size : 1), '\0');
        read_profile("ODBC", key, effective_default.c_str(), odbc.data(), size, file);
        effective_default = odbc.c_str();
        debug_log("NRVGetPrivateProfileString set default to <%s> after checking [ODBC] section\n",
                  effective_default.c_str());
    }
    int rc = read_profile(section, key, effective_default.c_str(), dst, size, file);
    debug_log("SQLGetPrivateProfileString for section [%s], entry <%s>, default <%s>, filename <%s> gave <%s>, rc %d\n",
              section, key, effective_default.c_str(), file, size > 0 ? dst : "", rc);
    return rc;
}

int NRVGetPrivateProfileInt(const char *section, const char *key, int def, const char *file,
                            const char *connection_string)
{
    char buffer[100];
    int error = 0;
    int value = 0;
    // %i also takes hexadecimal and octal, so "0x10" gives 16 and "010" gives 8. Text that does
    // not start with a number falls through to the store.
    if (GetKeyFromConnectionString(key, buffer, sizeof buffer, connection_string, &error) && error == 0 &&
        sscanf(buffer, "%i", &value) == 1)
        return value;
    debug_log("NRVGetPrivateProfileInt called for sect [%s], key <%s>, default <%d>\n", section, key, def);
    char def_text[100];
    snprintf(def_text, sizeof def_text, "%d", def);
    if (strcmp(section, "ODBC") != 0) {
        char odbc[100];
        read_profile("ODBC", key, def_text, odbc, sizeof odbc, file);
        snprintf(def_text, sizeof def_text, "%s", odbc);
        debug_log("NRVGetPrivateProfileInt found <%s> in [ODBC]\n", def_text);
    }
    int rc = read_profile(section, key, def_text, buffer, sizeof buffer, file);
    // Falls back to the caller's default, not to the [ODBC] value. With def 5, 30 under [ODBC] and
    // "abc" in the named section, the result is 5.
    if (sscanf(buffer, " %i", &value) != 1)
        value = def;
    debug_log("NRVSQLGetPrivateProfileInt for section [%s], entry <%s>, default <%d>, filename <%s> gave <%s>, rc %d\n",
              section, key, def, file, buffer, value);
    (void)rc;
    return value;
}

int NRVGetPrivateProfileBool(const char *section, const char *key, int def, const char *file,
                             const char *connection_string)
{
    char def_text[16];
    snprintf(def_text, sizeof def_text, "%d", def);
    char buffer[100];
    buffer[0] = '\0';
    NRVGetPrivateProfileString(section, key, def_text, buffer, sizeof buffer, file, connection_string);
    // Only the first character counts: "yes" and "True" give 1, "on" and "2" give 0. The second
    // test is needed because strchr also finds the terminator, which would make an empty value
    // true.
    return strchr("1TYty", buffer[0]) && buffer[0] ? 1 : 0;
}
