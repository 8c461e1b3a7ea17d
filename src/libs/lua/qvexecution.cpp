// Running what the engine has parsed: one statement of a classic script at a
// time, or a Lua-based script as a whole under a line hook that reports each
// line to the host. The Lua functions sql and shell of a running script come
// back here and go through the command language.
#include <cstring>
#include <iostream>
#include <vector>

#include "lauxlib.h"
#include "lua.h"

#include "libs/lua/qvdiag.h"
#include "libs/lua/qvengine.h"
#include "libs/lua/qvtext.h"

namespace {

// The engine whose run is in progress on this thread: sql and shell find
// it, and the results its run reports into, through this. Per thread, so
// that two script views can run Lua-based scripts at once on their own
// workers without mixing their results.
thread_local ImplQvScript *currentEngine = nullptr;
// The runs that open QvRunScopes will put back, innermost last.
thread_local std::vector<QvRunScope *> openScopes;

ImplQvResults *implResults(QvResults *results)
{
    return dynamic_cast<ImplQvResults *>(results);
}

// Keeps the thread whose hook or host function runs while the host is
// called, and forgets it however the call ends (an abort unwinds through).
class ActiveState {
public:
    ActiveState(lua_State *&slot, lua_State *state) : slot_(slot), saved_(slot) { slot_ = state; }
    ~ActiveState() { slot_ = saved_; }
    ActiveState(const ActiveState &) = delete;
    ActiveState &operator=(const ActiveState &) = delete;

private:
    lua_State *&slot_;
    lua_State *saved_;
};

const char *messageOnTop(lua_State *L)
{
    const char *message = lua_tostring(L, -1);
    return message && *message ? message : "Unknown Error";
}

// Column names and values as a script sees them: narrowed, names in lower
// case (ASCII letters, as the C library's tolower does).
std::string lowerName(const std::u16string &name)
{
    std::string text = narrowText(name);
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

void pushText(lua_State *L, const std::u16string &text)
{
    std::string narrow = narrowText(text);
    lua_pushlstring(L, narrow.data(), narrow.size());
}

} // namespace

bool ImplQvScript::inRunningScript() const
{
    // Only on the thread that runs the script: an error raised on another
    // thread (a host reading variables while the run waits in its line
    // callback) would find no protected call of its own to end in.
    return activeState_ && currentEngine == this;
}

void ImplQvScript::forgetRun(ImplQvScript *engine)
{
    if (currentEngine == engine)
        currentEngine = nullptr;
    for (QvRunScope *scope : openScopes) {
        if (scope->engine_ == engine)
            scope->engine_ = nullptr;
        if (scope->savedEngine_ == engine)
            scope->savedEngine_ = nullptr;
    }
}

QvRunScope::QvRunScope(QvScript *script, QvResults *results) : savedEngine_(currentEngine), savedResults_(nullptr)
{
    auto *engine = dynamic_cast<ImplQvScript *>(script);
    engine_ = engine;
    if (engine) {
        savedResults_ = engine->runResults_;
        engine->runResults_ = results;
    }
    currentEngine = engine;
    openScopes.push_back(this);
}

QvRunScope::~QvRunScope()
{
    std::erase(openScopes, this);
    if (auto *engine = static_cast<ImplQvScript *>(engine_))
        engine->runResults_ = savedResults_;
    currentEngine = static_cast<ImplQvScript *>(savedEngine_);
}

int ImplQvScript::execute(QvResults *results)
{
    ImplQvStatement *statement = nullptr;
    if (!prepared_)
        statement = static_cast<ImplQvStatement *>(luaBased_ ? moveToLine(currentLine_) : nextStatement());
    else
        statement = currentImplStatement();
    if (!statement && prepared_ && luaBased_ && currentLine_ < 0)
        statement = firstLuaStatement_;
    ImplQvResults *target = implResults(results);
    if (!statement || !target)
        return 0;
    return executeCommand(statement->text(), target);
}

void ImplQvScript::attachResults(QvResults *results, int line)
{
    // A failed statement stays failed: only what completed is marked so.
    if (runResults_ && runResults_->kind() == QV_RESULTS_LUA_RUN && runResults_->status() != QV_STATUS_FAILED) {
        if (ImplQvResults *previous = implResults(runResults_))
            previous->setStatus(QV_STATUS_COMPLETE);
    }
    // The host attaches from its own thread while the run waits in the
    // line callback: the run takes these results when it goes on.
    runResults_ = results;
    currentEngine = this;
    currentLine_ = line;
}

int ImplQvScript::runScript(QvResults *results)
{
    runResults_ = results;
    if (ImplQvResults *r = implResults(results))
        r->setStatus(QV_STATUS_COMPLETE);
    currentEngine = this;
    lua_State *L = luaState_;
    if (!L)
        return 0;

    // Lines are only worth reporting to a host that listens: without a line
    // callback the script runs unhooked, at the interpreter's full speed.
    bool hooked = lineCallback_ && !lua_gethook(L);
    if (hooked)
        lua_sethook(L, &ImplQvScript::luaLineHook, LUA_MASKLINE, 1);

    if (!chunkLoaded_) {
        std::string chunk = narrowText(text_);
        chunk.push_back('\n');
        lastTokenEnd_ = 0;
        currentLine_ = -1;
        lua_settop(L, 0);
        lua_setsqlmode(L, !plainLua_);
        // The hook finds the engine through the state; no parse hook, so
        // the statements are kept as the last parse built them.
        lua_setparsehook(L, nullptr, this);
        int status = luaL_loadbufferx(L, chunk.c_str(), std::strlen(chunk.c_str()), "script", nullptr);
        if (status != LUA_OK) {
            chunkLoaded_ = false;
            const char *message = messageOnTop(L);
            std::cerr << "<b>lua parse failure: </b>" << message << '\n';
            if (lineCallback_)
                lineCallback_(lineUserData_, this, QV_LINE_LOAD_FAILED, nullptr, nullptr, -1, message);
            lua_pop(L, 1);
        } else {
            chunkLoaded_ = true;
        }
    }

    if (chunkLoaded_) {
        idle_ = false;
        abortRequested_ = false;
        const bool failed = lua_pcallk(L, 0, 1, 0, 0, nullptr) != LUA_OK;
        // The last line's results have no next line to end them: the run's
        // end does.
        if (!failed && runResults_ && runResults_->status() == QV_STATUS_NOT_STARTED) {
            if (ImplQvResults *r = implResults(runResults_))
                r->setStatus(QV_STATUS_COMPLETE);
        }
        if (failed) {
            const char *message = messageOnTop(L);
            std::cerr << "<b>lua execution failure: </b>" << message << '\n';
            if (ImplQvResults *r = implResults(runResults_)) {
                r->addError(new ImplQvError(QV_ERROR_ENGINE, widenText(message), u"Lua Execution Error", 0));
                r->setStatus(QV_STATUS_FAILED);
            }
            lua_pop(L, 1);
        }
    }

    chunkLoaded_ = false;
    abortRequested_ = false;
    if (hooked)
        lua_sethook(L, nullptr, 0, 0);
    if (lineCallback_)
        lineCallback_(lineUserData_, this, QV_LINE_RUN_ENDED, nullptr, nullptr, -1, nullptr);
    idle_ = true;
    return 0;
}

void ImplQvScript::luaLineHook(lua_State *state, lua_Debug *debug)
{
    auto *engine = static_cast<ImplQvScript *>(lua_gethost(state));
    if (!engine)
        return;
    lua_getinfo(state, "Sln", debug);
    size_t length = debug->source ? std::strlen(debug->source) : 0;
    if (length >= 4 && std::strcmp(debug->source + length - 4, ".lua") == 0)
        return;
    engine->onLuaLine(state, debug);
}

void ImplQvScript::onLuaLine(lua_State *state, lua_Debug *debug)
{
    if (!lineCallback_)
        return;
    if (abortRequested_ && !idle_) {
        lua_pushstring(state, "Abort requested");
        lua_error(state);
    }
    if (runResults_ && runResults_->status() == QV_STATUS_NOT_STARTED) {
        if (ImplQvResults *r = implResults(runResults_))
            r->setStatus(QV_STATUS_COMPLETE);
    }
    // Only the script's own chunk has statements; a line of a module it
    // loaded must not point at the script's statement of the same number.
    QvStatement *statement = nullptr;
    if (debug->source && std::strcmp(debug->source, "script") == 0) {
        auto found = lineMap_.find(debug->currentline);
        if (found != lineMap_.end())
            statement = found->second;
    }
    ActiveState active(activeState_, state);
    lineCallback_(lineUserData_, this, idle_ ? QV_LINE_NO_RUN : QV_LINE_IN_RUN, statement, debug, debug->currentline,
                  debug->source);
}

void ImplQvScript::requestAbort()
{
    if (idle_ || !luaState_)
        return;
    abortRequested_ = true;
    lua_State *L = runningState();
    lua_pushstring(L, "Abort requested");
    lua_error(L);
}

void ImplQvScript::abortStatement()
{
    if (auto *session = dynamic_cast<ImplQvSession *>(session_))
        session->abort();
}

int ImplQvScript::cancelStatement()
{
    auto *session = dynamic_cast<ImplQvSession *>(session_);
    return session && session->cancel() ? 1 : 0;
}

// Without a run in progress sql() pushes nothing and hands back its text.
void ImplQvScript::sqlCallback(lua_State *state, const char *text)
{
    ImplQvScript *engine = currentEngine;
    ImplQvResults *results = engine ? implResults(engine->runResults_) : nullptr;
    if (!results)
        return;
    // The table answers for this statement alone: results of a run keep the
    // rows of every statement for the host, but a script asking for the
    // rows of its query must not get an earlier query's rows with them.
    int64_t rowsBefore = results->rowCount();
    int columns = 0;
    {
        ActiveState active(engine->activeState_, state);
        int columnsBefore = results->columnCount();
        results->setColumnCount(0);
        engine->executeCommand(widenText(text ? text : ""), results);
        columns = results->columnCount();
        // A statement without a result set leaves the run's columns as the
        // host last saw them.
        if (columns == 0)
            results->setColumnCount(columnsBefore);
    }
    int64_t rows = results->rowCount() - rowsBefore;

    luaL_checkstack(state, 6, "sql results");
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c)
        names.push_back(lowerName(results->columnInfo(c, QV_COLUMN_LABEL)));

    lua_createtable(state, 0, 5);
    lua_pushinteger(state, results->status() == QV_STATUS_COMPLETE ? 0 : 1);
    lua_setfield(state, -2, "status");
    lua_pushinteger(state, static_cast<lua_Integer>(rows));
    lua_setfield(state, -2, "numRows");
    lua_pushinteger(state, columns);
    lua_setfield(state, -2, "numCols");

    lua_createtable(state, columns, 1);
    for (int c = 0; c < columns; ++c) {
        lua_pushlstring(state, names[c].data(), names[c].size());
        lua_rawseti(state, -2, c);
    }
    lua_setfield(state, -2, "colNames");

    lua_createtable(state, rows > 0 && rows < (1 << 30) ? static_cast<int>(rows) : 0, 0);
    for (int64_t r = 0; r < rows; ++r) {
        lua_createtable(state, 0, columns);
        for (int c = 0; c < columns; ++c) {
            lua_pushlstring(state, names[c].data(), names[c].size());
            pushText(state, results->value(rowsBefore + r, c));
            lua_rawset(state, -3);
        }
        lua_rawseti(state, -2, static_cast<int>(r + 1));
    }
    lua_setfield(state, -2, "rows");
}

void ImplQvScript::shellCallback(lua_State *state, const char *text)
{
    ImplQvScript *engine = currentEngine;
    ImplQvResults *results = engine ? implResults(engine->runResults_) : nullptr;
    if (!results)
        return;
    ActiveState active(engine->activeState_, state);
    engine->shellCommand(widenText(text ? text : ""), results);
}

void qvSqlHostFunction(lua_State *state, const char *text)
{
    ImplQvScript::sqlCallback(state, text);
}

void qvShellHostFunction(lua_State *state, const char *text)
{
    ImplQvScript::shellCallback(state, text);
}
