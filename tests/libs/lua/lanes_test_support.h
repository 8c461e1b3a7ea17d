// Script states for the lanes tests.
#pragma once

#include <memory>
#include <string>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

#include "libs/lua/lanes_tools.h"

namespace lanestest {

struct StateCloser {
    void operator()(lua_State *L) const { lua_close(L); }
};
using State = std::unique_ptr<lua_State, StateCloser>;

// A lane state with the given libraries ("*" for all).
inline State lane_state(const char *libs)
{
    std::string error;
    lua_State *L = lanes::new_lane_state(libs, nullptr, &error);
    if (!L)
        throw std::runtime_error("no state: " + error);
    return State(L);
}

// Runs a chunk; returns "" when it ran, else its error message. The
// chunk's results stay on the stack.
inline std::string run(lua_State *L, const std::string &code)
{
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != LUA_OK
        || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
        std::string message = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(not a string)";
        lua_pop(L, 1);
        return message.empty() ? "(empty error)" : message;
    }
    return {};
}

} // namespace lanestest
