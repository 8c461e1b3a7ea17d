// tamrun [options] [script [args]]: runs Tam scripts and plain Lua outside
// the console, interactively or from files, with an optional connection
// for their SQL statements; a script whose name ends in ".sql" is run
// statement by statement instead.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <unistd.h>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

#include "apps/tamrun/tamrun.h"
#include "libs/clientutil/connsecret.h"
#include "libs/clientutil/logsink.h"

namespace {

// Prefix of error messages: the program name, none in the interactive loop.
const char *messagePrefix = "lua";

QvScript *mainScript = nullptr;
QvSession *mainSession = nullptr;
QvResults *currentResults = nullptr;

// The state that an interrupt stops.
lua_State *runningState = nullptr;

// A status that an SQL script asked to end the process with, or -1.
int requestedExit = -1;

struct RunFlags {
    bool interactive = false;
    bool version = false;
    bool executed = false;
    bool noEnvironment = false;
};

void printMessage(const char *prefix, const char *message)
{
    std::cout.flush();
    log_report(nullptr, prefix, 0, "%s", message);
}

void printBanner()
{
    char version[32];
    std::snprintf(version, sizeof version, "%i.%02i.%02i%s%s", 7, 9, 2, "-", "s130116");
    std::cout << "tamrun - version: " << version << " (" << static_cast<int>(sizeof(void *) * 8) << " bit)";
    std::cout.flush();
    std::cout << '\n';
    std::cout << LUA_COPYRIGHT;
    std::cout.flush();
    std::cout << '\n';
    std::cout.flush();
}

void printUsage(const char *badOption)
{
    std::cout.flush();
    if (std::strchr("elsup", badOption[1]) && badOption[1] != '\0')
        log_printf(LOG_ERROR, "%s: '%s' needs argument\n", messagePrefix, badOption);
    else
        log_printf(LOG_ERROR, "%s: unrecognized option '%s'\n", messagePrefix, badOption);
    log_printf(LOG_ERROR,
               "usage: %s [options] [script [args]]\n"
               "Available options are:\n"
               "  -e stat  execute string 'stat'\n"
               "  -i       enter interactive mode after executing 'script'\n"
               "  -l name  require library 'name'\n"
               "  -v       show version information\n"
               "  -E       ignore environment variables\n"
               "  -s sys   system for SQL connection\n"
               "  -u user  user name for SQL connection\n"
               "  -p pwd   password for SQL connection\n"
               "  -s {str} connect using this string\n"
               "  --       stop handling options\n"
               "  -        stop handling options and execute stdin\n"
               "SQL statements stand as statements only in scripts named *.tam; elsewhere use sql('...')\n",
               messagePrefix);
}

// ---- Results of statements run from Lua

// Every statement that a script runs through sql() or shell() gets results
// of its own; results nobody has used yet are kept. Finalizers that run as
// the state closes find the engine gone and leave the results alone.
void renewResults()
{
    if (!mainScript || currentResults->status() == QV_STATUS_NOT_STARTED)
        return;
    QvResults *fresh = createQvResults(0);
    mainScript->attachResults(fresh, 1);
    deleteQvResults(currentResults);
    currentResults = fresh;
}

void sqlFunction(lua_State *state, const char *text)
{
    renewResults();
    qvSqlHostFunction(state, text);
}

void shellFunction(lua_State *state, const char *text)
{
    renewResults();
    qvShellHostFunction(state, text);
}

// ---- Protected calls and their reports

void interruptHook(lua_State *state, lua_Debug *)
{
    lua_sethook(state, nullptr, 0, 0);
    luaL_error(state, "interrupted!");
}

// Only a hook is set here: Lua raises the error itself at its next step.
void onInterrupt(int signalNumber)
{
    std::signal(signalNumber, SIG_DFL);
    lua_sethook(runningState, interruptHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1);
}

int messageHandler(lua_State *state)
{
    if (const char *message = lua_tostring(state, 1)) {
        luaL_traceback(state, state, message, 1);
        return 1;
    }
    if (lua_isnoneornil(state, 1))
        return 1;
    if (!luaL_callmeta(state, 1, "__tostring"))
        lua_pushliteral(state, "(no error message)");
    return 1;
}

int protectedCall(lua_State *state, int arguments, int results)
{
    int handler = lua_gettop(state) - arguments;
    lua_pushcfunction(state, messageHandler);
    lua_insert(state, handler);
    runningState = state;
    std::signal(SIGINT, onInterrupt);
    int status = lua_pcall(state, arguments, results, handler);
    std::signal(SIGINT, SIG_DFL);
    lua_remove(state, handler);
    return status;
}

int report(lua_State *state, int status)
{
    if (status != LUA_OK && !lua_isnil(state, -1)) {
        const char *message = lua_tostring(state, -1);
        printMessage(messagePrefix, message ? message : "(error object is not a string)");
        lua_pop(state, 1);
        lua_gc(state, LUA_GCCOLLECT, 0);
    }
    return status;
}

int runChunk(lua_State *state, int status)
{
    if (status == LUA_OK)
        status = protectedCall(state, 0, 0);
    return report(state, status);
}

int runFile(lua_State *state, const char *name)
{
    return runChunk(state, luaL_loadfile(state, name));
}

int runString(lua_State *state, const char *text, const char *chunkName)
{
    return runChunk(state, luaL_loadbuffer(state, text, std::strlen(text), chunkName));
}

// Connects the run's own session when the command line asks for it. A
// refusal is reported once, as the run's error, and ends the run: every
// statement would fail without saying why.
bool connectRun(lua_State *state)
{
    std::string failure;
    if (connect_from_options(mainSession, &failure))
        return true;
    lua_pushlstring(state, failure.data(), failure.size());
    report(state, LUA_ERRRUN);
    return false;
}

int requireLibrary(lua_State *state, const char *name)
{
    lua_getglobal(state, "require");
    lua_pushstring(state, name);
    int status = protectedCall(state, 1, 1);
    if (status == LUA_OK)
        lua_setglobal(state, name);
    return report(state, status);
}

// ---- The command line

// The script's index, 0 for none, or the negated index of a bad argument.
int scanOptions(char **argv, RunFlags &flags)
{
    for (int i = 1; argv[i]; ++i) {
        char *argument = argv[i];
        if (argument[0] != '-')
            return i;
        switch (argument[1]) {
        case '\0':
            return i; // standard input is the script
        case '-':
            if (argument[2] != '\0')
                return -i;
            return argv[i + 1] ? i + 1 : 0;
        case 'E':
            flags.noEnvironment = true;
            break;
        case 'i':
            if (argument[2] != '\0')
                return -i;
            flags.interactive = flags.version = true;
            break;
        case 'v':
            if (argument[2] != '\0')
                return -i;
            flags.version = true;
            break;
        case 'e':
        case 'l':
            if (argument[1] == 'e')
                flags.executed = true;
            if (argument[2] == '\0' && (!argv[i + 1] || argv[i + 1][0] == '-'))
                return -i;
            if (argument[2] == '\0')
                ++i;
            break;
        case 's':
        case 'u':
        case 'p': {
            char *value = argv[i + 1];
            if (!value)
                return -i;
            TamConnectionOptions &options = tamConnectionOptions;
            if (argument[1] == 's') {
                options.hasSystem = true;
                options.system = value;
                // A whole connection string keeps its password out of the
                // process list, as -p does.
                connstr_blank_braced_passwords(value);
            } else if (argument[1] == 'u') {
                options.hasUser = true;
                options.user = value;
            } else {
                options.hasPassword = true;
                options.password = value;
                // Keep the password out of the process list.
                std::memset(value, 0, std::strlen(value));
            }
            ++i;
            break;
        }
        default:
            return -i;
        }
    }
    return 0;
}

// Runs -e and -l in command-line order, before the argument at end.
bool runOptions(lua_State *state, char **argv, int end)
{
    for (int i = 1; i < end; ++i) {
        const char *argument = argv[i];
        if (argument[0] != '-')
            continue;
        switch (argument[1]) {
        case 'e': {
            const char *chunk = argument[2] != '\0' ? argument + 2 : argv[++i];
            if (!connectRun(state) || runString(state, chunk, "=(command line)") != LUA_OK)
                return false;
            break;
        }
        case 'l': {
            const char *name = argument[2] != '\0' ? argument + 2 : argv[++i];
            if (requireLibrary(state, name) != LUA_OK)
                return false;
            break;
        }
        case 's':
        case 'u':
        case 'p':
            ++i;
            break;
        default:
            break;
        }
    }
    return true;
}

bool isSqlScriptName(const char *name)
{
    size_t length = std::strlen(name);
    return length > 4 && strcasecmp(name + length - 4, ".sql") == 0;
}

// Pushes the script's arguments and makes the global table arg: the script
// at 0, what came before it at negative indices, its arguments from 1.
int pushScriptArguments(lua_State *state, char **argv, int script)
{
    int count = 0;
    while (argv[count])
        ++count;
    int arguments = count - (script + 1);
    luaL_checkstack(state, arguments + 3, "too many arguments to script");
    for (int i = script + 1; i < count; ++i)
        lua_pushstring(state, argv[i]);
    lua_createtable(state, arguments, script + 1);
    for (int i = 0; i < count; ++i) {
        lua_pushstring(state, argv[i]);
        lua_rawseti(state, -2, i - script);
    }
    lua_setglobal(state, "arg");
    return arguments;
}

int runScript(lua_State *state, char **argv, int script)
{
    const char *name = argv[script];
    if (std::strcmp(name, "-") == 0 && std::strcmp(argv[script - 1], "--") != 0)
        name = nullptr; // standard input
    int arguments = pushScriptArguments(state, argv, script);
    if (name && isSqlScriptName(name)) {
        lua_pop(state, arguments);
        int exitCode = -1;
        int status = run_sql_script_file(state, name, &exitCode);
        if (exitCode >= 0)
            requestedExit = exitCode;
        return report(state, status);
    }
    if (!connectRun(state)) {
        lua_pop(state, arguments);
        return LUA_ERRRUN;
    }
    int status = luaL_loadfile(state, name);
    lua_insert(state, -(arguments + 1));
    if (status == LUA_OK)
        status = protectedCall(state, arguments, LUA_MULTRET);
    else
        lua_pop(state, arguments);
    return report(state, status);
}

int runInitialisation(lua_State *state)
{
    const char *chunkName = "=LUA_INIT_5_2";
    const char *init = std::getenv(chunkName + 1);
    if (!init) {
        chunkName = "=LUA_INIT";
        init = std::getenv(chunkName + 1);
    }
    if (!init)
        return LUA_OK;
    if (init[0] == '@')
        return runFile(state, init + 1);
    return runString(state, init, chunkName);
}

// ---- The interactive loop

// Shows the prompt and reads one line without its line end; false at the
// end of input.
bool readLine(lua_State *state, bool first, std::string &line)
{
    lua_getglobal(state, first ? "_PROMPT" : "_PROMPT2");
    const char *prompt = lua_type(state, -1) == LUA_TSTRING ? lua_tostring(state, -1) : (first ? "> " : ">> ");
    std::cout << prompt;
    std::cout.flush();
    lua_pop(state, 1);

    return read_input_line(line);
}

// A syntax error at the end of the text: the statement goes on.
bool incomplete(lua_State *state, int status)
{
    if (status != LUA_ERRSYNTAX)
        return false;
    size_t length = 0;
    const char *message = lua_tolstring(state, -1, &length);
    const char mark[] = "<eof>";
    const size_t markLength = sizeof mark - 1;
    return length >= markLength && std::strcmp(message + length - markLength, mark) == 0;
}

// Compiles one statement, reading further lines while it is unfinished;
// -1 at the end of input.
int loadStatement(lua_State *state)
{
    std::string text;
    if (!readLine(state, true, text))
        return -1;
    if (!text.empty() && text[0] == '=')
        text = "return " + text.substr(1);
    for (;;) {
        int status = luaL_loadbuffer(state, text.data(), text.size(), "=stdin");
        if (!incomplete(state, status))
            return status;
        lua_pop(state, 1);
        std::string more;
        if (!readLine(state, false, more))
            return -1;
        text += '\n';
        text += more;
    }
}

void interactiveLoop(lua_State *state)
{
    const char *savedPrefix = messagePrefix;
    messagePrefix = nullptr;
    for (;;) {
        lua_settop(state, 0);
        int status = loadStatement(state);
        if (status == -1)
            break;
        if (status == LUA_OK)
            status = protectedCall(state, 0, LUA_MULTRET);
        report(state, status);
        if (status == LUA_OK && lua_gettop(state) > 0) {
            luaL_checkstack(state, LUA_MINSTACK, "too many results to print");
            lua_getglobal(state, "print");
            lua_insert(state, 1);
            if (lua_pcall(state, lua_gettop(state) - 1, 0, 0) != LUA_OK)
                printMessage(messagePrefix,
                             lua_pushfstring(state, "error calling 'print' (%s)", lua_tostring(state, -1)));
        }
    }
    lua_settop(state, 0);
    std::cout << '\n';
    std::cout.flush();
    messagePrefix = savedPrefix;
}

// Statements typed or piped in run on the connection the command line asked
// for, as a script's would.
bool connectForInput(lua_State *state)
{
    return !tamConnectionOptions.any() || mainSession->isConnected() || connectRun(state);
}

int protectedMain(lua_State *state)
{
    int argc = static_cast<int>(lua_tointeger(state, 1));
    char **argv = static_cast<char **>(lua_touserdata(state, 2));
    (void)argc;
    if (argv[0] && argv[0][0])
        messagePrefix = argv[0];

    RunFlags flags;
    int script = scanOptions(argv, flags);
    if (script < 0) {
        printUsage(argv[-script]);
        return 0;
    }
    if (flags.version)
        printBanner();
    if (flags.noEnvironment) {
        lua_pushboolean(state, 1);
        lua_setfield(state, LUA_REGISTRYINDEX, "LUA_NOENV");
    }
    luaL_checkversion(state);
    lua_gc(state, LUA_GCSTOP, 0);
    luaL_openlibs(state);
    lua_gc(state, LUA_GCRESTART, 0);
    if (!flags.noEnvironment && runInitialisation(state) != LUA_OK)
        return 0;
    int end = script > 0 ? script : 0;
    if (end == 0)
        while (argv[end])
            ++end;
    if (!runOptions(state, argv, end))
        return 0;
    if (script > 0 && runScript(state, argv, script) != LUA_OK)
        return 0;
    if (requestedExit >= 0)
        return 0;
    if (flags.interactive) {
        if (!connectForInput(state))
            return 0;
        interactiveLoop(state);
    } else if (script == 0 && !flags.executed && !flags.version) {
        if (!connectForInput(state))
            return 0;
        if (isatty(STDIN_FILENO)) {
            printBanner();
            interactiveLoop(state);
        } else if (runFile(state, nullptr) != LUA_OK) {
            return 0;
        }
    }
    lua_pushboolean(state, 1);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    lua_State *state = luaL_newstate();
    if (!state) {
        log_printf(LOG_ERROR, "%s: cannot create state: not enough memory\n", argv[0]);
        return 1;
    }
    mainScript = createQvScript(state);
    mainSession = createQvSession();
    currentResults = createQvResults(0);
    mainScript->setSession(mainSession);
    mainScript->attachResults(currentResults, 1);
    mainScript->parse(std::u16string(), nullptr, true, false);
    // Only a file named *.tam is read in SQL mode; -e chunks, standard input
    // and typed lines are plain Lua (sql() serves them).
    lua_settop(state, 0);
    lua_setsqlmode(state, 0);
    mainScript->setShellCallback(nullptr, run_shell_command);
    lua_setparsehook(state, nullptr, mainScript);
    lua_sethostcallbacks(state, sqlFunction, shellFunction);

    lua_pushcfunction(state, protectedMain);
    lua_pushinteger(state, argc);
    lua_pushlightuserdata(state, argv);
    int status = lua_pcall(state, 2, 1, 0);
    bool succeeded = status == LUA_OK && lua_toboolean(state, -1);
    if (status != LUA_OK) {
        const char *message = lua_type(state, -1) == LUA_TSTRING ? lua_tostring(state, -1) : nullptr;
        printMessage(messagePrefix, message ? message : "(error object is not a string)");
        lua_pop(state, 1);
    }
    // The engine reads its host state when it goes: it goes first.
    deleteQvScript(mainScript);
    mainScript = nullptr;
    lua_close(state);
    deleteQvResults(currentResults);
    deleteQvSession(mainSession);
    flush_standard_streams();
    if (requestedExit >= 0)
        return requestedExit;
    return succeeded ? 0 : 1;
}
