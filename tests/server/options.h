// Settings of the test server: listen addresses, users, server attributes,
// observability files and the fault switches that reach client paths.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qvts {

struct UserEntry {
    std::string name;
    std::string password;
    bool has_password = false;
    bool allow_blank = false;
    std::vector<std::string> public_keys; // OpenSSH "type base64 [comment]" lines
    std::string default_schema;           // upper case; empty: SYS
    int id = 0;
    int version = 0; // the server version this user's logins see; 0: the server's
};

struct ListenAddress {
    std::string host;
    int port = 0;
};

struct Options {
    std::vector<ListenAddress> listen;
    std::string db = ":memory:";
    std::string sys_password = "sys";
    std::vector<UserEntry> users;

    // Server attributes (SERVER ATTRIBUTES reply).
    bool send_version = true;
    int version = 70902;
    int leave_comments = 0;         // [4]
    int share_statements = 1;       // [6]; -1 = absent
    bool stmt_numbers = true;       // [7] present
    int nrb_version = 5;            // [8]
    int unicode = 1;                // [9]
    int max_identifier = 128;       // [10]
    bool unknown_attribute = false; // send [11] (out of order for the client)
    int binary = 1;                 // [12]
    int csv_conversion = 1;         // [13]
    int max_row_size = 1048576;     // [14]: room for EXPORT's blocks
    int first_session_id = 1;
    bool system_table = true; // SYS.OXA_System answers the version query
    // Dictionary: an older server without the ODBC catalog views, or without
    // some named system tables; the patch level SYS.OXA_System reports.
    bool catalog_views = true;
    std::vector<std::string> hidden_tables;  // upper case, without "SYS."
    bool no_numtype_305 = false;             // OXA_NUMTYPE_TEXT without VARBINARY, as older servers
    std::vector<std::string> hidden_columns; // "TABLE.COLUMN", upper case, without "SYS."
    // --deny-read USER:TABLE: (user, "SCHEMA.TABLE"), upper case.
    std::vector<std::pair<std::string, std::string>> deny_read;
    std::string fixture;     // SQL run as SYS at start-up
    std::string patch_level; // text, for example "l", "m" or "s121026"; empty by default

    // TLS
    bool tls = true;       // StartSsl accepted
    std::string tls_fault; // "", "no-answer", "wrong-answer", "handshake"

    // Login
    std::string redirect_host;
    int redirect_port = 0;
    bool redirect_unforced = false;
    bool refuse_unforced = false;

    // Observability
    std::string log_statements;
    std::string hex_log;
    std::string capture_dir;

    // Faults
    bool fail_begin_once = false;
    int fail_commit_code = 0;
    bool fail_commit_once = false;
    int drop_after_replies = -1; // drop the connection in the middle of reply N (1-based, counted per session)
    bool unknown_type_tag = false;
    bool strict_handles = false;
    int sec_class_collisions = 0; // the next N CREATE SEC_CLASS answer CI4118

    // Bulk transfer
    bool bulk_sink = false;          // IMPORT parses, checks and counts, stores nothing
    int fail_import = 0;             // the N-th IMPORT execution fails
    int lock_conflicts = 0;          // the next N LOCK TABLE or ALTER TABLE answer DA0005
    int export_row_bytes = 0;        // EXPORT FROM closes its blocks above N bytes (default 327680)
    bool export_create_text = false; // EXPORT headers carry the create text
    bool no_delete_all = false;      // DELETE FROM t ALL is refused, as an older server refuses it
    int bulk_delay_ms = 0;           // each IMPORT execution and EXPORT block waits this long, or until a cancel
    std::vector<std::pair<std::string, int>> table_images; // OXA_BASE.DISC_FRAG by table (upper case)

    // External scripts' texts: characters beside the script, and per piece in SYS.OXA_SQL_FRAGMENTS.
    int fragment_size = 1000;
};

// Parses the command line (and --config files). Returns 0 to run, 1 when
// --help was printed, -1 after printing an error to standard error.
int options_parse(int argc, char **argv, Options *opt);
std::string options_help();

} // namespace qvts
