// A small C++ host for the patched Lua core: its sql and shell host
// functions record the texts they receive, as the script engine's would run
// them, and it captures what Lua writes to std::cout and std::cerr.
#pragma once

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace tamtest {

struct Host {
    std::vector<std::string> sql;
    std::vector<std::string> shell;
    // Off: the sql host function pushes nothing, as when no run is in
    // progress.
    bool running = true;
    // Values pushed after the result table: a host that breaks the stack.
    int extra = 0;

    static Host *of(lua_State *L) { return static_cast<Host *>(lua_gethost(L)); }

    // Pushes the result table { status = 2, text = <the text> }.
    static void sqlFn(lua_State *L, const char *text)
    {
        Host *host = of(L);
        host->sql.emplace_back(text);
        if (!host->running) return;
        lua_createtable(L, 0, 2);
        lua_pushinteger(L, 2);
        lua_setfield(L, -2, "status");
        lua_pushstring(L, text);
        lua_setfield(L, -2, "text");
        for (int i = 0; i < host->extra; ++i)
            lua_pushinteger(L, i);
    }

    static void shellFn(lua_State *L, const char *text)
    {
        Host *host = of(L);
        host->shell.emplace_back(text);
        std::cout << "<shell ran>";
    }
};

// A Lua state with the standard libraries and the host functions of 'host'.
class State {
public:
    explicit State(Host *host = nullptr) : L_(luaL_newstate())
    {
        luaL_openlibs(L_);
        lua_sethostcallbacks(L_, &Host::sqlFn, &Host::shellFn);
        lua_setparsehook(L_, nullptr, host);
    }
    ~State() { lua_close(L_); }
    State(const State &) = delete;
    State &operator=(const State &) = delete;

    lua_State *get() const { return L_; }

    // Compiles 'code' in the given mode as the chunk "script"; "" or the
    // error message. The chunk stays on the stack when it compiles.
    std::string compile(const std::string &code, bool sqlMode = true)
    {
        lua_setsqlmode(L_, sqlMode);
        int status = luaL_loadbuffer(L_, code.data(), code.size(), "script");
        lua_setsqlmode(L_, 0);
        if (status == LUA_OK) return "";
        std::string message = lua_tostring(L_, -1);
        lua_pop(L_, 1);
        return message;
    }

    // Compiles and runs 'code'; "" or the error message. The chunk's first
    // result stays on the stack.
    std::string run(const std::string &code, bool sqlMode = true)
    {
        lua_settop(L_, 0);
        std::string error = compile(code, sqlMode);
        if (!error.empty()) return error;
        if (lua_pcall(L_, 0, 1, 0) == LUA_OK) return "";
        std::string message = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "(no message)";
        lua_pop(L_, 1);
        return message;
    }

    // Runs 'code', which returns a string; that string.
    std::string value(const std::string &code, bool sqlMode = true)
    {
        std::string error = run(code, sqlMode);
        if (!error.empty()) return "error: " + error;
        const char *s = lua_tostring(L_, -1);
        return s ? std::string(s, lua_rawlen(L_, -1)) : "(not a string)";
    }

private:
    lua_State *L_;
};

// Replaces a standard stream's buffer for its lifetime.
class Capture {
public:
    explicit Capture(std::ostream &stream) : stream_(stream), old_(stream.rdbuf(buffer_.rdbuf())) {}
    ~Capture() { stream_.rdbuf(old_); }
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;
    std::string text() const { return buffer_.str(); }

private:
    std::ostream &stream_;
    std::ostringstream buffer_;
    std::streambuf *old_;
};

} // namespace tamtest
