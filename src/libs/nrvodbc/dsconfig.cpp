#include "libs/nrvodbc/dsconfig.h"

#include "libs/clientutil/inifile.h"
#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/profile.h"
#include "libs/nrvodbc/tls.h"

#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace {

const char *const ODBC_INI = "odbc.ini";

int dsn_int(const char *dsn, const char *key, int def, const char *cs)
{
    return NRVGetPrivateProfileInt(dsn, key, def, ODBC_INI, cs);
}

int dsn_bool(const char *dsn, const char *key, int def, const char *cs)
{
    return NRVGetPrivateProfileBool(dsn, key, def, ODBC_INI, cs);
}

// The key file named by PrivateKey: its first line tells RSA from DSA, then
// the whole file is read as a PEM private key with the password as its pass
// phrase.
void read_key_file(DbcRecord *dbc, const char *path, char *message, int message_size)
{
    // The first key file of the process is what loads the library.
    std::string why;
    if (!bind_crypto_functions(&why)) {
        snprintf(message, static_cast<size_t>(message_size), "Couldn't load libcrypto library. (%s)", why.c_str());
        return;
    }
    FILE *f = fopen(path, "r");
    if (!f)
        return;
    char first[15] = "";
    if (!fgets(first, sizeof first, f))
        first[0] = '\0';
    if (strncmp(first, "-----BEGIN RSA PRIVATE KEY-----", 14) == 0)
        dbc->key_type = 6;
    else if (strncmp(first, "-----BEGIN DSA PRIVATE KEY-----", 14) == 0)
        dbc->key_type = 116;
    else
        dbc->key_type = -1;
    rewind(f);
    EVP_PKEY *key =
        read_private_key(f, dbc->key_pass_phrase && dbc->key_pass_phrase[0] ? dbc->key_pass_phrase : nullptr);
    fclose(f);
    if (!key) {
        snprintf(message, static_cast<size_t>(message_size), "%s", "Failed to read or decrypt private key.");
        return;
    }
    dbc->private_key = key;
}

} // namespace

void read_debug_switch(const char *data_source, const char *connection_string)
{
    if (g_debug_flag)
        return;
    if (!NRVGetPrivateProfileBool(data_source, "QV7ODBCDbg", 0, ODBC_INI, connection_string))
        return;
    char def[1024];
    default_debug_file_name(def, sizeof def);
    char odbc_name[1024];
    NRVGetPrivateProfileString("ODBC", "QV7ODBCDbgFilename", def, odbc_name, sizeof odbc_name, ODBC_INI, nullptr);
    NRVGetPrivateProfileString(data_source, "QV7ODBCDbgFilename", odbc_name, g_debug_file_name,
                               sizeof g_debug_file_name, ODBC_INI, nullptr);
    int append = NRVGetPrivateProfileBool(data_source, "QV7ODBCDbgAppend", 0, ODBC_INI, nullptr);
    g_debug_flag = 1;
    open_debug_file(g_debug_file_name, append ? "a" : "w");
}

int read_dsn_options(EnvRecord *env, DbcRecord *dbc, const char *cs, char *message, int message_size)
{
    const char *dsn = dbc->data_source ? dbc->data_source : "";
    if (message && message_size > 0)
        message[0] = '\0';

    read_debug_switch(dsn, cs);

    int v = dsn_int(dsn, "QV7MaximumPrefetchRows", 2147483647, cs);
    dbc->max_prefetch_rows = v < 1 ? 2147483647 : v;
    v = dsn_int(dsn, "QV7PrefetchRows", 1000, cs);
    dbc->prefetch_rows = v < 1 ? 1000 : v;
    v = dsn_int(dsn, "QV7RowBufferSize", 80000, cs);
    dbc->row_buffer_size = v < 15000 ? 15000 : v > 67108864 ? 67108864 : v;
    v = dsn_int(dsn, "QV7MaximumRowBufferSize", 20971520, cs);
    dbc->max_row_buffer_size = v < dbc->row_buffer_size ? dbc->row_buffer_size : v > 67108864 ? 67108864 : v;
    // Whether Timeout was given at all matters to the login's own bound.
    int timeout = dsn_int(dsn, "Timeout", INT_MIN, cs);
    dbc->connect_timeout_set = timeout != INT_MIN;
    dbc->connect_timeout = timeout == INT_MIN ? 3 : timeout;
    dbc->extended_login = 1;
    dbc->force_connect = dsn_bool(dsn, "ForceConnect", 0, cs);
    dbc->one_statement_per_connection = 0;
    dbc->autocommit = dsn_bool(dsn, "QV7AutoCommit", 1, cs);
    dbc->keep_alive = dsn_bool(dsn, "QV7KeepAlive", 1, cs);
    dbc->allow_updatable = dsn_bool(dsn, "QV7AllowUpdatable", 0, cs);
    dbc->language = dsn_int(dsn, "QV7Locale", env ? env->language : dbc->language, cs);
    dbc->debug_level = dsn_int(dsn, "QV7DebugLevel", 0, cs);
    dbc->server_debug_level = dsn_int(dsn, "QV7ServerDebugLevel", 0, cs);
    // A file name: from the data source and [ODBC] only.
    NRVGetPrivateProfileString(dsn, "QV7SocketLogFile", "", dbc->session.socket_log_file,
                               sizeof dbc->session.socket_log_file, ODBC_INI, nullptr);
    dbc->no_trim = !dsn_bool(dsn, "QV7TrimTrailingSpaces", 1, cs);
    dbc->use_at_now = dsn_bool(dsn, "QV7UseAtNow", 1, cs);
    dbc->report_str_bytes_in_chars = dsn_bool(dsn, "QV7ReportStrBytesInChars", 0, cs);
    dbc->accept_long_varchar = dsn_bool(dsn, "QV7AcceptLongVarchar", 1, cs);
    dbc->cursor_behaviour = dsn_bool(dsn, "QV7PreserveCursors", 0, cs) ? 2 : 1;
    dbc->max_cursor_cache_size = dsn_int(dsn, "QV7MaxCursorCacheSize", 104857600, cs);

    // The key of an earlier connect of this handle never outlives it.
    free_private_key(dbc->private_key);
    dbc->private_key = nullptr;
    dbc->key_type = -1;
    char key_file[256];
    NRVGetPrivateProfileString(dsn, "PrivateKey", "", key_file, sizeof key_file, ODBC_INI, nullptr);
    if (key_file[0])
        read_key_file(dbc, key_file, message, message_size);
    return 0;
}

FILE *open_odbc_config_file(const char *file_name)
{
    // $NRV and $PATH may each list several directories; the current
    // directory is never searched.
    for (const char *var : {"NRV", "PATH"}) {
        const char *list = getenv(var);
        if (!list)
            continue;
        std::string dirs(list);
        size_t start = 0;
        while (start <= dirs.size()) {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos)
                end = dirs.size();
            std::string dir = dirs.substr(start, end - start);
            start = end + 1;
            if (dir.empty())
                continue;
            std::string path = dir + "/" + file_name;
            struct stat st;
            if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                FILE *f = fopen(path.c_str(), "r");
                if (f)
                    return f;
            }
        }
    }
    debug_log("open_odbc_config_file(): couldn't establish path to odbc.ini.\n");
    return nullptr;
}

namespace {

bool is_server_address_key(const std::string &key)
{
    if (key.size() < 13 || strncasecmp(key.c_str(), "ServerAddress", 13) != 0)
        return false;
    for (size_t i = 13; i < key.size(); i++) {
        if (!isdigit(static_cast<unsigned char>(key[i])))
            return false;
    }
    return true;
}

bool has_server_address(const IniSection &section)
{
    for (const IniEntry &e : section.entries)
        if (is_server_address_key(e.key))
            return true;
    return false;
}

// Room for one more entry: the capacity doubles (from 10), or grows to the
// count and 10 when doubling is not enough.
bool grow_data_sources(EnvRecord *env)
{
    if (env->data_source_count < env->data_source_capacity)
        return true;
    int capacity = env->data_source_capacity ? env->data_source_capacity * 2 : 10;
    if (capacity < env->data_source_count + 1)
        capacity = env->data_source_count + 10;
    void *grown = realloc(env->data_sources, sizeof(DataSourceEntry) * static_cast<size_t>(capacity));
    if (!grown)
        return false;
    env->data_sources = static_cast<DataSourceEntry *>(grown);
    env->data_source_capacity = capacity;
    return true;
}

// Every entry of the name takes the description.
void describe_data_source(EnvRecord *env, const IniEntry &line)
{
    for (int i = 0; i < env->data_source_count; i++) {
        DataSourceEntry &e = env->data_sources[i];
        if (strcasecmp(e.name, line.key.c_str()) == 0)
            snprintf(e.description, sizeof e.description, "%s", line.value.c_str());
    }
}

} // namespace

int refresh_data_sources(EnvRecord *env)
{
    FILE *f = open_odbc_config_file(ODBC_INI);
    if (!f) {
        debug_log("refresh_data_sources(): couldn't open odbc.ini: %s\n", strerror(errno));
        return -1;
    }
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && env->data_source_refresh_time != 0 &&
        st.st_mtime < static_cast<time_t>(env->data_source_refresh_time)) {
        fclose(f);
        return 0;
    }
    const IniSections sections = ini_read(f, kIniScanRules);
    fclose(f);
    env->data_source_count = 0;
    for (const IniSection &section : sections) {
        if (!has_server_address(section))
            continue;
        if (!grow_data_sources(env))
            return -1;
        DataSourceEntry &e = env->data_sources[env->data_source_count++];
        snprintf(e.name, sizeof e.name, "%.31s", section.name.c_str());
        e.description[0] = '\0';
    }
    for (const IniSection &section : sections) {
        if (strcasecmp(section.name.c_str(), "ODBC Data Sources") != 0)
            continue;
        for (const IniEntry &line : section.entries)
            describe_data_source(env, line);
        break;
    }
    env->data_source_refresh_time = static_cast<int64_t>(time(nullptr));
    return 0;
}
