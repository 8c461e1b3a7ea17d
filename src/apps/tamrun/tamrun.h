// tamrun: the stand-alone runner of Tam scripts. The interpreter (main.cpp)
// and the runner of SQL script files share what is declared here.
#pragma once

#include <string>

#include "libs/lua/qvhostapi.h"

// The connection options of the command line, read whenever a connection
// string is built. Filled once by the option scan.
struct TamConnectionOptions {
    bool hasSystem = false;
    bool hasUser = false;
    bool hasPassword = false;
    std::string system;
    std::string user;
    std::string password;

    bool any() const { return hasSystem || hasUser || hasPassword; }
};

extern TamConnectionOptions tamConnectionOptions;

// Builds the connection string from the options: "{...}" given to -s is the
// whole string; otherwise all three options make DSN, UID and PWD, each
// value written so that it stays one value (ConnectionString). When no
// string can be built the reason goes to standard error and the answer is
// false.
bool build_connection_string(const TamConnectionOptions &options, std::u16string &connectionString);

// Builds the connection string from tamConnectionOptions and, when one
// results, connects the session with it. False when the connection could
// not be made: *failure then says why, with the server's or the Driver
// Manager's SQLSTATE and message (never the connection string).
bool connect_from_options(QvSession *session, std::string *failure);

// "%d:%02d.%ld" below an hour, "%ld:%02d:%02d.%ld" from an hour on, empty
// when both parts are 0 or less.
std::string print_elapsed(int seconds, int microseconds);

// Resolves a script name against the folder of base (the text up to its last
// "/"; backslashes count as "/"). A name that begins with "/" or has a drive
// letter is taken as it is. "." and ".." segments of the name are resolved;
// ".." that cannot climb further stays in a relative path.
std::string resolve_script_path(const std::string &base, const std::string &name);

// The whole file as wide text (UTF-8, a CR before an LF dropped); false when
// it cannot be opened.
bool read_text_file_wide(const std::string &path, std::u16string &text);

// The text of a connect statement with its password shown as "********".
std::u16string mask_connect_password(const std::u16string &text);

// Reads one line of standard input, however long, without its line end (a
// CR before the LF included); false at the end of input with nothing read.
bool read_input_line(std::string &line);

// Writes everything buffered on standard output and standard error.
void flush_standard_streams();

// The shell handler of script engines: runs the command with /bin/sh -c.
int run_shell_command(void *userData, QvScript *script, QvStatement *statement, const std::u16string &command);

struct lua_State;

// Runs an SQL script file (a name relative to the current folder) statement
// by statement. Answers a Lua status: 0 when every statement ran, 2 with an
// error message pushed on the state. When the script ends the process with
// a status of its own (a whenever rule that leaves the script), *exitCode
// gets it and the answer is 0; otherwise *exitCode is left alone.
int run_sql_script_file(lua_State *state, const std::string &name, int *exitCode);
