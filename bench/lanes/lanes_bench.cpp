// Messages between two threads: through a linda between two lanes (one
// send per number, received one at a time or in batches, and a ping-pong),
// and through a C++ queue on a mutex and a condition variable, the floor
// that any channel between two threads pays. Prints one line per figure,
//   NAME VALUE
// the best of RUNS interleaved runs: throughput in messages per second,
// round trips in microseconds.
//   lanes_bench [MESSAGES [ROUND_TRIPS [RUNS]]]
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

#include "libs/lua/lanes.h"

namespace {

const char *const kScript = R"(
local lanes = require "lanes.core"
lanes.configure(1, nil, 0)
local kind, n = ...
local function lane(f, ...) return lanes.thread_new(f, "*", nil, nil, nil, nil, nil, nil, ...) end
local l = lanes.linda()
local t0 = lanes.now_secs()
if kind == "plain" or kind == "batched" then
    local consumer = lane(function(l, n, batched)
        local got = 0
        if batched then
            while got < n do
                got = got + select("#", l:receive(nil, l.batched, "k", 1, 1000)) - 1
            end
        else
            for _ = 1, n do l:receive("k") end
            got = n
        end
        return got
    end, l, n, kind == "batched")
    local producer = lane(function(l, n) for i = 1, n do l:send("k", i) end end, l, n)
    producer:join()
    assert(consumer:join() == n)
else
    local a = lane(function(l, n) for i = 1, n do l:send("ping", i) ; l:receive("pong") end end, l, n)
    local b = lane(function(l, n)
        for _ = 1, n do local _, v = l:receive("ping") ; l:send("pong", v) end
    end, l, n)
    a:join()
    b:join()
end
return lanes.now_secs() - t0
)";

double lua_run(const char *kind, long n)
{
    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadstring(L, kScript) != LUA_OK)
        return -1;
    lua_pushstring(L, kind);
    lua_pushinteger(L, n);
    if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
        fprintf(stderr, "%s: %s\n", kind, lua_tostring(L, -1));
        exit(1);
    }
    double seconds = lua_tonumber(L, -1);
    lua_close(L);
    return seconds;
}

struct Queue {
    std::mutex m;
    std::condition_variable cv;
    std::deque<long> q;

    void put(long v)
    {
        {
            std::lock_guard<std::mutex> lock(m);
            q.push_back(v);
        }
        cv.notify_one();
    }
    long get()
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return !q.empty(); });
        long v = q.front();
        q.pop_front();
        return v;
    }
};

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double floor_throughput(long n)
{
    Queue q;
    auto t0 = std::chrono::steady_clock::now();
    std::thread consumer([&] {
        for (long i = 0; i < n; ++i)
            q.get();
    });
    std::thread producer([&] {
        for (long i = 0; i < n; ++i)
            q.put(i);
    });
    producer.join();
    consumer.join();
    return seconds_since(t0);
}

double floor_ping_pong(long n)
{
    Queue ping, pong;
    auto t0 = std::chrono::steady_clock::now();
    std::thread a([&] {
        for (long i = 0; i < n; ++i) {
            ping.put(i);
            pong.get();
        }
    });
    std::thread b([&] {
        for (long i = 0; i < n; ++i)
            pong.put(ping.get());
    });
    a.join();
    b.join();
    return seconds_since(t0);
}

} // namespace

int main(int argc, char **argv)
{
    const long messages = argc > 1 ? atol(argv[1]) : 1000000;
    const long trips = argc > 2 ? atol(argv[2]) : 20000;
    const int runs = argc > 3 ? atoi(argv[3]) : 3;
    luaL_setlanesopener(&lanes::lanes_core_open);

    // Interleaved, so that a load that comes and goes on the machine
    // weighs on every contender alike; the best run of each counts.
    double plain = 1e300, batched = 1e300, floor = 1e300, lindaTrip = 1e300, floorTrip = 1e300;
    auto keep = [](double &best, double seconds) {
        if (seconds < best)
            best = seconds;
    };
    for (int i = 0; i < runs; ++i) {
        keep(plain, lua_run("plain", messages));
        keep(floor, floor_throughput(messages));
        keep(batched, lua_run("batched", messages));
        keep(lindaTrip, lua_run("pingpong", trips));
        keep(floorTrip, floor_ping_pong(trips));
    }
    printf("linda.plain %.0f\n", messages / plain);
    printf("linda.batched %.0f\n", messages / batched);
    printf("floor.throughput %.0f\n", messages / floor);
    printf("linda.roundtrip %.2f\n", 1e6 * lindaTrip / trips);
    printf("floor.roundtrip %.2f\n", 1e6 * floorTrip / trips);
    return 0;
}
