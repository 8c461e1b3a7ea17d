#include "libs/lua/lanes_keeper.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "lauxlib.h"

#include "libs/lua/lanes_tools.h"

namespace lanes {

const char *const batched_marker = "270e6c9d-280f-4983-8fee-a7ecdda01475";

namespace {

const char kNilSentinel = 0;
const char kFifosKey = 0;

// ---- The keeper set

Mutex g_keepers_setup;
std::atomic<keeper *> g_keepers{nullptr};
std::atomic<int> g_nb_keepers{0};

// The keeper whose lock this thread holds (one at a time, taken again
// recursively), so that a linda deleted meanwhile never takes a second
// keeper's lock: two threads doing that in opposite order would deadlock.
thread_local keeper *t_held = nullptr;
thread_local int t_held_depth = 0;
thread_local bool t_draining = false;

// Held while a canceller wakes the signal a lane waits on, and while a
// linda's signals are destroyed: the canceller reads `waiting_on` without
// the keeper lock, so the linda may be collected under its feet otherwise.
Mutex g_wake_lock;

// A lane waiting without a deadline still looks at its cancel flag this
// often: a cancel request wakes it without the keeper lock, and a wake-up
// given just before the lane starts waiting would otherwise be lost.
constexpr double kCancelPollSeconds = 0.25;

// Lindas whose clean-up waits until their deleting thread holds no keeper.
Mutex g_deferred_lock;
std::vector<linda_record *> *g_deferred = nullptr;
std::atomic<int> g_deferred_count{0};

keeper *keeper_index(const linda_record *linda)
{
    int n = g_nb_keepers.load();
    keeper *ks = g_keepers.load();
    if (n <= 0 || !ks)
        return nullptr;
    // Records are aligned to 16 bytes or more, so the low bits of their
    // address carry nothing: mixed, so that lindas spread over the keepers.
    auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(linda));
    uint64_t mixed = (address >> 4) * 0x9E3779B97F4A7C15ull;
    return &ks[(mixed >> 32) % static_cast<uint64_t>(n)];
}

void lock_keeper(keeper *k)
{
    lock_mutex(&k->lock);
    if (t_held == k) {
        ++t_held_depth;
    } else if (!t_held) {
        t_held = k;
        t_held_depth = 1;
    }
}

void free_linda(linda_record *linda)
{
    {
        MutexGuard guard(&g_wake_lock);
        close_signal(&linda->read_signal);
        close_signal(&linda->write_signal);
    }
    delete linda;
}

// Drops the linda's queues from its keeper, then frees it.
void clear_and_free(linda_record *linda)
{
    if (keeper *k = keeper_for(linda)) {
        if (k->L) {
            std::string error;
            run_in_keeper(k->L, &keeper_op_clear, k->L, linda, 0, &error);
        }
        release_keeper(k);
    }
    free_linda(linda);
}

void drain_deferred()
{
    t_draining = true;
    for (;;) {
        std::vector<linda_record *> batch;
        {
            MutexGuard guard(&g_deferred_lock);
            if (g_deferred)
                batch.swap(*g_deferred);
            g_deferred_count.store(0);
        }
        if (batch.empty())
            break;
        for (linda_record *linda : batch)
            clear_and_free(linda);
    }
    t_draining = false;
}

void delete_linda(linda_record *linda)
{
    keeper *k = keeper_index(linda);
    if (k && t_held && t_held != k) {
        MutexGuard guard(&g_deferred_lock);
        if (!g_deferred)
            g_deferred = new std::vector<linda_record *>;
        g_deferred->push_back(linda);
        g_deferred_count.fetch_add(1);
        return;
    }
    clear_and_free(linda);
}

// ---- Fifos

// A queue's values, oldest first, in chunks: small tables of kChunk
// slots, made with their array part at full size so that storing a value
// never rehashes, and dropped once emptied, so that a queue that has
// drained holds no memory and values are never copied inside the keeper.
// The user value of the fifo maps chunk numbers to chunks. `first` is the
// index of the oldest value as the queue counts them (1 when new; taking
// values advances it); the oldest value is in chunk `head_chunk` at slot
// `head_slot` + 1. 64-bit so that a queue never runs out of indices.
struct fifo {
    int64_t first;
    int64_t count;
    int64_t limit; // -1: none
    int64_t head_chunk;
    int64_t head_slot; // 0 .. kChunk - 1
};

constexpr int64_t kChunk = 32;

// The chunk number and slot (1-based) of the i-th oldest value.
void locate(const fifo *f, int64_t i, int64_t *chunk, int *slot)
{
    const int64_t at = f->head_slot + i;
    *chunk = f->head_chunk + at / kChunk;
    *slot = static_cast<int>(at % kChunk) + 1;
}

// Pushes chunk c of the chunks table at `chunks`, made when `create`.
void push_chunk(lua_State *K, int chunks, int64_t c, bool create)
{
    lua_pushnumber(K, static_cast<lua_Number>(c));
    lua_rawget(K, chunks);
    if (!lua_isnil(K, -1) || !create)
        return;
    lua_pop(K, 1);
    lua_createtable(K, static_cast<int>(kChunk), 0);
    lua_pushnumber(K, static_cast<lua_Number>(c));
    lua_pushvalue(K, -2);
    lua_rawset(K, chunks);
}

void drop_chunk(lua_State *K, int chunks, int64_t c)
{
    lua_pushnumber(K, static_cast<lua_Number>(c));
    lua_pushnil(K);
    lua_rawset(K, chunks);
}

// Stores the values from slot `from` on as the queue's values 0 .. n - 1
// counted from `start` (an offset from the oldest).
void store_values(lua_State *K, int slot, const fifo *f, int64_t start, int from, int n)
{
    luaL_checkstack(K, 4, "Cannot grow stack!");
    lua_getuservalue(K, slot);
    const int chunks = lua_gettop(K);
    int64_t current = -1;
    bool have = false;
    for (int i = 0; i < n; ++i) {
        int64_t c;
        int index;
        locate(f, start + i, &c, &index);
        if (!have || c != current) {
            if (have)
                lua_pop(K, 1);
            push_chunk(K, chunks, c, true);
            current = c;
            have = true;
        }
        lua_pushvalue(K, from + i);
        lua_rawseti(K, -2, index);
    }
    lua_settop(K, chunks - 1);
}

fifo *push_new_fifo(lua_State *K)
{
    auto *f = static_cast<fifo *>(lua_newuserdata(K, sizeof(fifo)));
    *f = fifo{1, 0, -1, 0, 0};
    lua_newtable(K);
    lua_setuservalue(K, -2);
    return f;
}

// Pushes the linda's table of fifos (made when `create`), or nil.
void push_fifos(lua_State *K, int linda, bool create)
{
    lua_pushlightuserdata(K, const_cast<char *>(&kFifosKey));
    lua_rawget(K, LUA_REGISTRYINDEX);
    const int root = lua_gettop(K);
    lua_pushvalue(K, linda);
    lua_rawget(K, root);
    if (lua_isnil(K, -1) && create) {
        lua_pop(K, 1);
        lua_newtable(K);
        lua_pushvalue(K, linda);
        lua_pushvalue(K, -2);
        lua_rawset(K, root);
    }
    lua_remove(K, root);
}

// Pushes the fifo of the key at `key` in the fifos table at `fifos` and
// returns it; makes it when `create`, else pushes nil and returns null.
fifo *push_fifo(lua_State *K, int fifos, int key, bool create)
{
    lua_pushvalue(K, key);
    lua_rawget(K, fifos);
    if (lua_isnil(K, -1) && create) {
        lua_pop(K, 1);
        fifo *f = push_new_fifo(K);
        lua_pushvalue(K, key);
        lua_pushvalue(K, -2);
        lua_rawset(K, fifos);
        return f;
    }
    return static_cast<fifo *>(lua_touserdata(K, -1));
}

// Appends the n values from slot `from` on to the fifo at `slot`.
void fifo_push(lua_State *K, int slot, fifo *f, int from, int n)
{
    store_values(K, slot, f, f->count, from, n);
    f->count += n;
}

// Pushes the n oldest values of the fifo at `slot` and takes them out.
void fifo_pop(lua_State *K, int slot, fifo *f, int n)
{
    luaL_checkstack(K, n + 4, "Cannot grow stack!");
    lua_getuservalue(K, slot);
    const int chunks = lua_gettop(K);
    push_chunk(K, chunks, f->head_chunk, false);
    const int chunk = lua_gettop(K);
    for (int i = 0; i < n; ++i) {
        const int index = static_cast<int>(f->head_slot) + 1;
        lua_rawgeti(K, chunk, index);
        lua_pushnil(K);
        lua_rawseti(K, chunk, index);
        if (++f->head_slot == kChunk) {
            drop_chunk(K, chunks, f->head_chunk);
            ++f->head_chunk;
            f->head_slot = 0;
            if (i + 1 < n) {
                push_chunk(K, chunks, f->head_chunk, false);
                lua_replace(K, chunk);
            }
        }
    }
    f->first += n;
    f->count -= n;
    if (f->count == 0 && f->head_slot != 0) {
        drop_chunk(K, chunks, f->head_chunk);
        ++f->head_chunk;
        f->head_slot = 0;
    }
    lua_remove(K, chunk);
    lua_remove(K, chunks);
}

// Puts values taken by a receive back in front of their queue: slot 2 the
// key, then the values, oldest first.
int keeper_op_unreceive(lua_State *K)
{
    const int n = lua_gettop(K) - 2;
    if (n <= 0)
        return 0;
    push_fifos(K, 1, true);
    const int fifos = lua_gettop(K);
    fifo *f = push_fifo(K, fifos, 2, true);
    const int slot = lua_gettop(K);
    int64_t at = f->head_slot - n;
    while (at < 0) {
        --f->head_chunk;
        at += kChunk;
    }
    f->head_slot = at;
    f->first -= n;
    f->count += n;
    store_values(K, slot, f, 0, 3, n);
    return 0;
}

int keeper_op_dump(lua_State *K)
{
    push_fifos(K, 1, false);
    if (lua_isnil(K, -1))
        return 0;
    const int fifos = lua_gettop(K);
    lua_newtable(K);
    const int result = lua_gettop(K);
    lua_pushnil(K);
    while (lua_next(K, fifos) != 0) {
        auto *f = static_cast<fifo *>(lua_touserdata(K, -1));
        lua_pushvalue(K, -2);
        lua_newtable(K);
        lua_pushnumber(K, static_cast<lua_Number>(f->first));
        lua_setfield(K, -2, "first");
        lua_pushnumber(K, static_cast<lua_Number>(f->count));
        lua_setfield(K, -2, "count");
        lua_pushnumber(K, static_cast<lua_Number>(f->limit));
        lua_setfield(K, -2, "limit");
        // The values by their index in the queue, as the chunks hide it.
        lua_createtable(K, 0, f->count < (1 << 20) ? static_cast<int>(f->count) : 0);
        lua_getuservalue(K, -4);
        const int chunks = lua_gettop(K);
        for (int64_t i = 0; i < f->count; ++i) {
            int64_t c;
            int index;
            locate(f, i, &c, &index);
            lua_pushnumber(K, static_cast<lua_Number>(f->first + i));
            push_chunk(K, chunks, c, false);
            lua_rawgeti(K, -1, index);
            lua_remove(K, -2);
            lua_rawset(K, chunks - 1);
        }
        lua_pop(K, 1);
        lua_setfield(K, -2, "fifo"); // copied when it crosses to the caller
        lua_rawset(K, result);
        lua_pop(K, 1);
    }
    return 1;
}

// ---- Linda methods

linda_record *check_linda(lua_State *L, int idx)
{
    auto *linda = static_cast<linda_record *>(deep_of(L, &linda_idfunc, idx));
    luaL_argcheck(L, linda != nullptr, idx, "expected a linda object!");
    return linda;
}

void check_key(lua_State *L, int idx)
{
    switch (lua_type(L, idx)) {
    case LUA_TBOOLEAN:
    case LUA_TNUMBER:
    case LUA_TSTRING:
    case LUA_TLIGHTUSERDATA:
        return;
    default:
        lua_pushfstring(L, "argument #%d: invalid key type (not a boolean, string, number or light userdata)", idx);
        lua_error(L);
    }
}

// Reads the optional timeout in slot 2; returns the slot of the first key.
int read_timeout(lua_State *L, double *timeout)
{
    *timeout = -1; // no limit
    int t = lua_type(L, 2);
    if (t == LUA_TNUMBER || (t == LUA_TSTRING && lua_isnumber(L, 2))) {
        *timeout = checked_timeout(L, 2, lua_tonumber(L, 2));
        return 3;
    }
    return t == LUA_TNIL ? 3 : 2;
}

keeper *checked_keeper(lua_State *L, KeeperGuard &guard)
{
    keeper *k = guard.get();
    if (!k || !k->L) {
        guard.release();
        raise_text(L, "no keeper states: lanes must be configured before lindas are used");
    }
    return k;
}

// Waits on a linda signal for the calling lane (or script), recording in
// the lane's record what it waits on so that a cancel request can wake it.
bool wait_on(lua_State *L, lane_record *lane, Signal *signal, keeper *k, double deadline, bool sending)
{
    int previous = RUNNING;
    if (lane) {
        LANES_ASSERT_L(L, lane->waiting_on.load() == nullptr);
        if (sending)
            LANES_ASSERT_L(L, lane->status.load() == RUNNING);
        previous = lane->status.load();
        lane->waiting_on.store(signal);
        lane->status.store(WAITING);
    }
    bool woken;
    if (!lane) {
        woken = wait_signal(signal, &k->lock, deadline);
    } else {
        // The wait is recorded before this last look at the flag, and a
        // canceller sets the flag before it looks for the wait: one of the
        // two sees the other. What may still slip past is a wake-up given
        // before the lane waits; the slices catch that one.
        for (;;) {
            if (cancel_pending(L)) {
                woken = true;
                break;
            }
            double slice = now_secs() + kCancelPollSeconds;
            const bool last = deadline == 0 || (deadline > 0 && deadline <= slice);
            woken = wait_signal(signal, &k->lock, last ? deadline : slice);
            if (woken || last)
                break;
        }
        lane->status.store(previous);
        lane->waiting_on.store(nullptr);
    }
    return woken;
}

[[noreturn]] void raise_copy_failure(lua_State *L, const std::string &error, const char *fallback)
{
    raise_text(L, error.empty() ? std::string(fallback) : error);
}

// Tries an operation in the linda's keeper until it proceeds, waiting on
// `signal` between tries, until the deadline or a cancel request. `attempt`
// runs with the keeper held and answers -1 (a copy failed, *error says
// why), 1 (done) or 0 (try again). Raises the failure or the cancel once
// the keeper is released; returns false on a timeout.
template <typename Attempt>
bool retry_in_keeper(lua_State *L, linda_record *linda, double timeout, Signal *signal, bool sending,
                     Attempt attempt)
{
    const double deadline = timeout_deadline(timeout);
    lane_record *lane = lane_of(L);
    int outcome = 0;
    bool cancelled = false;
    std::string error;
    {
        KeeperGuard guard(linda);
        keeper *k = checked_keeper(L, guard);
        for (;;) {
            outcome = attempt(k, &error);
            if (outcome != 0 || timeout == 0)
                break;
            if (cancel_pending(L)) {
                cancelled = true;
                break;
            }
            if (!wait_on(L, lane, signal, k, deadline, sending))
                break;
        }
    }
    if (outcome < 0)
        raise_copy_failure(L, error, "tried to copy unsupported types");
    if (cancelled)
        raise_cancel(L);
    return outcome > 0;
}

int linda_send(lua_State *L)
{
    linda_record *linda = check_linda(L, 1);
    double timeout;
    const int key = read_timeout(L, &timeout);
    check_key(L, key);
    const int top = lua_gettop(L);
    if (top <= key)
        raise_text(L, "no data to send");
    for (int i = key + 1; i <= top; ++i) {
        if (lua_isnil(L, i)) {
            lua_pushlightuserdata(L, nil_sentinel());
            lua_replace(L, i);
        }
    }
    const bool sent = retry_in_keeper(L, linda, timeout, &linda->read_signal, true,
                                      [&](keeper *k, std::string *error) {
        int n = run_in_keeper(k->L, &keeper_op_send, L, linda, key, error);
        if (n < 0)
            return -1;
        const bool stored = lua_toboolean(L, -1) != 0;
        lua_pop(L, n);
        return stored ? 1 : 0;
    });
    // Woken once the keeper is free, so that the receiver does not wake
    // only to wait for the lock: it was waiting already when the values
    // went in, and a wait begins under the lock.
    if (sent)
        wake_all(&linda->write_signal);
    lua_pushboolean(L, sent ? 1 : 0);
    return 1;
}

int linda_receive(lua_State *L)
{
    linda_record *linda = check_linda(L, 1);
    double timeout;
    const int key = read_timeout(L, &timeout);
    lua_CFunction op = &keeper_op_receive;
    lua_pushstring(L, batched_marker);
    const bool batched = lua_rawequal(L, key, -1) != 0;
    lua_pop(L, 1);
    int first = key;
    if (batched) {
        first = key + 1;
        check_key(L, first);
        lua_Integer min = luaL_checkinteger(L, first + 1);
        lua_Integer max = luaL_optinteger(L, first + 2, min);
        if (max < min)
            raise_text(L, "batched min/max error");
        lua_settop(L, first);
        lua_pushinteger(L, min);
        lua_pushinteger(L, max);
        op = &keeper_op_receive_batched;
    } else {
        const int top = lua_gettop(L);
        check_key(L, key);
        for (int i = key + 1; i <= top; ++i)
            check_key(L, i);
    }
    int results = 0;
    retry_in_keeper(L, linda, timeout, &linda->write_signal, false, [&](keeper *k, std::string *error) {
        int n = run_in_keeper(k->L, op, L, linda, first, error, &keeper_op_unreceive);
        if (n <= 0)
            return n < 0 ? -1 : 0;
        const int top = lua_gettop(L);
        for (int i = top - n + 1; i <= top; ++i) {
            if (lua_islightuserdata(L, i) && lua_touserdata(L, i) == nil_sentinel()) {
                lua_pushnil(L);
                lua_replace(L, i);
            }
        }
        results = n;
        return 1;
    });
    if (results > 0)
        wake_all(&linda->read_signal);
    return results;
}

int linda_set(lua_State *L)
{
    linda_record *linda = check_linda(L, 1);
    if (lua_gettop(L) > 3)
        luaL_argerror(L, 4, "too many arguments");
    check_key(L, 2);
    const bool has_value = !lua_isnoneornil(L, 3);
    bool failed = false;
    std::string error;
    {
        KeeperGuard guard(linda);
        keeper *k = checked_keeper(L, guard);
        if (run_in_keeper(k->L, &keeper_op_set, L, linda, 2, &error) < 0)
            failed = true;
        else if (has_value)
            wake_all(&linda->write_signal);
    }
    if (failed)
        raise_copy_failure(L, error, "tried to copy unsupported types");
    return 0;
}

int linda_get(lua_State *L)
{
    linda_record *linda = check_linda(L, 1);
    check_key(L, 2);
    lua_settop(L, 2);
    int n = 0;
    std::string error;
    {
        KeeperGuard guard(linda);
        keeper *k = checked_keeper(L, guard);
        n = run_in_keeper(k->L, &keeper_op_get, L, linda, 2, &error);
    }
    if (n < 0)
        raise_copy_failure(L, error, "tried to copy unsupported types");
    if (n > 0 && lua_islightuserdata(L, -1) && lua_touserdata(L, -1) == nil_sentinel()) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return n;
}

int linda_count(lua_State *L)
{
    linda_record *linda = check_linda(L, 1);
    const int top = lua_gettop(L);
    for (int i = 2; i <= top; ++i)
        check_key(L, i);
    int n = 0;
    std::string error;
    {
        KeeperGuard guard(linda);
        keeper *k = checked_keeper(L, guard);
        n = run_in_keeper(k->L, &keeper_op_count, L, linda, top >= 2 ? 2 : 0, &error);
    }
    if (n < 0)
        raise_text(L, "tried to count an invalid key");
    return n;
}

int linda_limit(lua_State *L)
{
    linda_record *linda = check_linda(L, 1);
    if (lua_gettop(L) != 3)
        luaL_argerror(L, 2, "wrong number of arguments");
    luaL_checknumber(L, 3);
    check_key(L, 2);
    int n = 0;
    std::string error;
    {
        KeeperGuard guard(linda);
        keeper *k = checked_keeper(L, guard);
        n = run_in_keeper(k->L, &keeper_op_limit, L, linda, 2, &error);
    }
    if (n < 0)
        raise_copy_failure(L, error, "tried to copy unsupported types");
    return 0;
}

int linda_deep(lua_State *L)
{
    linda_record *linda = check_linda(L, 1);
    lua_pushlightuserdata(L, linda);
    return 1;
}

int linda_dump(lua_State *L)
{
    auto *linda = static_cast<linda_record *>(deep_of(L, &linda_idfunc, 1));
    if (!linda)
        return 0;
    int n = 0;
    std::string error;
    {
        KeeperGuard guard(linda);
        keeper *k = checked_keeper(L, guard);
        n = run_in_keeper(k->L, &keeper_op_dump, L, linda, 0, &error);
    }
    if (n < 0)
        raise_copy_failure(L, error, "tried to copy unsupported types");
    return n;
}

void push_linda_text(lua_State *L, const linda_record *linda)
{
    if (!linda->name.empty()) {
        std::string text = "Linda: " + linda->name.substr(0, 24);
        lua_pushlstring(L, text.data(), text.size());
    } else {
        lua_pushfstring(L, "Linda: %p", static_cast<const void *>(linda));
    }
}

int linda_tostring(lua_State *L)
{
    push_linda_text(L, check_linda(L, 1));
    return 1;
}

int linda_concat(lua_State *L)
{
    bool any = false;
    for (int i = 1; i <= 2; ++i) {
        if (auto *linda = static_cast<linda_record *>(deep_of(L, &linda_idfunc, i))) {
            push_linda_text(L, linda);
            lua_replace(L, i);
            any = true;
        }
    }
    if (!any)
        raise_text(L, "internal error: linda_concat called on non-Linda");
    lua_settop(L, 2);
    lua_concat(L, 2);
    return 1;
}

void push_linda_metatable(lua_State *L)
{
    LANES_STACK_CHECK(L, top);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    lua_pushstring(L, "Linda");
    lua_setfield(L, -2, "__metatable");
    lua_pushcfunction(L, &linda_tostring);
    lua_setfield(L, -2, "__tostring");
    lua_pushcfunction(L, &linda_concat);
    lua_setfield(L, -2, "__concat");
    lua_pushcfunction(L, &linda_dump);
    lua_setfield(L, -2, "__towatch");
    const luaL_Reg methods[] = {
        {"send", &linda_send},   {"receive", &linda_receive}, {"set", &linda_set},
        {"get", &linda_get},     {"count", &linda_count},     {"limit", &linda_limit},
        {"deep", &linda_deep},   {"dump", &linda_dump},       {nullptr, nullptr},
    };
    luaL_setfuncs(L, methods, 0);
    lua_pushstring(L, batched_marker);
    lua_setfield(L, -2, "batched");
    LANES_STACK_END(L, top, 1);
}

} // namespace

void wake_lane_waiter(lane_record *lane)
{
    MutexGuard guard(&g_wake_lock);
    if (lane->status.load() != WAITING)
        return;
    if (Signal *signal = lane->waiting_on.load())
        wake_all(signal);
}

void *nil_sentinel()
{
    return const_cast<char *>(&kNilSentinel);
}

// ---- The keeper set

std::string create_keepers(int count, lua_CFunction on_state_create)
{
    MutexGuard guard(&g_keepers_setup);
    if (g_nb_keepers.load() > 0)
        return {};
    // A script chooses the count: a bad one is its error, not the end of
    // the process.
    if (count < 1)
        return "the number of keeper states must be at least 1 (got " + std::to_string(count) + ")";
    auto *ks = new (std::nothrow) keeper[static_cast<size_t>(count)];
    if (!ks)
        return "out of memory";
    for (int i = 0; i < count; ++i) {
        std::string error;
        lua_State *K = new_lane_state("*", on_state_create, &error);
        if (!K) {
            for (int j = 0; j < i; ++j) {
                lua_close(ks[j].L);
                close_mutex(&ks[j].lock);
            }
            delete[] ks;
            return error.empty() ? std::string("out of memory") : error;
        }
        lua_pushfstring(K, "Keeper #%d", i + 1);
        lua_setglobal(K, "decoda_name");
        lua_pushlightuserdata(K, const_cast<char *>(&kFifosKey));
        lua_newtable(K);
        lua_rawset(K, LUA_REGISTRYINDEX);
        create_mutex(&ks[i].lock);
        ks[i].L = K;
    }
    g_keepers.store(ks);
    g_nb_keepers.store(count);
    static std::once_flag registered;
    std::call_once(registered, [] { atexit(&close_keeper_states); });
    return {};
}

void close_keeper_states()
{
    const int n = g_nb_keepers.load();
    keeper *ks = g_keepers.load();
    if (!ks)
        return;
    for (int i = 0; i < n; ++i) {
        lua_State *K;
        {
            MutexGuard guard(&ks[i].lock);
            K = ks[i].L;
            ks[i].L = nullptr;
        }
        // Lindas collected while it closes find no state to clean up in.
        if (K)
            lua_close(K);
    }
    drain_deferred();
    g_nb_keepers.store(0);
    g_keepers.store(nullptr);
    for (int i = 0; i < n; ++i)
        close_mutex(&ks[i].lock);
    delete[] ks;
    MutexGuard guard(&g_deferred_lock);
    delete g_deferred;
    g_deferred = nullptr;
}

int keeper_count()
{
    return g_nb_keepers.load();
}

keeper *keeper_at(int i)
{
    keeper *ks = g_keepers.load();
    return ks && i >= 0 && i < g_nb_keepers.load() ? &ks[i] : nullptr;
}

keeper *keeper_for(const linda_record *linda)
{
    keeper *k = keeper_index(linda);
    if (k)
        lock_keeper(k);
    return k;
}

void release_keeper(keeper *k)
{
    bool outermost = false;
    if (t_held == k && --t_held_depth == 0) {
        t_held = nullptr;
        outermost = true;
    }
    unlock_mutex(&k->lock);
    if (outermost && !t_draining && g_deferred_count.load() > 0)
        drain_deferred();
}

namespace {

struct KeeperCall {
    lua_CFunction op;
    lua_State *L;
    const linda_record *linda;
    int nargs;
    std::string *error;
    bool copied = true;
};

// Runs protected in the keeper state: copies the arguments in and runs the
// operation, so that one protected call covers both.
int keeper_call(lua_State *K)
{
    auto *c = static_cast<KeeperCall *>(lua_touserdata(K, 1));
    lua_settop(K, 0);
    luaL_checkstack(K, 4, "Cannot grow stack!");
    lua_pushcfunction(K, c->op);
    lua_pushlightuserdata(K, const_cast<linda_record *>(c->linda));
    if (c->nargs > 0 && copy_values(c->L, K, c->nargs, c->error, true) != COPY_OK) {
        c->copied = false;
        return 0;
    }
    lua_call(K, 1 + c->nargs, LUA_MULTRET);
    return lua_gettop(K);
}

// Puts a keeper state's stack back as it was, also when a memory error in
// the caller's state unwinds through.
class KeeperTop {
public:
    explicit KeeperTop(lua_State *K) : K_(K), top_(lua_gettop(K)) {}
    ~KeeperTop() { lua_settop(K_, top_); }
    KeeperTop(const KeeperTop &) = delete;
    KeeperTop &operator=(const KeeperTop &) = delete;
    int top() const { return top_; }

private:
    lua_State *K_;
    int top_;
};

} // namespace

int run_in_keeper(lua_State *K, lua_CFunction op, lua_State *L, const linda_record *linda,
                  int first, std::string *error, lua_CFunction undo)
{
    if (error)
        error->clear();
    if (!lua_checkstack(K, 4))
        return -1;
    KeeperTop restore(K);
    const int top = restore.top();
    int nargs = first > 0 ? lua_gettop(L) - first + 1 : 0;
    KeeperCall call{op, L, linda, nargs > 0 ? nargs : 0, error};
    lua_pushcfunction(K, &keeper_call);
    lua_pushlightuserdata(K, &call);
    if (lua_pcall(K, 1, LUA_MULTRET, 0) != LUA_OK) {
        if (error)
            *error = lua_isstring(K, -1) ? lua_tostring(K, -1) : "error in a keeper operation";
        return -1;
    }
    if (!call.copied)
        return -1;
    const int results = lua_gettop(K) - top;
    // The caller's state runs the script that called: it may raise.
    if (results > 0 && copy_values(K, L, results, error, K != L) != COPY_OK) {
        if (undo && lua_checkstack(K, 2)) {
            lua_pushcfunction(K, undo);
            lua_insert(K, top + 1);
            lua_pushlightuserdata(K, const_cast<linda_record *>(linda));
            lua_insert(K, top + 2);
            lua_pcall(K, results + 1, 0, 0);
        }
        return -1;
    }
    return results;
}

// ---- Keeper operations

int keeper_op_send(lua_State *K)
{
    const int n = lua_gettop(K) - 2;
    push_fifos(K, 1, true);
    const int fifos = lua_gettop(K);
    fifo *f = push_fifo(K, fifos, 2, true);
    const int slot = lua_gettop(K);
    if (f->limit >= 0 && f->count + n > f->limit) {
        lua_pushboolean(K, 0);
        return 1;
    }
    fifo_push(K, slot, f, 3, n);
    lua_pushboolean(K, 1);
    return 1;
}

int keeper_op_receive(lua_State *K)
{
    const int top = lua_gettop(K);
    push_fifos(K, 1, false);
    if (lua_isnil(K, -1))
        return 0;
    const int fifos = lua_gettop(K);
    for (int key = 2; key <= top; ++key) {
        fifo *f = push_fifo(K, fifos, key, false);
        if (f && f->count > 0) {
            const int slot = lua_gettop(K);
            lua_pushvalue(K, key);
            fifo_pop(K, slot, f, 1);
            return 2;
        }
        lua_pop(K, 1);
    }
    return 0;
}

int keeper_op_receive_batched(lua_State *K)
{
    const lua_Integer min = lua_tointeger(K, 3);
    const lua_Integer max = lua_isnumber(K, 4) ? lua_tointeger(K, 4) : min;
    if (min < 1)
        return 0;
    push_fifos(K, 1, false);
    if (lua_isnil(K, -1))
        return 0;
    const int fifos = lua_gettop(K);
    fifo *f = push_fifo(K, fifos, 2, false);
    if (!f || f->count < min)
        return 0;
    const int slot = lua_gettop(K);
    const int64_t n = max < f->count ? max : f->count;
    if (!lua_checkstack(K, static_cast<int>(n) + 2))
        return 0;
    lua_pushvalue(K, 2);
    fifo_pop(K, slot, f, static_cast<int>(n));
    return static_cast<int>(n) + 1;
}

int keeper_op_set(lua_State *K)
{
    const bool drop = lua_isnoneornil(K, 3);
    lua_settop(K, 3);
    push_fifos(K, 1, true);
    const int fifos = lua_gettop(K);
    lua_pushvalue(K, 2);
    if (drop) {
        lua_pushnil(K);
    } else {
        fifo *f = push_new_fifo(K);
        fifo_push(K, lua_gettop(K), f, 3, 1);
    }
    lua_rawset(K, fifos);
    return 0;
}

int keeper_op_get(lua_State *K)
{
    push_fifos(K, 1, false);
    if (lua_isnil(K, -1))
        return 0;
    fifo *f = push_fifo(K, lua_gettop(K), 2, false);
    if (!f || f->count <= 0)
        return 0;
    lua_getuservalue(K, -1);
    push_chunk(K, lua_gettop(K), f->head_chunk, false);
    lua_rawgeti(K, -1, static_cast<int>(f->head_slot) + 1);
    return 1;
}

int keeper_op_count(lua_State *K)
{
    const int keys = lua_gettop(K) - 1;
    push_fifos(K, 1, false);
    const int fifos = lua_gettop(K);
    const bool none = lua_isnil(K, fifos);
    if (keys == 1) {
        fifo *f = none ? nullptr : push_fifo(K, fifos, 2, false);
        if (f)
            lua_pushnumber(K, static_cast<lua_Number>(f->count));
        else
            lua_pushnil(K);
        return 1;
    }
    lua_newtable(K);
    const int result = lua_gettop(K);
    if (none)
        return 1;
    if (keys == 0) {
        lua_pushnil(K);
        while (lua_next(K, fifos) != 0) {
            auto *f = static_cast<fifo *>(lua_touserdata(K, -1));
            lua_pop(K, 1);
            lua_pushvalue(K, -1);
            lua_pushnumber(K, static_cast<lua_Number>(f->count));
            lua_rawset(K, result);
        }
        return 1;
    }
    for (int key = 2; key <= keys + 1; ++key) {
        if (fifo *f = push_fifo(K, fifos, key, false)) {
            lua_pushvalue(K, key);
            lua_pushnumber(K, static_cast<lua_Number>(f->count));
            lua_rawset(K, result);
        }
        lua_pop(K, 1);
    }
    lua_pushvalue(K, result);
    return 1;
}

int keeper_op_limit(lua_State *K)
{
    const lua_Integer n = lua_tointeger(K, 3);
    push_fifos(K, 1, true);
    fifo *f = push_fifo(K, lua_gettop(K), 2, true);
    f->limit = n < 0 ? -1 : static_cast<int64_t>(n);
    return 0;
}

int keeper_op_clear(lua_State *K)
{
    lua_pushlightuserdata(K, const_cast<char *>(&kFifosKey));
    lua_rawget(K, LUA_REGISTRYINDEX);
    if (lua_istable(K, -1)) {
        lua_pushvalue(K, 1);
        lua_pushnil(K);
        lua_rawset(K, -3);
    }
    return 0;
}

void require_in_keepers(lua_State *L)
{
    const int name = lua_gettop(L);
    lua_getglobal(L, "package");
    luaL_checktype(L, name + 1, LUA_TTABLE);
    lua_getfield(L, name + 1, "path");
    luaL_checktype(L, name + 2, LUA_TSTRING);
    lua_getfield(L, name + 1, "cpath");
    luaL_checktype(L, name + 3, LUA_TSTRING);
    const std::string module = luaL_checkstring(L, name);
    const std::string path = lua_tostring(L, name + 2);
    const std::string cpath = lua_tostring(L, name + 3);
    lua_settop(L, name);

    const int n = keeper_count();
    for (int i = 0; i < n; ++i) {
        keeper *k = keeper_at(i);
        if (!k)
            break;
        std::string error;
        bool failed = false;
        lock_keeper(k);
        if (lua_State *K = k->L) {
            const int top = lua_gettop(K);
            lua_getglobal(K, "package");
            if (lua_istable(K, -1)) {
                lua_pushlstring(K, path.data(), path.size());
                lua_setfield(K, -2, "path");
                lua_pushlstring(K, cpath.data(), cpath.size());
                lua_setfield(K, -2, "cpath");
            }
            lua_getglobal(K, "require");
            lua_pushlstring(K, module.data(), module.size());
            if (lua_pcall(K, 1, 0, 0) != LUA_OK) {
                failed = true;
                error = lua_isstring(K, -1) ? lua_tostring(K, -1) : "(error object is not a string)";
            }
            lua_settop(K, top);
        }
        release_keeper(k);
        if (failed) {
            lua_pushfstring(L, "error requiring '%s' in keeper state: %s", module.c_str(), error.c_str());
            lua_error(L);
        }
    }
}

// ---- Lindas

void linda_idfunc(lua_State *L, const char *action)
{
    if (strcmp(action, "new") == 0) {
        auto *linda = new (std::nothrow) linda_record;
        LANES_ASSERT_L(L, linda != nullptr);
        if (lua_type(L, -1) == LUA_TSTRING) {
            size_t len = 0;
            const char *name = lua_tolstring(L, -1, &len);
            linda->name.assign(name, len);
        }
        create_signal(&linda->read_signal);
        create_signal(&linda->write_signal);
        lua_pushlightuserdata(L, linda);
    } else if (strcmp(action, "delete") == 0) {
        delete_linda(static_cast<linda_record *>(lua_touserdata(L, 1)));
    } else if (strcmp(action, "metatable") == 0) {
        push_linda_metatable(L);
    } else if (strcmp(action, "module") == 0) {
        lua_pushnil(L); // lindas need no module in a state that receives one
    }
}

int linda(lua_State *L)
{
    const int top = lua_gettop(L);
    if (top > 1)
        luaL_argerror(L, top, "too many arguments");
    if (top == 1)
        luaL_checktype(L, 1, LUA_TSTRING);
    deep_userdata_new(L, &linda_idfunc);
    return 1;
}

} // namespace lanes
