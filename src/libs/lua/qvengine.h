// The script engine: one object per script text. It splits a classic
// script into statements with its tokenizer, or compiles a Tam or plain Lua
// script and builds the statements from Lua's tokens; it keeps the script
// variables and owns its Lua state unless one was given to it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lua.h"

#include "libs/lua/qvhostapi.h"
#include "libs/lua/qvresults.h"
#include "libs/lua/qvsession.h"
#include "libs/lua/qvstatements.h"

struct LexState;

// What a whenever command asked for; the engine keeps one for SQL errors
// and one for operating-system errors for its whole life.
struct QvWhenever {
    enum Value {
        kCommit = -1,
        kRollback = -2,
        kSuccess = -5,
        kFailure = -6,
        kContinue = -7,
        kExit = -8,
    };
    bool active = false;
    int action = 0;      // kExit or kContinue
    int outcome = 0;     // kSuccess, kFailure, or an exit code
    int transaction = 0; // 0 none, kCommit or kRollback
};

// Registers the opener of the lanes module "lanes.core": every state that
// an engine makes opens the module with it, and require "lanes.core" uses
// the same opener. Until one is registered, states open no lanes module.
void setLanesOpener(lua_CFunction opener);

class ImplQvScript : public QvScript, public QvTokenHandler, public QvScriptFetchSettings {
public:
    // With a null state the engine makes and owns one at once.
    explicit ImplQvScript(lua_State *state);
    // A sub-engine over the parent's characters start to end (end excluded):
    // it shares the parent's session, limits and variables, makes a state of
    // its own and builds its statements.
    ImplQvScript(ImplQvScript *parent, int start, int end, bool luaBased, bool plainLua);
    ~ImplQvScript() override;
    ImplQvScript(const ImplQvScript &) = delete;
    ImplQvScript &operator=(const ImplQvScript &) = delete;

    // QvScript
    QvScript *subScript(int start, int end, bool luaBased, bool plainLua) override;
    void setLuaStateCallback(QvLuaStateCallback callback) override { luaStateCallback_ = callback; }
    void setIncludeCallback(void *userData, QvIncludeCallback callback) override;
    void setPromptCallback(void *userData, QvPromptCallback callback) override;
    void setShellCallback(void *userData, QvShellCallback callback) override;
    void setLineCallback(void *userData, QvLineCallback callback) override;
    void setSession(QvSession *session) override;
    QvSession *session() override { return session_; }
    bool parse(const std::u16string &text, int *errorPosition, bool luaBased, bool plainLua) override;
    std::vector<QvStatement *> statements() override { return {statements_.begin(), statements_.end()}; }
    bool reset(bool full) override;
    void setRowLimit(int64_t n, int which) override;
    QvStatement *moveToLine(int line) override;
    QvStatement *nextStatement() override;
    bool setCurrentStatement(QvStatement *statement) override;
    int nextStatementLine() override;
    int execute(QvResults *results) override;
    void attachResults(QvResults *results, int line) override;
    int runScript(QvResults *results) override;
    void requestAbort() override;
    lua_State *luaState() override { return luaState_; }
    void setUserData(void *userData) override { userData_ = userData; }
    void *userData() override { return userData_; }
    void abortStatement() override;
    int cancelStatement() override;
    int tokenize(QvTokenHandler *handler, std::u16string_view text, int *state, bool *inBlockComment,
                 std::u16string_view superstringMarker) override;
    std::map<std::u16string, std::u16string> variables(lua_Debug *frame) override;
    std::u16string getVariable(const std::u16string &name) override;
    void setVariable(const std::u16string &name, const std::u16string &value) override;
    void setBlankLineTerminator(int n) override { blankLineTerminator_ = n; }
    bool isSqlKeyword(const std::string &word) override;
    bool isScriptCommand(const std::string &word) override;
    bool isScriptKeyword(const std::string &word) override;

    // Makes, prepares and takes ownership of a new Lua state.
    virtual void newLuaState();
    // QvTokenHandler: statement splitting.
    void handleToken(int kind, int start, int length, int line, int column) override;

    // QvScriptFetchSettings: what the session reads while it fetches.
    int64_t fetchLimit() const override { return fetchLimit_; }
    int64_t storeLimit() const override { return storeLimit_; }
    bool isLuaBased() const override { return luaBased_; }

    // 0 the fetch limit, 1 the store limit, any other 100000.
    int64_t rowLimit(int which) const;
    // sysver and cliver from the session, empty without one.
    void setVersionVariables();
    const std::u16string &text() const { return text_; }
    const std::map<std::u16string, QvStatement *> &labels() const { return labels_; }
    // The statement a host runs next: classic by index, Lua-based by line.
    QvStatement *currentStatement();

    // Makes a statement of the token buffer and appends it to the list.
    ImplQvStatement *finishStatement(int trailingCount);
    // False for a label line: one word that ends with ":".
    static bool isExecutableStatement(const std::u16string &text);

    // The parse hook that the Lua compiler calls for every statement and
    // token of a Lua-based script.
    static int luaParseHook(lua_State *state, LexState *lexer, int event);
    // The host functions behind the Lua functions sql and shell.
    static void sqlCallback(lua_State *state, const char *text);
    static void shellCallback(lua_State *state, const char *text);
    // The line hook of Lua-based runs, and what it reports to the host.
    static void luaLineHook(lua_State *state, lua_Debug *debug);
    void onLuaLine(lua_State *state, lua_Debug *debug);

    // The script command language: one statement's text, its outcome in
    // the results. 1 asks the host to abandon the rest of the script.
    int executeCommand(const std::u16string &text, ImplQvResults *results);
    // Runs the text on the session and publishes the outcome as variables.
    int executeSql(const std::u16string &text, ImplQvResults *results);
    int wheneverCommand(const std::vector<std::u16string> &words, ImplQvResults *results);
    int gotoCommand(const std::vector<std::u16string> &words, ImplQvResults *results);
    int includeCommand(const std::u16string &text, ImplQvResults *results);
    int shellCommand(const std::u16string &text, ImplQvResults *results);
    // The condition of an if command: 1 when it holds (*command is then the
    // offset of the command it guards), 0 when not, -1 for a syntax error
    // (reported in results).
    int ifCondition(std::u16string_view text, ImplQvResults *results, size_t *command);
    int connectCommand(const std::u16string &text, ImplQvResults *results);
    int disconnectCommand(const std::u16string &text, ImplQvResults *results);
    int setCommand(const std::u16string &text, ImplQvResults *results);
    // True when every token is a comment, blanks or a line or text end.
    static bool isBlankStatement(const TokenList &tokens);

private:
    friend class QvRunScope;
    bool buildStatements();
    bool buildClassicStatements();
    bool buildLuaStatements();
    void onLuaToken(LexState *lexer, int event);
    ImplQvStatement *prepareStatement();
    ImplQvStatement *currentImplStatement() { return static_cast<ImplQvStatement *>(currentStatement()); }
    // The sqldebug report of a Tam engine after an SQL statement.
    void reportSqlDebug(ImplQvResults *results, const std::vector<QvError *> &errors, int64_t rows);
    void clearStatements();
    void clearTokenBuffer();
    // Whether every buffered token before index end is layout (comments,
    // blanks, line ends).
    bool onlyLayoutBefore(size_t end);
    // Tells the Lua-state callback, then closes the state if it is ours.
    void dropLuaState();
    // The thread to use the state through: a running coroutine while its
    // hook or host function runs, else the main state.
    lua_State *runningState() const { return activeState_ ? activeState_ : luaState_; }
    // Whether this thread is inside a host function or hook of the
    // engine's running script, where an error reaches the script.
    bool inRunningScript() const;
    // A dying engine must not stay its thread's current run.
    static void forgetRun(ImplQvScript *engine);

    std::vector<ImplQvStatement *> statements_;
    // Every token of the text, statements' and the buffer's alike: kept in
    // blocks rather than one allocation per token, and let go all at once
    // with the statements.
    TokenStore tokenStore_;
    TokenList tokenBuffer_;
    // How many of the buffer's first tokens are known to be layout: never
    // more than there are, so removing tokens only ever lowers it.
    size_t layoutPrefix_ = 0;
    std::u16string text_;
    ImplQvToken *firstToken_ = nullptr;
    bool building_ = false;
    bool prepared_ = false;
    int currentIndex_ = -1;
    std::map<std::u16string, std::u16string> variables_;
    std::map<std::string, std::u16string> nameIndex_;
    std::map<std::u16string, QvStatement *> labels_;
    int64_t fetchLimit_ = 100000;
    int64_t storeLimit_ = -1;
    int queryCounter_ = 0;
    int blankLineTerminator_ = 0;
    QvSession *session_ = nullptr;
    QvIncludeCallback includeCallback_ = nullptr;
    void *includeUserData_ = nullptr;
    QvPromptCallback promptCallback_ = nullptr;
    void *promptUserData_ = nullptr;
    QvShellCallback shellCallback_ = nullptr;
    void *shellUserData_ = nullptr;
    QvWhenever wheneverSqlError_;
    QvWhenever wheneverOsError_;
    bool commandFlag_ = false;
    bool luaBased_ = false;
    bool plainLua_ = false;
    lua_State *luaState_ = nullptr;
    // Only a state the engine made itself is closed by it.
    bool ownsLuaState_ = false;
    bool chunkLoaded_ = false;
    bool idle_ = true;
    // The Lua thread (the main state or a coroutine) whose line hook or host
    // function is running: an abort is raised there, and the host reads a
    // frame's locals from it.
    lua_State *activeState_ = nullptr;
    // Set by requestAbort for the rest of the run: a script that catches the
    // abort with pcall (or a coroutine that ends with it) meets it again on
    // its next line.
    bool abortRequested_ = false;
    QvLineCallback lineCallback_ = nullptr;
    void *lineUserData_ = nullptr;
    // In bytes of the UTF-8 chunk being compiled.
    int lastTokenEnd_ = 0;
    int currentLine_ = -1;
    // The results the run reports into: those given to runScript, then
    // those the host attaches line by line. Written by the host only while
    // the run waits in its line callback.
    QvResults *runResults_ = nullptr;
    ImplQvStatement *firstLuaStatement_ = nullptr;
    std::map<int, ImplQvStatement *> lineMap_;
    void *userData_ = nullptr;
    QvLuaStateCallback luaStateCallback_ = nullptr;

    // While a Lua-based text compiles: the chunk and, for each of its bytes,
    // the offset of its character in text_.
    std::string luaChunk_;
    std::vector<int> luaOffsets_;
};
