#include "libs/nrvodbc/connect.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include <sql.h>

#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/diag.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/profile.h"

namespace {

char *dup_text(const char *s)
{
    if (!s)
        return nullptr;
    size_t n = strlen(s);
    char *out = static_cast<char *>(malloc(n + 1));
    if (out)
        memcpy(out, s, n + 1);
    return out;
}

// Opens the debug file when the data source asks for it and the process
// has not switched the log on yet. The file name never comes from a
// connection string.
void read_debug_switch(const char *data_source, const char *connection_string)
{
    if (g_debug_flag)
        return;
    if (!NRVGetPrivateProfileBool(data_source, "QV7ODBCDbg", 0, "odbc.ini", connection_string))
        return;
    char def[1024];
    default_debug_file_name(def, sizeof def);
    char odbc_name[1024];
    NRVGetPrivateProfileString("ODBC", "QV7ODBCDbgFilename", def, odbc_name, sizeof odbc_name, "odbc.ini", nullptr);
    NRVGetPrivateProfileString(data_source, "QV7ODBCDbgFilename", odbc_name, g_debug_file_name,
                               sizeof g_debug_file_name, "odbc.ini", nullptr);
    int append = NRVGetPrivateProfileBool(data_source, "QV7ODBCDbgAppend", 0, "odbc.ini", nullptr);
    g_debug_flag = 1;
    open_debug_file(g_debug_file_name, append ? "a" : "w");
}

// The servers that a data-source text names, as "host:port" texts.
std::string server_list(const char *data_source, const char *connection_string)
{
    std::string list;
    const char *p = data_source;
    while (*p) {
        std::string item;
        int port = -1;
        while (*p && *p != ',' && *p != '/') {
            if (*p == '\\' && p[1]) {
                item += p[1];
                p += 2;
                continue;
            }
            if (*p == ':') {
                port = atoi(p + 1);
                while (*p && *p != ',' && *p != '/')
                    ++p;
                break;
            }
            item += *p++;
        }
        if (*p)
            ++p;
        bool any = false;
        for (int n = 1; n <= 999; ++n) {
            char key[32];
            char host[513];
            snprintf(key, sizeof key, "ServerAddress%d", n);
            NRVGetPrivateProfileString(item.c_str(), key, "", host, sizeof host, "odbc.ini", connection_string);
            if (!host[0] && n == 1)
                NRVGetPrivateProfileString(item.c_str(), "ServerAddress", "", host, sizeof host, "odbc.ini",
                                           connection_string);
            if (!host[0])
                break;
            int host_port = port;
            if (host_port < 0) {
                snprintf(key, sizeof key, "ServerPort%d", n);
                host_port = NRVGetPrivateProfileInt(item.c_str(), key, -1, "odbc.ini", connection_string);
                if (host_port < 0)
                    host_port =
                        NRVGetPrivateProfileInt(item.c_str(), "ServerPort", 6550, "odbc.ini", connection_string);
            }
            if (!list.empty())
                list += ", ";
            list += std::string(host) + ":" + std::to_string(host_port);
            any = true;
        }
        if (!any && !item.empty()) {
            if (!list.empty())
                list += ", ";
            list += item + ":" + std::to_string(port < 0 ? 6550 : port);
        }
    }
    return list;
}

} // namespace

char *get_connection_attribute(const char *text, const char *keyword)
{
    const char *p = text ? text : "";
    size_t klen = strlen(keyword);
    while (*p) {
        const char *key = p;
        while (*p && *p != '=' && *p != ';')
            ++p;
        size_t key_len = static_cast<size_t>(p - key);
        bool match = key_len == klen && strncasecmp(key, keyword, klen) == 0;
        if (*p != '=') {
            if (match)
                return dup_text("");
            if (*p)
                ++p;
            continue;
        }
        ++p;
        const char *value = p;
        if (*p == '{') {
            while (*p && *p != '}')
                ++p;
            if (*p)
                ++p;
        }
        while (*p && *p != ';')
            ++p;
        size_t value_len = static_cast<size_t>(p - value);
        if (*p)
            ++p;
        if (!match)
            continue;
        if (value_len >= 2 && value[0] == '{' && value[value_len - 1] == '}') {
            ++value;
            value_len -= 2;
        }
        char *out = static_cast<char *>(malloc(value_len + 1));
        if (out) {
            memcpy(out, value, value_len);
            out[value_len] = '\0';
        }
        return out;
    }
    return dup_text("");
}

int16_t lclConnect(DbcRecord *dbc, const char *data_source, const char *user, const char *password,
                   const char *connection_string)
{
    if (!user || !*user || !password)
        return post_sqlstate(nullptr, dbc, nullptr, "28000", 0);
    if (dbc->session.socket != -1)
        return post_sqlstate(nullptr, dbc, nullptr, "08002", 0);

    free(dbc->data_source);
    free(dbc->user_name);
    free_secret(&dbc->password);
    dbc->data_source = dup_text(data_source ? data_source : "");
    dbc->user_name = dup_text(user);
    dbc->password = dup_text(password);
    if (!dbc->data_source || !dbc->user_name || !dbc->password) {
        free_secret(&dbc->password);
        return post_sqlstate(nullptr, dbc, nullptr, "HY001", 1);
    }
    for (size_t n = strlen(dbc->password); n > 0 && dbc->password[n - 1] == ' '; --n)
        dbc->password[n - 1] = '\0';

    read_debug_switch(dbc->data_source, connection_string);
    std::string servers = server_list(dbc->data_source, connection_string);
    std::string message;
    if (servers.empty())
        message = "Data source '" + std::string(dbc->data_source) + "' names no server";
    else
        message = "Could not connect to " + servers +
                  ": this driver build does not open server connections yet";
    debug_log("lclConnect failed: %s\n", message.c_str());
    int16_t rc = post_sqlstate_text(nullptr, dbc, nullptr, nullptr, "08001", 0, message.c_str());
    // The data-source text stays for the diagnostics of this call.
    free(dbc->user_name);
    dbc->user_name = nullptr;
    free_secret(&dbc->password);
    return rc;
}

int16_t lclDisconnect(DbcRecord *dbc)
{
    if (dbc->session.socket == -1)
        return post_sqlstate(nullptr, dbc, nullptr, "08003", 0);
    return SQL_SUCCESS;
}
