// How long a lane takes to start while other lanes keep a keeper busy:
// COPIERS lanes each pass a table of ELEMENTS numbers through one linda in
// a loop (send, then receive it back), so that its keeper's lock is held
// for a whole copy at a time and taken again at once, and the script
// starts STARTS lanes one after the other. The peers, measured in the same
// run: one pass of the table through the linda (its send and its receive,
// nobody else about), and the same lane starts with no copying lanes.
// Prints one line per figure,
//   NAME VALUE
// in milliseconds, and the copiers' passes per second.
//   lane_start_bench [ELEMENTS [STARTS [COPIERS]]]
#include <cstdio>
#include <cstdlib>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

#include "libs/lua/lanes.h"

namespace {

const char *const kScript = R"(
local lanes = require "lanes.core"
lanes.configure(1, nil, 0)
local elements, starts, copiers = ...
local now = lanes.now_secs
local function lane(f, ...) return lanes.thread_new(f, "*", nil, nil, nil, nil, nil, nil, ...) end
local l = lanes.linda()
local big = {}
for i = 1, elements do big[i] = i end

local function report(name, seconds) print(string.format("%s %.3f", name, seconds * 1000)) end

-- Starts lanes one after the other: the longest and the middle time that
-- lanes.thread_new took, and the same up to the lane's first message.
local function measure(name)
    local made, up = {}, {}
    for i = 1, starts do
        local t0 = now()
        local x = lane(function(l) l:send("up", true) end, l)
        made[i] = now() - t0
        l:receive("up")
        up[i] = now() - t0
        x:join()
    end
    table.sort(made)
    table.sort(up)
    report(name .. ".new.max", made[#made])
    report(name .. ".new.median", made[math.floor((#made + 1) / 2)])
    report(name .. ".up.max", up[#up])
    report(name .. ".up.median", up[math.floor((#up + 1) / 2)])
end

local t0 = now()
local passes = 5
for _ = 1, passes do
    l:send("t", big)
    local _, back = l:receive("t")
    big = back
end
report("pass", (now() - t0) / passes)

measure("idle")

local running = {}
local busy_since = now()
for i = 1, copiers do
    running[i] = lane(function(l, key, t)
        local rounds = 0
        while l:get("stop") == nil do
            l:send(key, t)
            t = select(2, l:receive(key))
            rounds = rounds + 1
        end
        return rounds
    end, l, "t" .. i, big)
end
-- Every copier under way before the first start.
l:receive(0.5, "never")
measure("busy")
l:set("stop", true)
local rounds = 0
for i = 1, copiers do rounds = rounds + running[i]:join() end
-- What the copiers got done meanwhile, passes per second of them all.
print(string.format("busy.passes %.1f", rounds / (now() - busy_since)))
)";

long arg(int argc, char **argv, int i, long fallback)
{
    return argc > i ? std::strtol(argv[i], nullptr, 10) : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    luaL_setlanesopener(&lanes::lanes_core_open);
    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadstring(L, kScript) != LUA_OK) {
        fprintf(stderr, "%s\n", lua_tostring(L, -1));
        return 1;
    }
    lua_pushinteger(L, arg(argc, argv, 1, 200000));
    lua_pushinteger(L, arg(argc, argv, 2, 20));
    lua_pushinteger(L, arg(argc, argv, 3, 3));
    if (lua_pcall(L, 3, 0, 0) != LUA_OK) {
        fprintf(stderr, "%s\n", lua_tostring(L, -1));
        return 1;
    }
    lua_close(L);
    return 0;
}
