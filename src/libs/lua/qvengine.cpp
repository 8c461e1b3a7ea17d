// The engine object: construction with its Lua state, the host's
// registrations and settings, and the script variables through which each
// statement's outcome reaches the script and the host.
#include "libs/lua/qvengine.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "lauxlib.h"
#include "lualib.h"

#include "libs/lua/lanes.h"
#include "libs/lua/qvtext.h"

namespace {

std::atomic<lua_CFunction> lanesOpener{nullptr};

// Reads or assigns one Lua global. Inside a host function or hook of the
// running script the access is direct, so that an error raised there (an
// interrupt, a metamethod of the script's globals table) is the script's.
// Outside a run it is made inside a protected call: an error there has no
// script to reach and would end the whole process.
struct GlobalAccess {
    std::string name;
    const std::string *value = nullptr; // null: read the global
    std::string result;
};

void accessGlobalOn(lua_State *L, GlobalAccess &access)
{
    if (access.value) {
        lua_pushlstring(L, access.value->data(), access.value->size());
        lua_setglobal(L, access.name.c_str());
    } else {
        lua_getglobal(L, access.name.c_str());
        size_t length = 0;
        const char *text = lua_tolstring(L, -1, &length);
        if (text)
            access.result.assign(text, length);
    }
}

int accessGlobal(lua_State *L)
{
    accessGlobalOn(L, *static_cast<GlobalAccess *>(lua_touserdata(L, 1)));
    return 0;
}

void runGlobalAccess(lua_State *L, bool inScript, GlobalAccess &access)
{
    if (!L || !lua_checkstack(L, 3))
        return;
    int top = lua_gettop(L);
    if (inScript) {
        accessGlobalOn(L, access);
    } else {
        lua_pushcfunction(L, accessGlobal);
        lua_pushlightuserdata(L, &access);
        lua_pcall(L, 1, 0, 0);
    }
    lua_settop(L, top);
}

// A Lua value as the variables list shows it; false for values it leaves out.
bool valueText(lua_State *L, int index, bool booleans, std::u16string &text)
{
    int type = lua_type(L, index);
    if (type == LUA_TBOOLEAN && booleans) {
        text = lua_toboolean(L, index) ? u"true" : u"false";
        return true;
    }
    if (type != LUA_TNUMBER && type != LUA_TSTRING)
        return false;
    lua_pushvalue(L, index); // converting a copy leaves a traversal's key alone
    size_t length = 0;
    const char *value = lua_tolstring(L, -1, &length);
    text = widenText(std::string_view(value, length));
    lua_pop(L, 1);
    return true;
}

} // namespace

void setLanesOpener(lua_CFunction opener)
{
    lanesOpener.store(opener);
    luaL_setlanesopener(opener);
}

// Every state an engine makes, and every require "lanes.core", opens the
// lanes module.
[[maybe_unused]] const bool lanesRegistered = (setLanesOpener(&lanes::lanes_core_open), true);

QvScript *createQvScript(lua_State *state)
{
    return new ImplQvScript(state);
}

void deleteQvScript(QvScript *script)
{
    delete script;
}

ImplQvScript::ImplQvScript(lua_State *state) : luaState_(state)
{
    if (!luaState_)
        newLuaState();
}

ImplQvScript::ImplQvScript(ImplQvScript *parent, int start, int end, bool luaBased, bool plainLua)
    : variables_(parent->variables_),
      nameIndex_(parent->nameIndex_),
      labels_(parent->labels_),
      fetchLimit_(parent->fetchLimit_),
      storeLimit_(parent->storeLimit_),
      blankLineTerminator_(parent->blankLineTerminator_),
      session_(parent->session_),
      luaBased_(luaBased),
      plainLua_(plainLua),
      luaStateCallback_(parent->luaStateCallback_)
{
    int size = static_cast<int>(parent->text_.size());
    start = std::clamp(start, 0, size);
    end = std::clamp(end, start, size);
    text_ = parent->text_.substr(start, end - start);
    newLuaState();
    buildStatements();
}

ImplQvScript::~ImplQvScript()
{
    forgetRun(this);
    dropLuaState();
    clearStatements();
    clearTokenBuffer();
}

void ImplQvScript::dropLuaState()
{
    if (!luaState_)
        return;
    if (luaStateCallback_ && luaBased_)
        luaStateCallback_(this, luaState_, false);
    if (ownsLuaState_)
        lua_close(luaState_);
    else if (lua_gethost(luaState_) == this)
        lua_setparsehook(luaState_, nullptr, nullptr); // the owner's state must not name a dead engine
    luaState_ = nullptr;
    ownsLuaState_ = false;
}

void ImplQvScript::newLuaState()
{
    lastTokenEnd_ = 0;
    currentLine_ = -1;
    firstLuaStatement_ = nullptr;

    lua_State *L = luaL_newstate();
    if (!L)
        throw std::bad_alloc();
    luaL_checkversion(L);
    lua_gc(L, LUA_GCSTOP, 0);
    luaL_openlibs(L);
    lua_gc(L, LUA_GCRESTART, 0);
    // Left on the stack as require leaves it; the next load clears the stack.
    if (lua_CFunction opener = lanesOpener.load())
        luaL_requiref(L, "lanes.core", opener, 1);
    chunkLoaded_ = false;
    lua_sethostcallbacks(L, &ImplQvScript::sqlCallback, &ImplQvScript::shellCallback);
    luaState_ = L;
    ownsLuaState_ = true;
    if (luaStateCallback_ && luaBased_)
        luaStateCallback_(this, L, true);
}

// ---- Registrations and settings

void ImplQvScript::setIncludeCallback(void *userData, QvIncludeCallback callback)
{
    includeUserData_ = userData;
    includeCallback_ = callback;
}

void ImplQvScript::setPromptCallback(void *userData, QvPromptCallback callback)
{
    promptUserData_ = userData;
    promptCallback_ = callback;
}

void ImplQvScript::setShellCallback(void *userData, QvShellCallback callback)
{
    shellUserData_ = userData;
    shellCallback_ = callback;
}

void ImplQvScript::setLineCallback(void *userData, QvLineCallback callback)
{
    lineUserData_ = userData;
    lineCallback_ = callback;
}

void ImplQvScript::setSession(QvSession *session)
{
    session_ = session;
    setVersionVariables();
}

void ImplQvScript::setRowLimit(int64_t n, int which)
{
    if (which == QV_FETCH_LIMIT)
        fetchLimit_ = n > 0 ? n : 100000;
    else if (which == QV_STORE_LIMIT)
        storeLimit_ = n;
}

int64_t ImplQvScript::rowLimit(int which) const
{
    if (which == QV_FETCH_LIMIT)
        return fetchLimit_;
    if (which == QV_STORE_LIMIT)
        return storeLimit_;
    return 100000;
}

void ImplQvScript::setVersionVariables()
{
    auto *session = dynamic_cast<ImplQvSession *>(session_);
    setVariable(u"sysver", session ? session->serverVersion() : std::u16string());
    setVariable(u"cliver", session ? session->driverVersion() : std::u16string());
}

// ---- Script variables

void ImplQvScript::setVariable(const std::u16string &name, const std::u16string &value)
{
    if (luaBased_) {
        GlobalAccess access;
        access.name = narrowText(name);
        std::string narrowValue = narrowText(value);
        access.value = &narrowValue;
        runGlobalAccess(runningState(), inRunningScript(), access);
    }
    // Classic and Tam names are case-insensitive: the first spelling of a
    // name is the one it keeps.
    std::string key;
    lowerNarrowCopy(key, name);
    auto [entry, added] = nameIndex_.emplace(key, name);
    variables_[entry->second] = value;
}

std::u16string ImplQvScript::getVariable(const std::u16string &name)
{
    if (luaBased_) {
        // Lua names are case-sensitive; the script may have changed the
        // value, so it is read from the global itself.
        GlobalAccess access;
        access.name = narrowText(name);
        runGlobalAccess(runningState(), inRunningScript(), access);
        return widenText(access.result);
    }
    std::string key;
    lowerNarrowCopy(key, name);
    auto stored = nameIndex_.find(key);
    if (stored == nameIndex_.end())
        return std::u16string();
    auto value = variables_.find(stored->second);
    return value == variables_.end() ? std::u16string() : value->second;
}

std::map<std::u16string, std::u16string> ImplQvScript::variables(lua_Debug *frame)
{
    if (!luaBased_)
        return variables_;
    variables_.clear();
    // Inside a line hook the running thread may be a coroutine: its frames
    // are on its own stack, and the main state is not to be touched while
    // it waits in the resume.
    lua_State *L = runningState();
    if (!L || !lua_checkstack(L, 6))
        return variables_;
    int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            size_t length = 0;
            const char *key = lua_tolstring(L, -2, &length);
            std::u16string value;
            if (length > 0 && key[0] != '_' && valueText(L, -1, true, value))
                variables_[widenText(std::string_view(key, length))] = value;
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    if (frame) {
        for (int i = 1;; ++i) {
            const char *name = lua_getlocal(L, frame, i);
            if (!name)
                break;
            if (std::string_view(name) != "(*temporary)") {
                std::u16string value;
                valueText(L, -1, false, value);
                variables_[widenText(name)] = value;
            }
            lua_pop(L, 1);
        }
    }
    return variables_;
}

bool ImplQvScript::reset(bool full)
{
    if (full) {
        dropLuaState();
        newLuaState();
        buildStatements();
    }
    queryCounter_ = 0;
    currentIndex_ = -1;
    prepared_ = false;
    variables_.clear();
    nameIndex_.clear();
    if (luaBased_ && plainLua_)
        return true; // plain Lua keeps no script variables of its own
    setVariable(u"SQLState", u"OK");
    setVariable(u"NRVerror", u"OK");
    setVariable(u"NumRows", u"");
    setVariable(u"NumColumns", u"");
    for (char16_t n = u'1'; n <= u'5'; ++n)
        setVariable(std::u16string(u"Col") + n, u"");
    setVariable(u"QueryNumber", u"0");
    setVariable(u"CompileTime", u"0");
    setVariable(u"ExecuteTime", u"0");
    setVariable(u"FirstRowTime", u"0");
    setVariable(u"TotalTime", u"0");
    if (!luaBased_) {
        setVariable(u"SQLStateStr", u"'OK'");
        setVariable(u"NRVerrorStr", u"'OK'");
        for (char16_t n = u'1'; n <= u'5'; ++n)
            setVariable(std::u16string(u"Col") + n + u"Str", u"''");
    }
    setVersionVariables();
    if (full) {
        if (auto *session = dynamic_cast<ImplQvSession *>(session_))
            session->setSchemaDefault();
    }
    return true;
}
