// The script engine's host API: the only header that the console, macros
// and tamrun include to reach the engine. Hosts see these interfaces and the
// factory functions, never an implementation class.
//
// Text crosses this boundary as UTF-16 (std::u16string, the same units as
// SQLWCHAR); keyword tests take lower-case narrow words. The interfaces are
// plain C++ without Qt, so that tamrun needs no display; the console
// converts at its edge.
//
// Ownership: an engine belongs to whoever created it; statements and tokens
// belong to the engine that parsed them; results and sessions belong to the
// host that created them, and an engine only refers to them. Errors added to
// results belong to those results.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The Lua types stay opaque here: hosts never need the Lua headers.
struct lua_State;
struct lua_Debug;

class QvScript;
class QvStatement;
class QvToken;
class QvResults;
class QvSession;
class QvError;
class QvTimeInterval;

// Token kinds: the kind of a token and the first argument of handleToken.
enum QvTokenKind {
    TT_UNKNOWN = 0,
    TT_SQL_KEYWORD = 1,
    TT_KEYWORD = 2,
    TT_TEXT = 3,
    TT_NUMERIC = 4,
    TT_WHITESPACE = 5,
    TT_END_OF_LINE = 6,
    TT_END_OF_FILE = 7,
    TT_QUOTED = 8,
    TT_DQUOTED = 9,
    TT_SUPERSTRING = 10,
    TT_COMMENT = 11,
    TT_SYMBOL = 12,
    TT_SYMBOL_SEMICOLON = 13
};

// Results kinds: createQvResults takes 0 or 5; a statement's results become
// 1 once a result set is described and 2 for a statement without one.
enum QvResultsKind {
    QV_RESULTS_STATEMENT = 0,
    QV_RESULTS_ROWS = 1,
    QV_RESULTS_NO_ROWS = 2,
    QV_RESULTS_LUA_RUN = 5
};

// Results status values.
enum QvResultsStatus {
    QV_STATUS_NOT_STARTED = 0,
    QV_STATUS_RUNNING = 1,
    QV_STATUS_COMPLETE = 2,
    QV_STATUS_FAILED = 3
};

// Error kinds: an unexpected ODBC return code of the session, an engine
// error (a Lua run failure or an engine message), a command's syntax text.
// Errors made from the server's diagnostic records carry the ODBC kind.
enum QvErrorKind {
    QV_ERROR_ODBC = 1,
    QV_ERROR_ENGINE = 2,
    QV_ERROR_SYNTAX = 3
};

// setRowLimit's which: the fetch limit or the store limit.
enum QvRowLimit {
    QV_FETCH_LIMIT = 0,
    QV_STORE_LIMIT = 1
};

// Event codes of the line callback of Lua-based runs.
enum QvLineEvent {
    QV_LINE_IN_RUN = 0,
    QV_LINE_NO_RUN = 1,
    QV_LINE_LOAD_FAILED = 2,
    QV_LINE_RUN_ENDED = 3
};

// Callbacks a host registers on an engine. Each registration stores one
// function and one opaque host pointer, passed back unchanged as the first
// argument; registering again replaces both; a null function switches the
// request off. The results of the int callbacks are not used.
typedef int (*QvIncludeCallback)(void *userData, QvScript *script, QvStatement *statement,
                                 const std::u16string &fileName);
// The value type is the word as the script wrote it ("number" or "char",
// in any case).
typedef int (*QvPromptCallback)(void *userData, QvScript *script, QvStatement *statement,
                                const std::u16string &prompt, const std::u16string &variable,
                                const std::u16string &valueType);
// The statement may be null (the Lua function shell).
typedef int (*QvShellCallback)(void *userData, QvScript *script, QvStatement *statement,
                               const std::u16string &command);
// event is a QvLineEvent; statement and debug may be null, line is -1 when
// there is none; text is the running chunk's source name for a line event,
// the error message of a load failure in runScript, otherwise null.
typedef void (*QvLineCallback)(void *userData, QvScript *script, int event, QvStatement *statement,
                               lua_Debug *debug, int line, const char *text);
// created is true just after the state was made, false before it is closed
// or the engine is destroyed.
typedef void (*QvLuaStateCallback)(QvScript *script, lua_State *state, bool created);

// Receives the tokens of one text in text order, gaps included. Handlers are
// never deleted through this interface, so it has no virtual destructor.
class QvTokenHandler {
public:
    // start and length in characters of the text given to tokenize, line
    // counted from 1; column 0 for the tokens of a Lua-based script.
    virtual void handleToken(int kind, int start, int length, int line, int column) = 0;

protected:
    ~QvTokenHandler() = default;
};

class QvTimeInterval {
public:
    virtual ~QvTimeInterval() {}
    virtual int seconds() const = 0;
    virtual int microseconds() const = 0;
};

class QvError {
public:
    virtual ~QvError() {}
    virtual int kind() const = 0;
    virtual std::u16string message() const = 0;
    virtual std::u16string sqlState() const = 0;
    virtual int nativeError() const = 0;
};

// The outcome of one statement or of one Lua-based run.
class QvResults {
public:
    virtual ~QvResults() {}
    virtual int kind() const = 0;
    virtual int status() const = 0;
    virtual int returnCode() const = 0;
    virtual int64_t rowsAffected() const = 0;
    virtual int64_t reservedPointer() const { return 0; }
    virtual int64_t rowCount() const = 0;
    virtual bool rowLimitHit() const = 0;
    // Row and column counted from 0; empty text for a missing cell.
    virtual std::u16string value(int64_t row, int column) const = 0;
    // Total time; while a statement runs it measures up to the call.
    virtual QvTimeInterval *elapsed() = 0;
    virtual QvTimeInterval *executeTime() = 0;
    virtual QvTimeInterval *firstRowTime() = 0;
    virtual QvTimeInterval *allRowsTime() = 0;
    virtual int outputLevel() const = 0;
    virtual int reservedZeroC() const { return 0; }
    virtual int reservedOne() const { return 1; }
    virtual std::u16string reservedTextB() const { return std::u16string(); }
    virtual int columnCount() const = 0;
    // Column counted from 0; field 0 label, 1 type name, 2 display size,
    // 3 scale, 4 precision (numbers as decimal text).
    virtual std::u16string columnInfo(int column, int field) const = 0;
    // A copy of the list; the results keep ownership of the errors.
    virtual std::vector<QvError *> errors() const = 0;
    virtual std::vector<void *> reservedListB() const { return {}; }
    virtual std::vector<void *> reservedListC() const { return {}; }
};

// One ODBC connection. Errors returned by connect and disconnect belong to
// the caller.
class QvSession {
public:
    virtual ~QvSession() {}
    // Null on success. Empty text reconnects with the stored string.
    virtual QvError *connect(const std::u16string &connectionString) = 0;
    virtual QvError *disconnect(QvResults *results = nullptr) = 0;
    virtual std::u16string connectionString() = 0;
    virtual bool isConnected() = 0;
};

// One token kept by a statement. Its text is taken from the script text by
// start and length.
class QvToken {
public:
    virtual ~QvToken() {}
    virtual int kind() const = 0;
    virtual int start() const = 0;
    virtual int length() const = 0;
    virtual int line() const = 0;
    virtual int column() const = 0;
    virtual std::u16string text() const = 0;
};

// One statement of a parsed script.
class QvStatement {
public:
    virtual ~QvStatement() {}
    virtual std::vector<QvToken *> tokens() const = 0;
    // 0 after parsing, 3 once run as a script command, 1 once run as SQL.
    virtual int type() const = 0;
    virtual int start() const = 0;
    virtual int length() const = 0;
    virtual int reservedZeroA() const { return 0; }
    virtual int reservedZeroB() const { return 0; }
    virtual std::u16string reservedText() const { return std::u16string(); }
    virtual QvToken *firstToken() const = 0;
    // Empty until the statement has been prepared.
    virtual std::u16string text() const = 0;
    virtual int number() const = 0;
};

// The engine. A classic script is one that is not Lua-based; a Lua-based
// script is a Tam script or plain Lua.
class QvScript {
public:
    virtual ~QvScript() {}
    virtual QvScript *subScript(int start, int end, bool luaBased, bool plainLua) = 0;
    virtual void setLuaStateCallback(QvLuaStateCallback callback) = 0;
    virtual void setIncludeCallback(void *userData, QvIncludeCallback callback) = 0;
    virtual void setPromptCallback(void *userData, QvPromptCallback callback) = 0;
    virtual void setShellCallback(void *userData, QvShellCallback callback) = 0;
    virtual void setLineCallback(void *userData, QvLineCallback callback) = 0;
    virtual void setSession(QvSession *session) = 0;
    virtual QvSession *session() = 0;
    virtual bool parse(const std::u16string &text, int *errorPosition, bool luaBased, bool plainLua) = 0;
    virtual bool reservedTrueA(int, int) { return true; }
    virtual bool reservedTrueB(int, int) { return true; }
    virtual std::vector<QvStatement *> statements() = 0;
    virtual std::vector<void *> reservedList() { return {}; }
    virtual bool reset(bool full) = 0;
    // which QV_FETCH_LIMIT: n of 0 or less means 100000; QV_STORE_LIMIT:
    // -1 stores all rows.
    virtual void setRowLimit(int64_t n, int which) = 0;
    virtual QvStatement *moveToLine(int line) = 0;
    virtual QvStatement *nextStatement() = 0;
    virtual bool setCurrentStatement(QvStatement *statement) = 0;
    virtual int nextStatementLine() = 0;
    // 1 asks the host to abandon the rest of the script.
    virtual int execute(QvResults *results) = 0;
    virtual void attachResults(QvResults *results, int line) = 0;
    virtual int runScript(QvResults *results) = 0;
    virtual void requestAbort() = 0;
    virtual lua_State *luaState() = 0;
    virtual void setUserData(void *userData) = 0;
    virtual void *userData() = 0;
    virtual int reservedZero(int, int) { return 0; }
    // May be called from another thread while a statement runs.
    virtual void abortStatement() = 0;
    virtual int cancelStatement() = 0;
    // Takes views so that a highlighter can hand over a block's buffer
    // without a copy; state and inBlockComment carry an open quoted text,
    // superstring or comment from one piece to the next.
    virtual int tokenize(QvTokenHandler *handler, std::u16string_view text, int *state, bool *inBlockComment,
                         std::u16string_view superstringMarker) = 0;
    virtual std::map<std::u16string, std::u16string> variables(lua_Debug *debug) = 0;
    virtual std::u16string getVariable(const std::u16string &name) = 0;
    virtual void setVariable(const std::u16string &name, const std::u16string &value) = 0;
    virtual void setBlankLineTerminator(int n) = 0;
    virtual bool isSqlKeyword(const std::string &word) = 0;
    virtual bool isScriptCommand(const std::string &word) = 0;
    virtual bool isScriptKeyword(const std::string &word) = 0;
};

// The only way to create or delete engine objects from outside the engine.
// An engine is deleted by its creator through its virtual destructor.
// With null the engine makes and owns its own Lua state; a given state
// stays its owner's and is never closed by the engine.
QvScript *createQvScript(lua_State *state);
// Null is ignored.
void deleteQvScript(QvScript *script);
QvResults *createQvResults(int kind);
void deleteQvResults(QvResults *results);
QvSession *createQvSession();
void deleteQvSession(QvSession *session);

// The engine's functions behind the Lua functions sql() and shell(), for a
// host that makes its own Lua state and hands them to lua_sethostcallbacks
// itself (engines set them on the states they make). They run the text on
// the engine whose results were attached last on this thread
// (QvScript::attachResults), into those results.
void qvSqlHostFunction(lua_State *state, const char *text);
void qvShellHostFunction(lua_State *state, const char *text);

// Makes script and results the run that sql() and shell() use on this
// thread for the scope's life, and then puts back the run that was there:
// for a host that runs a chunk of its own on a thread where another
// script's run may be attached. Unlike QvScript::attachResults it leaves
// the status of the results it replaces alone. A replaced engine that is
// deleted meanwhile is not put back.
class QvRunScope {
public:
    QvRunScope(QvScript *script, QvResults *results);
    ~QvRunScope();
    QvRunScope(const QvRunScope &) = delete;
    QvRunScope &operator=(const QvRunScope &) = delete;

private:
    friend class ImplQvScript;
    void *engine_;
    void *savedEngine_;
    QvResults *savedResults_;
};
