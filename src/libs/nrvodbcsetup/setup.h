// The setup library qv7odbcs: data-source settings as the driver reads
// them, the dialogs that edit them, driver installation and the driver's
// login dialog. The exported entry points are declared in exports.h.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;

// Slots of the settings record, in the order the record keeps them.
enum SetupSlot {
    SLOT_DSN = 0,
    SLOT_DESCRIPTION = 1,
    SLOT_RANDOM_ADDRESS = 2,
    SLOT_SSL = 3,
    SLOT_SSL_FALLBACK = 4,
    SLOT_TRIM = 5,
    SLOT_PRESERVE_CURSORS = 6,
    SLOT_CURSOR_CACHE = 7,
    SLOT_AT_NOW = 8,
    SLOT_BYTES_IN_CHARS = 9,
    SLOT_COLUMN_NAME_CAP = 10,
    SLOT_DEBUG = 11,
    SLOT_DEBUG_APPEND = 12,
    SLOT_DEBUG_FILE = 13,
    SLOT_MAXIMUM_ROWS = 14,
    SLOT_TIMEOUT = 15,
    SLOT_FORCE_CONNECT = 16,
    SLOT_PRIVATE_KEY = 17,
    SLOT_LONG_VARCHAR = 18,
    SLOT_COUNT = 19
};

// Values longer than this are cut (at a character boundary).
enum { SETUP_VALUE_MAX = 255, SETUP_KEY_MAX = 128, SETUP_MAX_SERVERS = 100, SETUP_NAME_MAX = 32 };

struct SetupValue {
    bool given = false;  // came in the attribute string
    std::string text;
};

struct SetupServer {
    std::string address;
    int port = 0;  // 0: none given
};

// One ConfigDSN call's state.
struct SetupRecord {
    SetupValue values[SLOT_COUNT];
    std::vector<SetupServer> servers;
    bool serversGiven = false;  // the attribute string named server entries
    QWidget *parent = nullptr;
    std::string driver;         // the driver description the installer gave
    bool isDefault = false;     // the data source named "Default"
    std::string formerName;     // the name when the call began
};

// The key of each slot as the profile stores it.
const char *setup_slot_key(int slot);
// The slot of a key (compared without regard to case), or -1.
int setup_slot_of_key(const char *key);

// "Y", "y", "T", "t" or "1" first: true.
bool setup_flag(const std::string &text);
// The text cut to at most max bytes without splitting a UTF-8 character.
std::string setup_cut(const std::string &text, size_t max = SETUP_VALUE_MAX);

// Reads the attribute string (key=value items, each ended by a NUL, the list
// by an empty item) into the record.
void setup_parse_attributes(SetupRecord *record, const char *attributes);

// Splits an address text ("host[:port], ..."). False when the list is
// invalid; the message then names the fault.
bool setup_split_addresses(const std::string &text, std::vector<SetupServer> *servers);

// The address text the dialog shows for a data source (section), from the
// profile: "host:port, host, ...".
std::string setup_profile_address_text(const std::string &section);

// A profile value of the data source, or def.
std::string setup_profile_value(const std::string &section, const char *key, const char *def);
bool setup_data_source_exists(const std::string &name);

// Writes the data source from the record. With `silent` only the keys the
// attribute string gave are written, the others stay as they are. False when
// nothing could be saved.
bool setup_save(SetupRecord *record, bool silent);

// Removes a data source and its line in nrv.ini [Servers].
bool setup_remove(const std::string &name);

// Shows dialog 1001 on the record; true after OK (the data source is saved).
bool setup_run_dialog(SetupRecord *record);

// True inside a QApplication (widgets can be shown).
bool setup_have_gui();

// A warning message box under the caption; a line on standard error when
// no dialog can be shown.
void setup_message(QWidget *parent, const std::string &text, const std::string &caption);

// Runs fn on the GUI thread and waits for it when called from another one.
void setup_on_gui_thread(const std::function<void()> &fn);
