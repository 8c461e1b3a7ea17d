// The settings record of one ConfigDSN call: the attribute string, the
// address list, and the keys written to the ODBC profile and nrv.ini.

#include <odbcinst.h>
#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/clientutil/odbcprofile.h"
#include "libs/nrvodbcsetup/setup.h"
#include "libs/ziroduz/ravedevoz.h"

namespace {

// One table serves both directions: setup_slot_key searches it by slot, and setup_slot_of_key by
// key without regard to case. A new slot needs a row here to be parsed, and an entry in
// kWrittenSlots to be saved by the loop in setup_save.
struct KeyEntry {
    const char *key;
    int slot;
};

// The order in which the attribute string's keys are looked up.
const KeyEntry kKeys[SLOT_COUNT] = {
    {"DSN", SLOT_DSN},
    {"Description", SLOT_DESCRIPTION},
    {"MaximumRows", SLOT_MAXIMUM_ROWS},
    {"Timeout", SLOT_TIMEOUT},
    {"ForceConnect", SLOT_FORCE_CONNECT},
    {"PrivateKey", SLOT_PRIVATE_KEY},
    {"RandomServerAddress", SLOT_RANDOM_ADDRESS},
    {"SSLEnabled", SLOT_SSL},
    {"SSLAllowFallback", SLOT_SSL_FALLBACK},
    {"QV7TrimTrailingSpaces", SLOT_TRIM},
    {"QV7PreserveCursors", SLOT_PRESERVE_CURSORS},
    {"QV7MaxCursorCacheSize", SLOT_CURSOR_CACHE},
    {"QV7UseAtNow", SLOT_AT_NOW},
    {"QV7ReportStrBytesInChars", SLOT_BYTES_IN_CHARS},
    {"QV7MaxColumnNameLength", SLOT_COLUMN_NAME_CAP},
    {"QV7ODBCDbg", SLOT_DEBUG},
    {"QV7ODBCDbgAppend", SLOT_DEBUG_APPEND},
    {"QV7ODBCDbgFileName", SLOT_DEBUG_FILE},
    {"QV7AcceptLongVarchar", SLOT_LONG_VARCHAR},
};

// The keys written after the server list, in the order they are written.
const int kWrittenSlots[] = {SLOT_PRIVATE_KEY,  SLOT_TIMEOUT,        SLOT_FORCE_CONNECT,    SLOT_RANDOM_ADDRESS,
                             SLOT_SSL,          SLOT_SSL_FALLBACK,   SLOT_TRIM,             SLOT_PRESERVE_CURSORS,
                             SLOT_CURSOR_CACHE, SLOT_AT_NOW,         SLOT_BYTES_IN_CHARS,   SLOT_COLUMN_NAME_CAP,
                             SLOT_DEBUG,        SLOT_DEBUG_FILE,     SLOT_DEBUG_APPEND,     SLOT_LONG_VARCHAR};

const char kOdbcIni[] = "ODBC.INI";
const char kNrvIni[] = "nrv.ini";
const char kServersSection[] = "Servers";

bool starts_with_nocase(const std::string &text, const char *prefix)
{
    return strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

// An empty value removes the key.
void write_key(const std::string &section, const char *key, const std::string &value)
{
    profile_write_string(section.c_str(), key, value.empty() ? nullptr : value.c_str(), kOdbcIni);
}

std::string numbered(const char *key, int i)
{
    return key + std::to_string(i);
}

// The index a ServerAddress<n> or ServerPort<n> key stands for.
int server_index(const std::string &key, size_t prefix)
{
    // The keys count from 1 and the result from 0: ServerAddress3 gives 2. A key without a number,
    // such as plain ServerAddress, makes strtol return 0 and shares index 0 with ServerAddress1.
    // Numbers beyond the int range are clamped, so the caller's range check drops them.
    long n = strtol(key.c_str() + prefix, nullptr, 10);
    return n <= 0 ? 0 : (n > INT_MAX ? INT_MAX : static_cast<int>(n) - 1);
}

// Clears both forms of the list, numbered and plain. It has to run before write_servers, since it
// would otherwise delete the entries just written.
void remove_server_keys(const std::string &section)
{
    for (int i = 1;; ++i) {
        std::string address = numbered("ServerAddress", i);
        // The address decides whether an entry exists, so it is read before it is deleted; its
        // port goes with it.
        if (setup_profile_value(section, address.c_str(), "").empty())
            break;
        write_key(section, address.c_str(), "");
        write_key(section, numbered("ServerPort", i).c_str(), "");
    }
    write_key(section, "ServerAddress", "");
    write_key(section, "ServerPort", "");
}

// Numbers the servers from 1 without gaps, because the readers stop at the first missing number.
// Addresses "a", "" and "b" become ServerAddress1=a and ServerAddress2=b.
void write_servers(const std::string &section, const std::vector<SetupServer> &servers)
{
    int i = 0;
    for (const SetupServer &server : servers) {
        if (server.address.empty())
            continue;
        ++i;
        write_key(section, numbered("ServerAddress", i).c_str(), server.address);
        // Port 0 means none was given and is passed as an empty value, so no port key remains for
        // that address.
        write_key(section, numbered("ServerPort", i).c_str(), server.port ? std::to_string(server.port) : "");
    }
}

} // namespace

const char *setup_slot_key(int slot)
{
    for (const KeyEntry &entry : kKeys)
        if (entry.slot == slot)
            return entry.key;
    return nullptr;
}

int setup_slot_of_key(const char *key)
{
    for (const KeyEntry &entry : kKeys)
        if (strcasecmp(entry.key, key) == 0)
            return entry.slot;
    return -1;
}

bool setup_flag(const std::string &text)
{
    // The test for empty text is needed: text[0] would then be the NUL, which strchr finds at the
    // end of its set, and an empty value would count as true.
    return !text.empty() && strchr("YyTt1", text[0]) != nullptr;
}

std::string setup_cut(const std::string &text, size_t max)
{
    if (text.size() <= max)
        return text;
    return text.substr(0, ucs_utf8_cut(text.data(), text.size(), max));
}

void setup_parse_attributes(SetupRecord *record, const char *attributes)
{
    // Servers are collected by index first, so that an address and its port meet in one entry
    // whatever their order in the string.
    std::vector<SetupServer> entries(SETUP_MAX_SERVERS);
    int highest = -1;
    bool complete = true;
    // Each step skips one item and its NUL; the empty item at the end stops the loop. "DSN=a",
    // NUL, "Timeout=5", NUL, NUL gives two items.
    for (const char *item = attributes; item && *item; item += strlen(item) + 1) {
        const char *eq = strchr(item, '=');
        // An item without '=' ends the parsing. Slot values read before it stay in the record, but
        // the servers collected so far are dropped below.
        if (!eq) {
            complete = false;
            break;
        }
        std::string key(item, static_cast<size_t>(eq - item));
        std::string value(eq + 1);
        if (key.size() >= SETUP_KEY_MAX)
            continue;
        int slot = setup_slot_of_key(key.c_str());
        if (slot >= 0) {
            // An empty value also counts as given, so "Timeout=" makes setup_save remove that key,
            // while leaving Timeout out keeps it. When a key comes twice, the later value wins.
            record->values[slot].given = true;
            record->values[slot].text = setup_cut(value);
            continue;
        }
        bool address = starts_with_nocase(key, "ServerAddress");
        bool port = !address && starts_with_nocase(key, "ServerPort");
        if (!address && !port)
            continue;
        int index = server_index(key, address ? strlen("ServerAddress") : strlen("ServerPort"));
        // Numbers up to 100 fit: ServerAddress100 has index 99, and ServerAddress101 is ignored.
        if (index >= SETUP_MAX_SERVERS)
            continue;
        if (address)
            entries[static_cast<size_t>(index)].address = setup_cut(value);
        else
            entries[static_cast<size_t>(index)].port = atoi(value.c_str());
        if (index > highest)
            highest = index;
    }
    // The profile's list stays as it is unless the string gave servers.
    if (!complete || highest < 0)
        return;
    // The string's list replaces the old one as a whole. Indexes that got no address are left out,
    // which closes gaps in the numbering.
    record->servers.clear();
    for (int i = 0; i <= highest; ++i)
        if (!entries[static_cast<size_t>(i)].address.empty())
            record->servers.push_back(entries[static_cast<size_t>(i)]);
    record->serversGiven = true;
}

// The text "db1:1433, db2" yields db1 with port 1433 and db2 with port 0. The result is built in a
// local list and assigned at the end, so *servers is unchanged when the text is refused.
bool setup_split_addresses(const std::string &text, std::vector<SetupServer> *servers)
{
    std::vector<SetupServer> list;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && isspace(static_cast<unsigned char>(text[pos])))
            ++pos;
        size_t comma = text.find(',', pos);
        std::string entry = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        pos = comma == std::string::npos ? text.size() : comma + 1;
        SetupServer server;
        size_t colon = entry.find(':');
        if (colon != std::string::npos) {
            size_t p = colon + 1;
            while (p < entry.size() && (entry[p] == ' ' || entry[p] == '\t'))
                ++p;
            // A colon must be followed by a port number: "db1:" and "db1:x" make the whole list
            // invalid, not just that entry.
            if (p >= entry.size() || !isdigit(static_cast<unsigned char>(entry[p])))
                return false;
            long port = 0;
            for (; p < entry.size() && isdigit(static_cast<unsigned char>(entry[p])); ++p) {
                port = port * 10 + (entry[p] - '0');
                // Testing after each digit also keeps a long run of digits from overflowing port.
                // 65535 passes and 65536 fails.
                if (port > 65535)
                    return false;
            }
            server.port = static_cast<int>(port);
            entry.erase(colon);
        }
        entry = setup_cut(entry);
        while (!entry.empty() && isspace(static_cast<unsigned char>(entry.back())))
            entry.pop_back();
        server.address = entry;
        // An empty entry (two commas in a row) would end the numbered
        // list the driver reads, losing every address after it.
        if (!server.address.empty())
            list.push_back(server);
    }
    // Text that holds only spaces and commas is refused like empty text.
    if (list.empty())
        return false;
    *servers = list;
    return true;
}

std::string setup_profile_value(const std::string &section, const char *key, const char *def)
{
    return profile_value(section.c_str(), key, def, kOdbcIni, SETUP_VALUE_MAX);
}

bool setup_data_source_exists(const std::string &name)
{
    if (name.empty())
        return false;
    std::vector<std::string> keys;
    profile_names(name.c_str(), kOdbcIni, &keys);
    // A section without any keys counts as no data source.
    return !keys.empty();
}

// Builds text in the form setup_split_addresses reads, so that an unchanged text splits into the
// same servers again.
std::string setup_profile_address_text(const std::string &section)
{
    std::string text;
    auto add = [&text](const std::string &address, const std::string &port) {
        if (!text.empty())
            text += ", ";
        text += address;
        if (!port.empty())
            text += ":" + port;
    };
    for (int i = 1; i <= SETUP_MAX_SERVERS; ++i) {
        std::string address = setup_profile_value(section, numbered("ServerAddress", i).c_str(), "");
        if (address.empty()) {
            // The plain ServerAddress and ServerPort are used only when there is no
            // ServerAddress1; once a numbered list exists they are ignored.
            if (i == 1) {
                std::string single = setup_profile_value(section, "ServerAddress", "");
                if (!single.empty())
                    add(single, setup_profile_value(section, "ServerPort", ""));
            }
            break;
        }
        add(address, setup_profile_value(section, numbered("ServerPort", i).c_str(), ""));
    }
    return text;
}

// Works in a fixed order: create the section unless it is edited in place, write description,
// servers and remaining keys, and only then remove the former name. The early failures return
// before any of those keys are written, so the former data source survives them.
bool setup_save(SetupRecord *record, bool silent)
{
    const std::string name = record->values[SLOT_DSN].text;
    if (name.empty())
        return false;
    const bool existed = setup_data_source_exists(name);
    // unixODBC's SQLWriteDSNToIni empties an existing section first, which
    // would lose the keys this save leaves alone.
    const bool inPlace = existed && strcasecmp(name.c_str(), record->formerName.c_str()) == 0;
    if (!inPlace && !SQLWriteDSNToIni(name.c_str(), record->driver.c_str())) {
        if (record->parent) {
            char message[600];
            snprintf(message, sizeof message, "%s cannot be used as a data source name.", name.c_str());
            setup_message(record->parent, message, "Brenvik QV7 ODBC Driver Setup");
        }
        return false;
    }
    const SetupValue &description = record->values[SLOT_DESCRIPTION];
    // A silent save in place touches the description only if the string gave one. In the other
    // cases an empty description falls back to the data source name.
    if (!silent || description.given || !inPlace) {
        std::string text = description.text.empty() ? name : description.text;
        profile_write_string(kServersSection, name.c_str(), text.c_str(), kNrvIni);
        write_key(name, "Description", text);
    }
    // A full save rewrites the list even when it is empty, which removes all servers found there;
    // a silent one needs servers from the string.
    if (!silent || record->serversGiven) {
        remove_server_keys(name);
        write_servers(name, record->servers);
    }
    for (int slot : kWrittenSlots) {
        const SetupValue &value = record->values[slot];
        // In a full save every slot in the list is written, and one with empty text loses its key.
        if (!silent || value.given)
            write_key(name, setup_slot_key(slot), value.text);
        else if (slot == SLOT_SSL_FALLBACK && !inPlace)
            // The driver's default lets a password travel in clear to anyone
            // who blocks TLS; a new data source asks for TLS without fallback.
            write_key(name, setup_slot_key(slot), "N");
    }
    const std::string &former = record->formerName;
    // Names that differ only in case are taken as the same data source. Removing "Sales" after
    // saving "sales" would delete what was just written.
    if (!former.empty() && strcasecmp(former.c_str(), name.c_str()) != 0) {
        SQLRemoveDSNFromIni(former.c_str());
        profile_write_string(kServersSection, former.c_str(), nullptr, kNrvIni);
    }
    return true;
}

bool setup_remove(const std::string &name)
{
    // This has to be asked before the removal, after which the section can no longer show whether
    // it was there.
    bool existed = setup_data_source_exists(name);
    if (!SQLRemoveDSNFromIni(name.c_str()))
        return false;
    if (existed)
        profile_write_string(kServersSection, name.c_str(), nullptr, kNrvIni);
    return true;
}
