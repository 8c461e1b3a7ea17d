/*
 * Turns the command line, and the configuration files it names, into a filled Options. One table
 * holds the name, argument label, help text and setter of the options; apply looks a name up there
 * for both sources, and options_help prints the same table. Options take effect in the order they
 * are met, so a later single value replaces an earlier one while repeatable options append. A
 * configuration file may name further files, so apply and load_config call each other. The first
 * error ends the parse with a message on stderr. Defaults that depend on the whole input, such as
 * the listen address and the user ids, are filled in last.
 */
#include "server/options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace qvts {

namespace {

// One row of the table. A null arg does more than shape the help text: it decides in apply whether
// a value is required or refused. The row for config has no setter, because apply sends that name
// to load_config before it would call one.
struct OptionDef {
    const char *name;
    const char *arg; // nullptr: a flag
    const char *help;
    // Returns false for a bad value and leaves the general message to apply. A setter may already
    // have changed the Options by then, which does no harm as long as the caller gives up after an
    // error.
    std::function<bool(Options &, const std::string &)> set;
};

// Reads the whole text as one number, in the base its prefix tells: "16", "0x10" and "020" all
// give 16. On failure *out keeps its old value.
bool parse_int(const std::string &s, int *out)
{
    // strtol reads an empty text as 0 and stops at its end, which would pass the check below, so
    // it is refused first.
    if (s.empty())
        return false;
    char *end = nullptr;
    long v = std::strtol(s.c_str(), &end, 0);
    // Anything left after the digits makes the text bad, so "12a" is refused and not read as 12.
    if (*end != '\0')
        return false;
    *out = static_cast<int>(v);
    return true;
}

bool parse_host_port(const std::string &s, std::string *host, int *port)
{
    // The last colon separates the port, so a host may contain colons itself: "::1:6550" gives the
    // host "::1" and the port 6550.
    size_t colon = s.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    *host = s.substr(0, colon);
    // The host has been stored by now even if the port turns out bad, so the outputs count only
    // when the result is true. Port 0 is allowed here; a listen address uses it to take a free
    // port.
    return parse_int(s.substr(colon + 1), port) && *port >= 0 && *port <= 65535;
}

// Finds the user or adds one, so that the options about one user may come in any order and still
// fill a single entry. Names are compared exactly, including case. The reference points into the
// vector and is good only until the next user is added, so use it at once and do not keep it.
UserEntry &user_named(Options &o, const std::string &name)
{
    for (UserEntry &u : o.users)
        if (u.name == name)
            return u;
    UserEntry u;
    u.name = name;
    o.users.push_back(u);
    return o.users.back();
}

// The pointer to member lets one function serve the plain integer options. It checks the syntax
// alone; options with a range test the field after this has stored it.
bool int_setter(int Options::*field, const std::string &v, Options &o)
{
    return parse_int(v, &(o.*field));
}

// Declared ahead because apply calls it for the config option while it calls apply for its lines.
int load_config(const std::string &path, Options *opt, int depth);

const std::vector<OptionDef> &option_table()
{
    // Built on the first call and kept until the program ends, so references to its rows stay
    // good. The order of the rows is the order of the help text, and a name must be unique, since
    // apply takes the first match.
    static const std::vector<OptionDef> table = {
        {"listen", "HOST:PORT", "address to listen on (repeatable; port 0 takes a free port); default 127.0.0.1:6550",
         [](Options &o, const std::string &v) {
             ListenAddress a;
             if (!parse_host_port(v, &a.host, &a.port))
                 return false;
             // Added to the list, not replacing it. The default address is no member of the list
             // at this point; options_parse adds it only if the list is still empty at the end.
             o.listen.push_back(a);
             return true;
         }},
        {"db", "FILE",
         "SQLite database file shared by all sessions; ':memory:' (default) uses a private temporary file",
         [](Options &o, const std::string &v) {
             o.db = v;
             return !v.empty();
         }},
        {"config", "FILE",
         "read further options from FILE, one per line: 'name value' or 'name' ('#' starts a comment)", nullptr},
        {"sys-password", "TEXT", "password of the user 'sys' (default 'sys', see tests/server/README.md)",
         [](Options &o, const std::string &v) {
             // Kept apart from the user list until options_parse copies it into the entry for sys,
             // so it wins over a password given with --user sys:TEXT, whichever comes first.
             o.sys_password = v;
             return true;
         }},
        {"user", "NAME:PASSWORD", "add a user with a password (repeatable)",
         [](Options &o, const std::string &v) {
             // The first colon ends the name, so a password may hold colons: "ann:a:b" is the user
             // ann with the password "a:b". An empty password is accepted too, and has_password
             // tells it from no password at all.
             size_t c = v.find(':');
             if (c == std::string::npos || c == 0)
                 return false;
             UserEntry &u = user_named(o, v.substr(0, c));
             u.password = v.substr(c + 1);
             u.has_password = true;
             return true;
         }},
        {"user-blank", "NAME", "allow NAME to log in with the blank-password marker",
         [](Options &o, const std::string &v) {
             user_named(o, v).allow_blank = true;
             return !v.empty();
         }},
        {"user-key", "NAME:FILE", "register the OpenSSH public keys in FILE for NAME (key challenge login)",
         [](Options &o, const std::string &v) {
             size_t c = v.find(':');
             if (c == std::string::npos || c == 0)
                 return false;
             std::ifstream in(v.substr(c + 1));
             if (!in) {
                 // Names the cause, which the general message about a bad value that apply prints
                 // after it would not show.
                 std::fprintf(stderr, "qvtestserver: cannot read public key file '%s'\n", v.substr(c + 1).c_str());
                 return false;
             }
             UserEntry &u = user_named(o, v.substr(0, c));
             std::string line;
             // One key per line; empty lines and lines starting with # are passed over. The keys
             // are appended, so repeating the option for a user adds the keys of another file.
             while (std::getline(in, line))
                 if (!line.empty() && line[0] != '#')
                     u.public_keys.push_back(line);
             return true;
         }},
        {"user-schema", "NAME:SCHEMA", "make SCHEMA (created when missing) the default schema of user NAME",
         [](Options &o, const std::string &v) {
             size_t c = v.find(':');
             if (c == std::string::npos || c == 0 || c + 1 == v.size())
                 return false;
             std::string schema = v.substr(c + 1);
             // The cast to unsigned char is needed because toupper is undefined for negative
             // values, which a plain char can have for octets above 127. The schema is folded to
             // upper case, the user name is not.
             for (char &ch : schema)
                 ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             user_named(o, v.substr(0, c)).default_schema = schema;
             return true;
         }},
        {"version", "N", "server version attribute [1] (default 70902)",
         [](Options &o, const std::string &v) {
             // Turns sending on again, so of --version and --no-version the later one decides.
             o.send_version = true;
             return int_setter(&Options::version, v, o);
         }},
        {"user-version", "NAME:N",
         "the server version attribute [1] and SYS.OXA_SYSTEM VERSION that logins of user NAME see (repeatable)",
         [](Options &o, const std::string &v) {
             size_t c = v.find(':');
             int version = 0;
             // Parsed into a local variable and checked before user_named is called, so a bad
             // value does not leave a new user behind.
             if (c == std::string::npos || c == 0 || !parse_int(v.substr(c + 1), &version) || version <= 0)
                 return false;
             user_named(o, v.substr(0, c)).version = version;
             return true;
         }},
        {"no-version", nullptr, "leave the server version attribute out",
         [](Options &o, const std::string &) {
             o.send_version = false;
             return true;
         }},
        {"leave-comments", "N", "attribute [4]: keep '--' comments in statement texts (default 0)",
         [](Options &o, const std::string &v) { return int_setter(&Options::leave_comments, v, o); }},
        {"share-statements", "N|absent", "attribute [6]: statements share the connection (default 1)",
         [](Options &o, const std::string &v) {
             if (v == "absent") {
                 // The word absent is kept as -1 in the same field that otherwise holds the
                 // number.
                 o.share_statements = -1;
                 return true;
             }
             return int_setter(&Options::share_statements, v, o);
         }},
        {"no-statement-numbers", nullptr, "leave attribute [7] out (every statement number is 0)",
         [](Options &o, const std::string &) {
             o.stmt_numbers = false;
             return true;
         }},
        {"nrb-version", "N", "attribute [8]: highest NRB version (default 5)",
         [](Options &o, const std::string &v) { return int_setter(&Options::nrb_version, v, o); }},
        {"unicode", "N", "attribute [9]: texts are UTF-8 (default 1)",
         [](Options &o, const std::string &v) { return int_setter(&Options::unicode, v, o); }},
        {"max-identifier", "N", "attribute [10]: maximum identifier length (default 128)",
         [](Options &o, const std::string &v) { return int_setter(&Options::max_identifier, v, o); }},
        {"unknown-attribute", nullptr, "send an attribute [11] the clients do not know",
         [](Options &o, const std::string &) {
             o.unknown_attribute = true;
             return true;
         }},
        {"binary", "N", "attribute [12]: BINARY values supported (default 1)",
         [](Options &o, const std::string &v) { return int_setter(&Options::binary, v, o); }},
        {"csv-conversion", "N", "attribute [13]: the server converts CSV (default 1)",
         [](Options &o, const std::string &v) { return int_setter(&Options::csv_conversion, v, o); }},
        {"max-row-size", "N", "attribute [14]: largest returned row in octets (default 1048576)",
         [](Options &o, const std::string &v) { return int_setter(&Options::max_row_size, v, o); }},
        {"no-system-table", nullptr, "leave SYS.OXA_System out, so that the version query fails",
         [](Options &o, const std::string &) {
             o.system_table = false;
             return true;
         }},
        {"no-catalog-views", nullptr, "leave the ODBC catalog views out, so that the drivers' dictionary queries run",
         [](Options &o, const std::string &) {
             o.catalog_views = false;
             return true;
         }},
        {"hide-system-table", "NAME", "leave the system table SYS.NAME out, as an older server would (repeatable)",
         [](Options &o, const std::string &v) {
             // The prefix is optional: "sys.oxa_table" and "OXA_TABLE" both end as "OXA_TABLE".
             // The call rfind(x, 0) looks at position 0 alone, so it is a test for a prefix.
             std::string n = v.rfind("SYS.", 0) == 0 || v.rfind("sys.", 0) == 0 ? v.substr(4) : v;
             for (char &c : n)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             o.hidden_tables.push_back(n);
             // Tested after the prefix is cut, so "SYS." with nothing behind it is refused as
             // well.
             return !n.empty();
         }},
        {"deny-read", "USER:TABLE",
         "refuse SELECT and explain of TABLE (SCHEMA.TABLE, SYS when unqualified) to USER only (repeatable)",
         [](Options &o, const std::string &v) {
             size_t c = v.find(':');
             if (c == std::string::npos || c == 0 || c + 1 == v.size())
                 return false;
             std::string user = v.substr(0, c), table = v.substr(c + 1);
             for (char &ch : user)
                 ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             for (char &ch : table)
                 ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             // A name without a dot is taken as a system table. The value "ann:oxa_table" becomes
             // the user ANN and the table SYS.OXA_TABLE, both in upper case, so whatever compares
             // them has to use upper case too.
             if (table.find('.') == std::string::npos)
                 table = "SYS." + table;
             o.deny_read.push_back({user, table});
             return true;
         }},
        {"fixture", "FILE",
         "run the statements of FILE (';' ends each) as SYS at start-up, for example "
         "tests/fixtures/console/catalogue.sql",
         [](Options &o, const std::string &v) {
             // Only the path is kept here; whether the file can be read does not show while the
             // options are parsed.
             o.fixture = v;
             return !v.empty();
         }},
        {"no-numtype-305", nullptr,
         "leave the text of type 305 (VARBINARY) out of SYS.OXA_NUMTYPE_TEXT, as older "
         "servers do",
         [](Options &o, const std::string &) {
             o.no_numtype_305 = true;
             return true;
         }},
        {"patch-level", "TEXT", "PATCH_LEVEL of SYS.OXA_System, a text such as 'l' or 's121026' (default empty)",
         [](Options &o, const std::string &v) {
             o.patch_level = v;
             return true;
         }},
        {"hide-system-column", "TABLE.COLUMN",
         "leave the column out of the system table SYS.TABLE, as an older server would (repeatable)",
         [](Options &o, const std::string &v) {
             std::string n = v.rfind("SYS.", 0) == 0 || v.rfind("sys.", 0) == 0 ? v.substr(4) : v;
             for (char &c : n)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             // Searched after an optional SYS. is cut, so "SYS.T.C" is left as "T.C" and the dot
             // found is the one between table and column. Both sides must have text: "T", ".C" and
             // "T." are refused.
             size_t dot = n.find('.');
             o.hidden_columns.push_back(n);
             return dot != std::string::npos && dot > 0 && dot + 1 < n.size();
         }},
        {"no-delete-all", nullptr, "refuse DELETE FROM t ALL as a syntax error, as an older server would",
         [](Options &o, const std::string &) {
             o.no_delete_all = true;
             return true;
         }},
        {"first-session-id", "N", "session number given to the first connection (default 1)",
         [](Options &o, const std::string &v) { return int_setter(&Options::first_session_id, v, o); }},
        {"no-tls", nullptr, "refuse StartSsl by closing the connection",
         [](Options &o, const std::string &) {
             o.tls = false;
             return true;
         }},
        {"tls-fault", "MODE",
         "break StartSsl: 'wrong-answer' (reply other than [5]) or 'handshake' (fail the TLS handshake)",
         [](Options &o, const std::string &v) {
             o.tls_fault = v;
             // The mode is compared exactly, so a misspelt one ends the start and does not quietly
             // run without the fault.
             return v == "wrong-answer" || v == "handshake";
         }},
        {"redirect", "HOST:PORT", "answer logins with a redirect to the IPv4 address HOST and PORT",
         [](Options &o, const std::string &v) { return parse_host_port(v, &o.redirect_host, &o.redirect_port); }},
        {"redirect-unforced", nullptr, "redirect only logins whose force-connect flag is 0",
         [](Options &o, const std::string &) {
             o.redirect_unforced = true;
             return true;
         }},
        {"refuse-unforced", nullptr, "refuse logins whose force-connect flag is 0",
         [](Options &o, const std::string &) {
             o.refuse_unforced = true;
             return true;
         }},
        {"log-statements", "FILE", "append every statement text received, one per line with the session number",
         [](Options &o, const std::string &v) {
             o.log_statements = v;
             return !v.empty();
         }},
        {"hex-log", "FILE", "append every request and reply in hexadecimal",
         [](Options &o, const std::string &v) {
             o.hex_log = v;
             return !v.empty();
         }},
        {"capture-dir", "DIR", "write the raw parameter elements of each execution into DIR",
         [](Options &o, const std::string &v) {
             o.capture_dir = v;
             return !v.empty();
         }},
        {"fail-begin-once", nullptr, "refuse the first BeginTransaction of each session",
         [](Options &o, const std::string &) {
             o.fail_begin_once = true;
             return true;
         }},
        {"fail-commit", "CODE", "answer the first Commit of each session with the non-zero code CODE",
         [](Options &o, const std::string &v) {
             // The flag is separate from the code, so the code field alone does not say whether a
             // commit is to fail.
             o.fail_commit_once = true;
             return int_setter(&Options::fail_commit_code, v, o);
         }},
        {"drop-mid-reply", "N", "close the connection half way through the N-th reply of each session",
         [](Options &o, const std::string &v) { return int_setter(&Options::drop_after_replies, v, o); }},
        {"unknown-type-tag", nullptr, "describe result columns with a type tag the clients do not know",
         [](Options &o, const std::string &) {
             o.unknown_type_tag = true;
             return true;
         }},
        {"strict-handles", nullptr, "refuse DefineDBL on a command handle that is still defined",
         [](Options &o, const std::string &) {
             o.strict_handles = true;
             return true;
         }},
        {"sec-class-collisions", "N",
         "the next N creates of security classes fail with CI4118, as if another "
         "session had taken the id",
         [](Options &o, const std::string &v) {
             // The number is stored first and then tested, so the test reads the field. Zero is
             // accepted and means that no create fails.
             return int_setter(&Options::sec_class_collisions, v, o) && o.sec_class_collisions >= 0;
         }},
        {"bulk-sink", nullptr, "IMPORT reads, checks and counts its data but stores no row (for benchmarks)",
         [](Options &o, const std::string &) {
             o.bulk_sink = true;
             return true;
         }},
        {"fail-import", "N", "the N-th IMPORT execution of the server fails (NB0010)",
         [](Options &o, const std::string &v) { return int_setter(&Options::fail_import, v, o) && o.fail_import > 0; }},
        {"lock-conflicts", "N", "the next N LOCK TABLE or ALTER TABLE statements answer DA0005",
         [](Options &o, const std::string &v) {
             return int_setter(&Options::lock_conflicts, v, o) && o.lock_conflicts >= 0;
         }},
        {"export-row-bytes", "N", "EXPORT FROM closes its record blocks above N bytes instead of 327680",
         [](Options &o, const std::string &v) {
             // Unlike the counters that may be 0, this limit has to be at least 1.
             return int_setter(&Options::export_row_bytes, v, o) && o.export_row_bytes > 0;
         }},
        {"bulk-delay", "MS", "each IMPORT data execution and each EXPORT block waits MS ms, or until a cancel",
         [](Options &o, const std::string &v) {
             return int_setter(&Options::bulk_delay_ms, v, o) && o.bulk_delay_ms >= 0;
         }},
        {"export-create-text", nullptr, "EXPORT headers carry the create text (field 1)",
         [](Options &o, const std::string &) {
             o.export_create_text = true;
             return true;
         }},
        {"table-image", "TABLE:KIND",
         "OXA_BASE.DISC_FRAG of TABLE is KIND (0 full image, 1 none, other partial; repeatable)",
         [](Options &o, const std::string &v) {
             // The last colon separates the kind, which may be any integer, since values other
             // than 0 and 1 stand for a partial image.
             size_t colon = v.rfind(':');
             int kind = 0;
             if (colon == std::string::npos || colon == 0 || !parse_int(v.substr(colon + 1), &kind))
                 return false;
             std::string t = v.substr(0, colon);
             for (char &c : t)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             // Entries are appended without looking for an earlier one of the same table.
             o.table_images.push_back({t, kind});
             return true;
         }},
        {"fragment-size", "N", "an external script's text is kept in pieces of N characters (default 1000)",
         [](Options &o, const std::string &v) {
             // At least 1, because a text cannot be cut into pieces of no characters. The size
             // counts characters, not octets.
             return int_setter(&Options::fragment_size, v, o) && o.fragment_size > 0;
         }},
        {"help", nullptr, "show this text", nullptr},
    };
    return table;
}

// Applies one option and returns 0, or -1 on an error. When a value is missing it sets
// *needs_value, prints nothing and changes nothing, so that the caller can try again with a value
// or report it in its own words. The other failures have printed their message by the time this
// returns. The value is read only when has_value is true.
int apply(const std::string &name, const std::string *value, bool has_value, Options *opt, int depth, bool *needs_value)
{
    *needs_value = false;
    for (const OptionDef &d : option_table()) {
        if (name != d.name)
            continue;
        // Handled apart from the setters because reading a file needs the nesting depth, which a
        // setter does not receive. The lines of the file are applied at this point, so options
        // after it can override them.
        if (name == "config") {
            if (!has_value) {
                *needs_value = true;
                return -1;
            }
            return load_config(*value, opt, depth + 1);
        }
        if (d.arg && !has_value) {
            *needs_value = true;
            return -1;
        }
        // An empty value is let through for a flag: "--no-tls=" works like "--no-tls", while
        // "--no-tls=1" is an error.
        if (!d.arg && has_value && value && !value->empty()) {
            std::fprintf(stderr, "qvtestserver: option '%s' takes no value\n", d.name);
            return -1;
        }
        if (!d.set(*opt, has_value ? *value : std::string())) {
            std::fprintf(stderr, "qvtestserver: bad value '%s' for option '%s'\n", has_value ? value->c_str() : "",
                         d.name);
            return -1;
        }
        return 0;
    }
    // needs_value stays false here, so options_parse does not take the next argument as a value
    // for a name it does not know.
    std::fprintf(stderr, "qvtestserver: unknown option '%s' (see --help)\n", name.c_str());
    return -1;
}

// Applies a file line by line and stops at the first bad one; the lines before it have taken
// effect by then. Returns 0 or -1, like apply.
int load_config(const std::string &path, Options *opt, int depth)
{
    // The command line is depth 0 and a file it names is depth 1, so eight files may nest and the
    // ninth is refused. This also ends the recursion when a file names itself.
    if (depth > 8) {
        std::fprintf(stderr, "qvtestserver: configuration files nest too deeply at '%s'\n", path.c_str());
        return -1;
    }
    // A relative path is resolved against the working directory of the process, also when another
    // configuration file names it.
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "qvtestserver: cannot read configuration file '%s'\n", path.c_str());
        return -1;
    }
    std::string line;
    int lineno = 0;
    while (std::getline(in, line)) {
        ++lineno;
        // The carriage return counts as blank, so files with CRLF line ends work. A # starts a
        // comment only as the first character after the blanks: in "db x # y" the value is "x #
        // y".
        size_t b = line.find_first_not_of(" \t\r");
        if (b == std::string::npos || line[b] == '#')
            continue;
        size_t e = line.find_last_not_of(" \t\r");
        line = line.substr(b, e - b + 1);
        // A blank, a tab or an equals sign ends the name, so "user ann:x", "user=ann:x" and "user
        // = ann:x" mean the same. If there is none, sp is npos and substr takes the whole line as
        // the name.
        size_t sp = line.find_first_of(" \t=");
        std::string name = line.substr(0, sp);
        // The name may be written with its dashes, as on the command line.
        if (name.rfind("--", 0) == 0)
            name = name.substr(2);
        std::string value;
        bool has = false;
        if (sp != std::string::npos) {
            // Skips the whole run of separators, so a value in a file cannot begin with an equals
            // sign. Nor can it be empty: "patch-level=" counts as having no value and is an error
            // here, while "--patch-level=" on the command line sets an empty text.
            size_t v = line.find_first_not_of(" \t=", sp);
            if (v != std::string::npos) {
                value = line.substr(v);
                has = true;
            }
        }
        bool needs = false;
        // There is no second try as in options_parse: a value has to stand on the same line as its
        // name.
        if (apply(name, &value, has, opt, depth, &needs) != 0) {
            if (needs)
                std::fprintf(stderr, "qvtestserver: option '%s' needs a value\n", name.c_str());
            // With nested files this is printed once per level, from the innermost file outwards,
            // so the messages show the way to the bad line.
            std::fprintf(stderr, "qvtestserver: in %s line %d\n", path.c_str(), lineno);
            return -1;
        }
    }
    return 0;
}

} // namespace

std::string options_help()
{
    std::ostringstream s;
    s << "Usage: qvtestserver [options]\n"
         "A stand-in QV7 server for tests: speaks the wire protocol, keeps its data in SQLite.\n"
         "Prints 'listening on HOST:PORT' for each address, then serves until SIGTERM or SIGINT.\n\n"
         "Options:\n";
    // Reads the same table as apply, so a new row appears in the help without a change here.
    for (const OptionDef &d : option_table()) {
        std::string head = std::string("  --") + d.name + (d.arg ? std::string(" ") + d.arg : "");
        s << head;
        // The help texts start in column 30. "  --db FILE" has 11 characters and gets 19 blanks; "
        // --hide-system-column TABLE.COLUMN" has 35, so its text moves to the next line. A head of
        // exactly 30 moves too, as no blank would be left between the two.
        if (head.size() < 30)
            s << std::string(30 - head.size(), ' ');
        else
            s << "\n" << std::string(30, ' ');
        s << d.help << "\n";
    }
    return s.str();
}

// Returns 0 when the options are complete, 1 when the help was printed and the caller should stop,
// and -1 after an error. After 1 or -1 the Options are only partly filled, because the closing
// steps below were not reached.
int options_parse(int argc, char **argv, Options *opt)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Values given as separate arguments are consumed further down, so a word without dashes
        // that arrives here belongs to no option.
        if (a.rfind("--", 0) != 0) {
            std::fprintf(stderr, "qvtestserver: unexpected argument '%s' (see --help)\n", a.c_str());
            return -1;
        }
        std::string name = a.substr(2), value;
        bool has = false;
        // Split at the first equals sign, so "--db=a=b" gives the value "a=b".
        size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            has = true;
        }
        // Answered as soon as it is met: options after it are not looked at, but a mistake before
        // it is still reported first.
        if (name == "help") {
            std::fputs(options_help().c_str(), stdout);
            return 1;
        }
        bool needs = false;
        // The first try uses only what the argument itself holds. If apply asks for a value, the
        // next argument is taken whatever it looks like, so "--db --help" names a file "--help".
        int r = apply(name, &value, has, opt, 0, &needs);
        if (r != 0 && needs && i + 1 < argc) {
            value = argv[++i];
            r = apply(name, &value, true, opt, 0, &needs);
        }
        if (r != 0) {
            // Still set only when no argument followed, because the second call to apply clears
            // it. In the other cases a message is out already.
            if (needs)
                std::fprintf(stderr, "qvtestserver: option '--%s' needs a value\n", name.c_str());
            return -1;
        }
    }
    // Done after the loop, so that an address given by the user replaces the default and is not
    // added to it.
    if (opt->listen.empty())
        opt->listen.push_back({"127.0.0.1", 6550});
    // The user sys exists whether or not an option named it. The reference is used up before the
    // entries are swapped below, after which it could refer to another user.
    UserEntry &sys = user_named(*opt, "sys");
    sys.password = opt->sys_password;
    sys.has_password = true;
    // sys keeps user id 1 whatever order the options came in.
    for (size_t i = 0; i < opt->users.size(); ++i)
        if (opt->users[i].name == "sys" && i != 0)
            std::swap(opt->users[0], opt->users[i]);
    // Ids follow the positions after the swap, starting at 1. For ann, bob, sys the swap gives
    // sys, bob, ann with the ids 1, 2 and 3, so the user that stood first takes the old place of
    // sys and the others keep theirs.
    int id = 1;
    for (UserEntry &u : opt->users)
        u.id = id++;
    return 0;
}

} // namespace qvts
