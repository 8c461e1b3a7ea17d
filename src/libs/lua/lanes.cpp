#include "libs/lua/lanes.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "lauxlib.h"

#include "libs/clientutil/logsink.h"
#include "libs/lua/core/redirect.h"
#include "libs/lua/lanes_keeper.h"
#include "libs/lua/lanes_threading.h"

namespace lanes {

namespace {

// ---- Keys and process-wide data

// Registry keys of a lane state: the addresses of these objects.
const char kFinalizersKey = 0;
const char kErrorModelKey = 0;
const char kTraceKey = 0;

void *registry_key(const char &key)
{
    return const_cast<char *>(&key);
}

// Set once the first set-up of the process has finished; never reset.
std::atomic<int32_t> g_setup_done{0};

// Lanes whose handle was collected while they ran: each frees itself when
// it ends, unless the sweep at the end of its universe takes it first. A
// null link means "not listed", so the list ends at a record of its own.
Mutex g_selfdestruct_lock;
lane_record g_list_end;
lane_record *g_selfdestruct_first = &g_list_end;

// Killed lanes that did not unwind in time (stuck in a C call): their
// thread goes on alone and their state and record are never freed, but
// stay known here (under the list lock).
std::vector<lane_record *> *g_abandoned = nullptr;

// How long a killed lane is given to unwind before it is left to itself:
// one stuck inside a C call cannot be stopped, and its state must not be
// closed under it.
constexpr double kKillGraceSeconds = 1.0;

// How often a waiter arms a killed lane's hook again: the lane thread may
// write its hook fields at the moment the killer does.
constexpr double kKillRearmSeconds = 0.05;

// The deepest level a lane's stack trace reaches.
constexpr int kMaxTraceLevels = 1000;

const char *const kStatusNames[] = {"pending", "running", "waiting", "done", "error", "cancelled"};

// A broken invariant of the thread bookkeeping: going on could free a
// record twice or close a state under a running thread.
[[noreturn]] void stop_process(const char *condition, const char *file, int line)
{
    const char *slash = strrchr(file, '/');
    log_assertion_failed(slash ? slash + 1 : file, line, condition);
}

#define LANES_STOP_UNLESS(cond) ((cond) ? (void)0 : stop_process(#cond, __FILE__, __LINE__))

void need_stack(lua_State *L, int n)
{
    if (!lua_checkstack(L, n))
        raise_text(L, "Cannot grow stack!");
}

bool is_cancel_error(lua_State *L, int idx)
{
    return lua_type(L, idx) == LUA_TLIGHTUSERDATA && lua_touserdata(L, idx) == cancel_error();
}

[[noreturn]] void raise_copy_failure(lua_State *L, const std::string &error)
{
    raise_text(L, error.empty() ? std::string("tried to copy unsupported types") : error);
}

// The universe of L: its own record, else that of its main thread (a
// coroutine made before the module was opened has none of its own).
LanesState *universe_of(lua_State *L)
{
    if (LanesState *U = lua_getlanesstate(L))
        return U;
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State *main = lua_tothread(L, -1);
    lua_pop(L, 1);
    LanesState *U = main ? lua_getlanesstate(main) : nullptr;
    if (U)
        lua_setlanesstate(L, U);
    return U;
}

// ---- Killing a lane

// Raised at every instruction of a killed lane, so that no pcall in it can
// keep the error: the body unwinds to run_lane whatever it catches.
void kill_hook(lua_State *L, lua_Debug *)
{
    raise_cancel(L);
}

// lua_sethook is the one call that may be made on a state while its own
// thread runs it (it is how Lua's interpreter stops a script on an
// interrupt). The lane's state stays open until its thread has ended.
void arm_kill(lane_record *lane)
{
    if (lua_State *S = lane->lane_state)
        lua_sethook(S, &kill_hook, LUA_MASKCOUNT, 1);
}

// Stops a lane from outside: there is no safe way to end a thread that may
// hold a keeper or allocator lock, so the lane is made to unwind itself.
void kill_lane(lane_record *lane)
{
    lane->cancel_requested.store(1);
    lane->killed.store(1);
    arm_kill(lane);
    wake_lane_waiter(lane);
}

// Waits up to `seconds` (negative: no limit) for a killed lane's thread to
// end; true once it has ended.
bool wait_killed(lane_record *lane, double seconds)
{
    const double deadline = seconds < 0 ? -1 : now_secs() + seconds;
    for (;;) {
        double slice = kKillRearmSeconds;
        if (deadline >= 0) {
            const double left = deadline - now_secs();
            if (left < slice)
                slice = left > 0 ? left : 0;
        }
        if (wait_thread(&lane->thread, slice))
            return true;
        if (deadline >= 0 && now_secs() >= deadline)
            return false;
        arm_kill(lane);
        wake_lane_waiter(lane);
    }
}

// Waits for a lane's thread up to `seconds`; true once it has ended (a
// record without a thread counts as ended).
bool wait_lane(lane_record *lane, double seconds)
{
    if (!lane->thread.valid)
        return true;
    if (lane->killed.load())
        return wait_killed(lane, seconds);
    return wait_thread(&lane->thread, seconds);
}

void close_lane_state(lane_record *lane)
{
    if (lane->lane_state) {
        lua_close(lane->lane_state);
        lane->lane_state = nullptr;
    }
}

// ---- The self-destruct list (its lock held)

void selfdestruct_enlist(lane_record *lane)
{
    LANES_STOP_UNLESS(lane->selfdestruct_next == nullptr);
    lane->selfdestruct_next = g_selfdestruct_first;
    g_selfdestruct_first = lane;
    LANES_STOP_UNLESS(lane->selfdestruct_next != nullptr);
}

bool selfdestruct_delist(lane_record *lane)
{
    if (lane->selfdestruct_next == nullptr)
        return false;
    for (lane_record **link = &g_selfdestruct_first; *link != &g_list_end; link = &(*link)->selfdestruct_next) {
        if (*link == lane) {
            *link = lane->selfdestruct_next;
            lane->selfdestruct_next = nullptr;
            return true;
        }
    }
    stop_process("lane found in the self-destruct list", __FILE__, __LINE__);
}

template <typename Fn>
void for_each_listed(const LanesState *universe, Fn fn)
{
    for (lane_record *lane = g_selfdestruct_first; lane != &g_list_end; lane = lane->selfdestruct_next) {
        if (lane->universe == universe)
            fn(lane);
    }
}

// ---- Cancelling

// 0: not ended within the timeout; 1: ended (or cancelled in time);
// 2: killed.
int request_cancel(lane_record *lane, double timeout, bool force)
{
    if (lane->killed.load())
        return 2;
    if (lane->status.load() >= DONE)
        return 1;
    lane->cancel_requested.store(1);
    wake_lane_waiter(lane);
    if (wait_thread(&lane->thread, timeout))
        return 1;
    if (!force)
        return 0;
    kill_lane(lane);
    return 2;
}

void cancel_count_hook(lua_State *L, lua_Debug *)
{
    lane_record *lane = lane_of(L);
    if (lane && lane->cancel_requested.load() != 0)
        raise_cancel(L);
}

// ---- Functions of a lane state

void push_finalizers(lua_State *L, bool create)
{
    lua_pushlightuserdata(L, registry_key(kFinalizersKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_isnil(L, -1) || !create)
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, registry_key(kFinalizersKey));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

int set_finalizer(lua_State *L)
{
    lua_settop(L, 1);
    push_finalizers(L, true);
    lua_pushvalue(L, 1);
    lua_rawseti(L, -2, static_cast<int>(lua_rawlen(L, -2)) + 1);
    return 0;
}

int set_debug_threadname(lua_State *L)
{
    const int last = lua_gettop(L) > 0 ? lua_gettop(L) : 1;
    luaL_checktype(L, last, LUA_TSTRING);
    name_thread(lua_tostring(L, last));
    lua_pushvalue(L, last);
    lua_setglobal(L, "decoda_name");
    return 0;
}

int cancel_test(lua_State *L)
{
    lane_record *lane = lane_of(L);
    lua_pushboolean(L, lane && lane->cancel_requested.load() != 0);
    return 1;
}

int set_error_reporting(lua_State *L)
{
    luaL_checktype(L, 1, LUA_TSTRING);
    const char *model = lua_tostring(L, 1);
    bool extended;
    if (strcmp(model, "extended") == 0)
        extended = true;
    else if (strcmp(model, "basic") == 0)
        extended = false;
    else
        raise_text(L, "unsupported error reporting model");
    lua_pushlightuserdata(L, registry_key(kErrorModelKey));
    lua_pushboolean(L, extended);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return 0;
}

// The message handler of a lane's body: keeps the stack trace of the error
// where run_lane finds it, and the error value unchanged.
int lane_error_handler(lua_State *L)
{
    if (is_cancel_error(L, 1))
        return 1;
    need_stack(L, 6);
    lua_pushlightuserdata(L, registry_key(kErrorModelKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool extended = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    lua_newtable(L);
    int entries = 0;
    lua_Debug ar;
    // Finding a level walks the stack from the top, so a trace of a body
    // that overflowed the stack (hundreds of thousands of levels) would
    // take minutes: the innermost levels are the ones that tell.
    for (int level = 1; level <= kMaxTraceLevels && lua_getstack(L, level, &ar); ++level) {
        if (extended) {
            lua_getinfo(L, "Sln", &ar);
            lua_createtable(L, 0, 5);
            lua_pushstring(L, ar.source);
            lua_setfield(L, -2, "source");
            lua_pushinteger(L, ar.currentline);
            lua_setfield(L, -2, "currentline");
            lua_pushstring(L, ar.name);
            lua_setfield(L, -2, "name");
            lua_pushstring(L, ar.namewhat);
            lua_setfield(L, -2, "namewhat");
            lua_pushstring(L, ar.what);
            lua_setfield(L, -2, "what");
            lua_rawseti(L, -2, ++entries);
        } else {
            lua_getinfo(L, "Sl", &ar);
            if (ar.currentline > 0) {
                lua_pushfstring(L, "%s:%d", ar.short_src, ar.currentline);
                lua_rawseti(L, -2, ++entries);
            }
        }
    }
    lua_pushlightuserdata(L, registry_key(kTraceKey));
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_settop(L, 1);
    return 1;
}

// Runs the finalizers, last registered first; after a failed body each
// gets its error value and trace (the two top slots). True when one of
// them failed: its error value is then on top of the stack.
bool call_finalizers(lua_State *L, bool failed)
{
    push_finalizers(L, false);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    const int list = lua_gettop(L);
    const int args = failed ? 2 : 0;
    for (int i = static_cast<int>(lua_rawlen(L, list)); i >= 1; --i) {
        need_stack(L, 4);
        lua_rawgeti(L, list, i);
        for (int a = 0; a < args; ++a)
            lua_pushvalue(L, list - args + a);
        if (lua_pcall(L, args, 0, 0) != LUA_OK) {
            lua_remove(L, list);
            return true;
        }
    }
    lua_remove(L, list);
    return false;
}

void set_lane_globals(lua_State *L)
{
    lua_register(L, "set_finalizer", &set_finalizer);
    lua_register(L, "set_debug_threadname", &set_debug_threadname);
    lua_register(L, "cancel_test", &cancel_test);
    lua_register(L, "set_error_reporting", &set_error_reporting);
}

// ---- The lane's thread

void *run_lane(void *arg)
{
    auto *lane = static_cast<lane_record *>(arg);
    lua_State *L = lane->lane_state;
    lane->status.store(RUNNING);
    set_lane_globals(L);

    // The trace of an earlier error must not pass for this one's.
    lua_pushlightuserdata(L, registry_key(kTraceKey));
    lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);

    lua_pushcfunction(L, &lane_error_handler);
    lua_insert(L, 1);
    const int rc = lua_pcall(L, lua_gettop(L) - 2, LUA_MULTRET, 1);
    lua_remove(L, 1);
    bool failed = rc != LUA_OK;
    if (failed) {
        // A memory error, or an error the handler itself could not
        // handle (a body that overflowed the stack), comes without a trace.
        lua_pushlightuserdata(L, registry_key(kTraceKey));
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (!lua_istable(L, -1) && !is_cancel_error(L, -2)) {
            lua_pop(L, 1);
            lua_newtable(L);
        }
    }

    // A killed lane ends as a terminated thread would: its finalizers do
    // not run.
    if (!lane->killed.load() && call_finalizers(L, failed)) {
        lua_insert(L, 1);
        lua_settop(L, 1);
        lua_newtable(L);
        failed = true;
    }
    lane->waiting_on.store(nullptr);

    const int final_status = !failed ? DONE : is_cancel_error(L, 1) ? CANCELLED : ERROR;
    bool listed;
    {
        MutexGuard guard(&g_selfdestruct_lock);
        listed = selfdestruct_delist(lane);
        if (!listed)
            lane->status.store(final_status);
    }
    if (listed) {
        // Nobody waits for the results.
        const pthread_t self = pthread_self();
        lua_close(L);
        delete lane;
        pthread_detach(self);
    }
    return nullptr;
}

// ---- The lane handle

int lane_gc(lua_State *L);

lane_record **handle_slot(lua_State *L, int idx)
{
    if (lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx))
        return nullptr;
    lua_pushliteral(L, "__gc");
    lua_rawget(L, -2);
    const bool lane = lua_tocfunction(L, -1) == &lane_gc;
    lua_pop(L, 2);
    return lane ? static_cast<lane_record **>(lua_touserdata(L, idx)) : nullptr;
}

lane_record *check_lane(lua_State *L, int idx)
{
    lane_record **slot = lua_gettop(L) >= idx ? handle_slot(L, idx) : nullptr;
    if (!slot || !*slot)
        raise_text(L, "invalid argument #1, did you use ':' as you should?");
    return *slot;
}

int lane_join(lua_State *L)
{
    lane_record *lane = check_lane(L, 1);
    const double timeout = checked_timeout(L, 2, luaL_optnumber(L, 2, -1));
    if (!wait_lane(lane, timeout))
        return 0;
    lua_State *S = lane->lane_state;
    if (!S)
        return 0;
    if (lane->killed.load()) {
        lua_pushnil(L);
        lua_pushliteral(L, "killed");
        return 2;
    }
    int results = 0;
    std::string error;
    const int status = lane->status.load();
    switch (status) {
    case DONE:
        results = lua_gettop(S);
        if (copy_values(S, L, results, &error) != COPY_OK)
            raise_copy_failure(L, error);
        break;
    case ERROR:
        need_stack(L, 3);
        lua_pushnil(L);
        if (copy_values(S, L, 2, &error) != COPY_OK)
            raise_copy_failure(L, error);
        results = 3;
        break;
    case CANCELLED:
        break;
    default:
        redirect_fprintf(stderr, "Status: %d\n", status);
        LANES_ASSERT_L(L, status == DONE || status == ERROR || status == CANCELLED);
    }
    close_lane_state(lane);
    return results;
}

int lane_cancel(lua_State *L)
{
    lane_record *lane = check_lane(L, 1);
    double timeout = 0;
    bool force;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        timeout = checked_timeout(L, 2, lua_tonumber(L, 2));
        force = lua_toboolean(L, 3) != 0;
    } else if (lua_isnil(L, 2)) {
        force = lua_toboolean(L, 3) != 0;
    } else {
        force = lua_toboolean(L, 2) != 0;
    }
    switch (request_cancel(lane, timeout, force)) {
    case 0:
        lua_pushboolean(L, 0);
        lua_pushliteral(L, "timeout");
        return 2;
    case 1:
        lua_pushboolean(L, 1);
        return 1;
    default:
        lua_pushboolean(L, 0);
        lua_pushliteral(L, "killed");
        return 2;
    }
}

// Raises the lane's error in the indexing script through the error and
// tostring functions the module found at configure.
[[noreturn]] void raise_lane_error(lua_State *L, int cache)
{
    need_stack(L, 5);
    lua_getmetatable(L, 1);
    lua_getfield(L, -1, "cached_error");
    lua_getfield(L, -2, "cached_tostring");
    lua_rawgeti(L, cache, -1);
    lua_call(L, 1, 1);
    lua_pushinteger(L, 3);
    lua_call(L, 2, 0);
    raise_text(L, "the lane's error function returned"); // error() does not
}

int lane_index(lua_State *L)
{
    LANES_ASSERT_L(L, lua_gettop(L) == 2);
    lane_record *lane = check_lane(L, 1);
    need_stack(L, 4);
    switch (lua_type(L, 2)) {
    case LUA_TNUMBER: {
        lua_getuservalue(L, 1);
        const int cache = lua_gettop(L);
        lua_pushvalue(L, 2);
        lua_rawget(L, cache);
        if (!lua_isnil(L, -1))
            return 1;
        lua_pop(L, 1);
        lua_rawgeti(L, cache, 0);
        const bool fetched = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        if (!fetched) {
            lua_pushboolean(L, 1);
            lua_rawseti(L, cache, 0);
            const int before = lua_gettop(L);
            lua_pushcfunction(L, &lane_join);
            lua_pushvalue(L, 1);
            lua_call(L, 1, LUA_MULTRET);
            const int n = lua_gettop(L) - before;
            const int status = lane->status.load();
            if (lane->killed.load() || status == DONE) {
                for (int i = 1; i <= n; ++i) {
                    lua_pushvalue(L, before + i);
                    lua_rawseti(L, cache, i);
                }
            } else if (status == ERROR) {
                // Nothing comes back when a join took the results already.
                if (n > 0) {
                    LANES_ASSERT_L(L, n == 3 && lua_isnil(L, before + 1) && lua_istable(L, before + 3));
                    lua_pushvalue(L, before + 2);
                    lua_rawseti(L, cache, -1);
                }
            } else if (status != CANCELLED) {
                lua_pushfstring(L, "Unexpected status: %s", lane_status_name(lane));
                lua_error(L);
            }
            lua_settop(L, before);
        }
        const lua_Integer key = lua_tointeger(L, 2);
        if (key != -1) {
            lua_rawgeti(L, cache, -1);
            const bool error = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (error)
                raise_lane_error(L, cache);
        }
        lua_rawgeti(L, cache, static_cast<int>(key));
        return 1;
    }
    case LUA_TSTRING: {
        if (strcmp(lua_tostring(L, 2), "status") == 0) {
            lua_pushstring(L, lane_status_name(lane));
            return 1;
        }
        lua_getmetatable(L, 1);
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (lua_iscfunction(L, -1))
            return 1;
        lua_pushfstring(L, "can't index a lane with '%s'", lua_tostring(L, 2));
        lua_error(L);
        return 0;
    }
    default:
        lua_getmetatable(L, 1);
        lua_getfield(L, -1, "cached_error");
        lua_pushliteral(L, "Unknown key: ");
        lua_pushvalue(L, 2);
        lua_concat(L, 2);
        lua_call(L, 1, 0);
        return 0;
    }
}

int lane_gc(lua_State *L)
{
    auto *slot = static_cast<lane_record **>(lua_touserdata(L, 1));
    lane_record *lane = slot ? *slot : nullptr;
    if (!lane)
        return 0;
    *slot = nullptr;
    if (lane->killed.load()) {
        redirect_fprintf(stderr, "** Joining with a killed thread (needs testing) **\n");
        if (wait_killed(lane, kKillGraceSeconds)) {
            close_lane_state(lane);
            redirect_fprintf(stderr, "** Joined ok **\n");
            delete lane;
            return 0;
        }
    }
    {
        MutexGuard guard(&g_selfdestruct_lock);
        if (lane->status.load() < DONE) {
            // The lane owns its record from now on.
            selfdestruct_enlist(lane);
            return 0;
        }
    }
    // The lane has written its last status; its thread is on its way out.
    wait_lane(lane, -1);
    close_lane_state(lane);
    delete lane;
    return 0;
}

// ---- The end-of-run sweep

int shutdown_sweep(lua_State *L)
{
    const double shutdown_timeout = lua_tonumber(L, lua_upvalueindex(1));
    const auto *universe = static_cast<const LanesState *>(lua_touserdata(L, lua_upvalueindex(2)));
    {
        MutexGuard guard(&g_selfdestruct_lock);
        bool any = false;
        for_each_listed(universe, [&](lane_record *lane) {
            any = true;
            if (lane->thread.valid && request_cancel(lane, 0.0001, false) != 1)
                wake_lane_waiter(lane);
        });
        if (!any)
            return 0;
    }

    const double deadline = now_secs() + shutdown_timeout;
    for (;;) {
        int listed = 0;
        int uncancelled = 0;
        usleep(1000);
        {
            MutexGuard guard(&g_selfdestruct_lock);
            for_each_listed(universe, [&](lane_record *lane) {
                ++listed;
                if (lane->cancel_requested.load() != 0)
                    ++uncancelled;
            });
        }
        if (listed == 0)
            break;
        const double now = now_secs();
        if (uncancelled == 0 || now >= deadline) {
            redirect_fprintf(stderr, "%d uncancelled lane(s) remain after waiting %fs at process end.\n", uncancelled,
                             shutdown_timeout - (deadline - now));
            break;
        }
    }

    std::vector<lane_record *> killed;
    std::vector<lane_record *> ended;
    {
        MutexGuard guard(&g_selfdestruct_lock);
        for (lane_record **link = &g_selfdestruct_first; *link != &g_list_end;) {
            lane_record *lane = *link;
            if (lane->universe != universe) {
                link = &lane->selfdestruct_next;
                continue;
            }
            *link = lane->selfdestruct_next;
            lane->selfdestruct_next = nullptr;
            if (wait_thread(&lane->thread, 0)) {
                ended.push_back(lane);
            } else {
                kill_lane(lane);
                killed.push_back(lane);
            }
        }
    }
    for (lane_record *lane : ended) {
        close_lane_state(lane);
        delete lane;
    }
    if (killed.empty())
        return 0;
    const double grace = now_secs() + kKillGraceSeconds;
    for (lane_record *lane : killed) {
        const double left = grace - now_secs();
        if (wait_killed(lane, left > 0 ? left : 0)) {
            close_lane_state(lane);
            delete lane;
        } else {
            // Stuck in a C call: it keeps its state and record, and its
            // thread ends on its own whenever the call returns.
            detach_thread(&lane->thread);
            MutexGuard guard(&g_selfdestruct_lock);
            if (!g_abandoned)
                g_abandoned = new std::vector<lane_record *>;
            g_abandoned->push_back(lane);
        }
    }
    redirect_fprintf(stderr, "Killed %d lane(s) at process end.\n", static_cast<int>(killed.size()));
    return 0;
}

// ---- Lane creation

// sql() and shell() belong to the script's own thread: the engine, its
// session and its state are not to be used from a lane's thread.
void lane_sql(lua_State *L, const char *)
{
    raise_text(L, "sql() is not available in a lane");
}

void lane_shell(lua_State *L, const char *)
{
    raise_text(L, "shell() is not available in a lane");
}

// The lane's global shell: the base library's one writes the command out
// before it asks the host, as if it had run.
int lane_shell_function(lua_State *L)
{
    raise_text(L, "shell() is not available in a lane");
}

// Closes a lane state that never got its thread.
class NewStateGuard {
public:
    explicit NewStateGuard(lua_State *S) : S_(S) {}
    ~NewStateGuard()
    {
        if (S_)
            lua_close(S_);
    }
    NewStateGuard(const NewStateGuard &) = delete;
    NewStateGuard &operator=(const NewStateGuard &) = delete;
    void release() { S_ = nullptr; }

private:
    lua_State *S_;
};

// Moves the top n values of L into S; a failure is raised in L.
void transfer(lua_State *L, lua_State *S, int n)
{
    std::string error;
    if (move_values(L, S, n, &error) != COPY_OK)
        raise_copy_failure(L, error);
}

bool has_package_paths(lua_State *L)
{
    lua_getglobal(L, "package");
    bool ok = false;
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "path");
        lua_getfield(L, -2, "cpath");
        ok = lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING;
        lua_pop(L, 2);
    }
    lua_pop(L, 1);
    return ok;
}

// Requires the module named at L's top in the new state S, then in every
// keeper state; the name stays on L.
void require_in_lane(lua_State *L, lua_State *S, bool fatal)
{
    LANES_STACK_CHECK(L, top);
    lua_getglobal(S, "require");
    if (lua_isnil(S, -1)) {
        lua_pop(S, 1);
        if (fatal)
            raise_text(L, "cannot pre-require modules without loading 'package' library first");
        return;
    }
    size_t len = 0;
    const char *name = lua_tolstring(L, -1, &len);
    lua_pushlstring(S, name, len);
    if (lua_pcall(S, 1, 0, 0) != LUA_OK) {
        const char *why = lua_tostring(S, -1);
        std::string reason = why ? why : std::string("(error object is a ") + luaL_typename(S, -1) + " value)";
        lua_pop(S, 1);
        if (!fatal)
            return;
        lua_pushfstring(L, "error requiring '%s' in lane state: %s", lua_tostring(L, -1), reason.c_str());
        lua_error(L);
    }
    // Keepers load with the creator's search paths; a creator without them
    // leaves the keepers as they are.
    if (has_package_paths(L))
        require_in_keepers(L);
    LANES_STACK_END(L, top, 0);
}

int thread_new(lua_State *L)
{
    const char *libs = luaL_optstring(L, 2, nullptr);
    const lua_CFunction on_state_create = lua_iscfunction(L, 3) ? lua_tocfunction(L, 3) : nullptr;
    const lua_Integer cancel_step = luaL_optinteger(L, 4, 0);
    const lua_Integer priority = luaL_optinteger(L, 5, 0);
    if (priority < -3 || priority > 3)
        raise_text(L, "Priority out of range: -3..+3 (" + std::to_string(priority) + ")");
    const int top = lua_gettop(L);
    need_stack(L, 8);

    std::string why;
    lua_State *S = new_lane_state(libs, on_state_create, &why);
    if (!S)
        raise_text(L, "'luaL_newstate()' failed; out of memory");
    NewStateGuard guard(S);
    lua_setparsehook(S, lua_getparsehook(L), lua_gethost(L));
    lua_sethostcallbacks(S, &lane_sql, &lane_shell);
    lua_setlanesstate(S, universe_of(L));
    lua_getglobal(S, "shell");
    const bool has_shell = lua_iscfunction(S, -1);
    lua_pop(S, 1);
    if (has_shell)
        lua_register(S, "shell", &lane_shell_function);

    if (!lua_isnil(L, 7)) {
        if (!lua_istable(L, 7))
            raise_text(L, std::string("expected package as table, got ") + luaL_typename(L, 7));
        lua_getglobal(S, "package");
        if (lua_istable(S, -1)) {
            for (const char *field : {"path", "cpath", "preload", "searchers"}) {
                lua_getfield(L, 7, field);
                if (lua_isnil(L, -1)) {
                    lua_pop(L, 1);
                    continue;
                }
                transfer(L, S, 1);
                lua_setfield(S, -2, field);
            }
        }
        lua_pop(S, 1);
    }

    lua_pushliteral(L, "lanes.core");
    require_in_lane(L, S, false);
    lua_pop(L, 1);

    if (!lua_isnil(L, 8)) {
        if (!lua_istable(L, 8))
            raise_text(L, std::string("expected required module list as a table, got ") + luaL_typename(L, 8));
        lua_Number place = 0;
        lua_pushnil(L);
        while (lua_next(L, 8) != 0) {
            ++place;
            if (lua_type(L, -1) != LUA_TSTRING || lua_type(L, -2) != LUA_TNUMBER || lua_tonumber(L, -2) != place)
                raise_text(L, "required module list should be a list of strings");
            require_in_lane(L, S, true);
            lua_pop(L, 1);
        }
    }

    // After the libraries and modules, so that the C functions they export
    // are found in the new state.
    if (!lua_isnil(L, 6)) {
        if (!lua_istable(L, 6))
            raise_text(L, std::string("Expected table, got ") + luaL_typename(L, 6));
        lua_rawgeti(S, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
        lua_pushnil(L);
        while (lua_next(L, 6) != 0) {
            lua_pushvalue(L, -2);
            lua_pushvalue(L, -2);
            transfer(L, S, 2);
            lua_rawset(S, -3);
            lua_pop(L, 1);
        }
        lua_pop(S, 1);
    }

    switch (lua_type(L, 1)) {
    case LUA_TFUNCTION:
        lua_pushvalue(L, 1);
        transfer(L, S, 1);
        break;
    case LUA_TSTRING: {
        size_t len = 0;
        const char *code = lua_tolstring(L, 1, &len);
        if (luaL_loadbuffer(S, code, len, code) != LUA_OK)
            raise_text(L, "error when parsing lane function code");
        break;
    }
    default:
        LANES_ASSERT_L(L, lua_type(L, 1) == LUA_TFUNCTION || lua_type(L, 1) == LUA_TSTRING);
    }
    LANES_ASSERT_L(L, lua_gettop(L) == top);
    if (top > 8) {
        std::string error;
        if (copy_values(L, S, top - 8, &error) != COPY_OK)
            raise_copy_failure(L, error);
    }

    auto *slot = static_cast<lane_record **>(lua_newuserdata(L, sizeof(lane_record *)));
    *slot = nullptr;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_setmetatable(L, -2);
    lua_newtable(L);
    lua_setuservalue(L, -2);
    auto *lane = new (std::nothrow) lane_record;
    if (!lane)
        raise_text(L, "out of memory");
    lane->lane_state = S;
    lane->universe = universe_of(L);

    lua_pushlightuserdata(S, lane_self_key());
    lua_pushlightuserdata(S, lane);
    lua_rawset(S, LUA_REGISTRYINDEX);
    if (cancel_step > 0)
        lua_sethook(S, &cancel_count_hook, LUA_MASKCOUNT, cancel_step > INT_MAX ? INT_MAX : static_cast<int>(cancel_step));

    const int rc = start_thread(&lane->thread, &run_lane, lane, static_cast<int>(priority));
    if (rc != 0) {
        delete lane;
        lua_pushfstring(L, "CreateThread() failed! (%d)", rc);
        lua_error(L);
    }
    guard.release();
    *slot = lane;
    return 1;
}

// ---- Module functions

int module_now_secs(lua_State *L)
{
    lua_pushnumber(L, now_secs());
    return 1;
}

lua_Integer int_field(lua_State *L, int table, const char *name)
{
    lua_getfield(L, table, name);
    const lua_Integer value = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return value;
}

int wakeup_conv(lua_State *L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    struct tm t{};
    t.tm_year = static_cast<int>(int_field(L, 1, "year") - 1900);
    t.tm_mon = static_cast<int>(int_field(L, 1, "month") - 1);
    t.tm_mday = static_cast<int>(int_field(L, 1, "day"));
    t.tm_hour = static_cast<int>(int_field(L, 1, "hour"));
    t.tm_min = static_cast<int>(int_field(L, 1, "min"));
    t.tm_sec = static_cast<int>(int_field(L, 1, "sec"));
    lua_getfield(L, 1, "isdst");
    t.tm_isdst = lua_isboolean(L, -1) ? lua_toboolean(L, -1) : -1;
    lua_pop(L, 1);
    lua_pushnumber(L, static_cast<lua_Number>(mktime(&t)));
    return 1;
}

int nameof(lua_State *L)
{
    const int n = lua_gettop(L);
    if (n > 1)
        luaL_argerror(L, n, "too many arguments.");
    if (n == 0) {
        lua_pushliteral(L, "nil");
        lua_pushnil(L);
        return 2;
    }
    lua_pushstring(L, luaL_typename(L, 1));
    switch (lua_type(L, 1)) {
    case LUA_TNIL:
    case LUA_TBOOLEAN:
    case LUA_TLIGHTUSERDATA:
    case LUA_TNUMBER:
    case LUA_TSTRING:
        lua_pushvalue(L, 1);
        return 2;
    default:
        name_search(L, 1);
        return 2;
    }
}

int set_singlethreaded(lua_State *L)
{
    luaL_optinteger(L, 1, 1);
    raise_text(L, "not implemented");
}

// ---- Set-up

// Gives the set-up back when it fails, so that a later configure can try
// again instead of waiting for a set-up that never finishes.
class SetupClaim {
public:
    explicit SetupClaim(LanesState *U) : U_(U) {}
    ~SetupClaim()
    {
        if (U_)
            U_->init_count.store(0);
    }
    SetupClaim(const SetupClaim &) = delete;
    SetupClaim &operator=(const SetupClaim &) = delete;
    void done() { U_ = nullptr; }

private:
    LanesState *U_;
};

void lanes_process_setup(lua_State *L, LanesState *U, int nb_keepers, lua_CFunction on_state_create,
                         double shutdown_timeout)
{
    LANES_STACK_CHECK(L, top);
    // The clock and the process-wide locks need no set-up here: the clock
    // reads UTC directly and the locks are usable from the start.
    serialize_require(L);
    const std::string why = create_keepers(nb_keepers, on_state_create);
    if (!why.empty())
        raise_text(L, "Unable to initialize: " + why);

    lua_pushliteral(L, "lanes-timer");
    deep_userdata_new(L, &linda_idfunc);
    lua_remove(L, -2);
    prelude *timer = prelude_of(L, &linda_idfunc, -1);
    LANES_ASSERT_L(L, timer != nullptr && timer->refcount == 1);

    // The marker lives in the registry as long as this state, keeping the
    // timer linda alive; closing the state finalises it, which sweeps the
    // lanes of the universe.
    lua_newuserdata(L, 1);
    lua_createtable(L, 0, 2);
    lua_pushnumber(L, shutdown_timeout);
    lua_pushlightuserdata(L, U);
    lua_pushcclosure(L, &shutdown_sweep, 2);
    lua_setfield(L, -2, "__gc");
    lua_pushliteral(L, "AtExit");
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    U->timer_deep.store(timer);
    LANES_STACK_END(L, top, 0);
}

int configure(lua_State *L)
{
    LanesState *U = universe_of(L);
    LANES_ASSERT_L(L, U != nullptr);
    LANES_ASSERT_L(L, lua_type(L, lua_upvalueindex(1)) == LUA_TSTRING);
    const int nb_keepers = static_cast<int>(lua_tointeger(L, 1));
    const lua_CFunction on_state_create = lua_iscfunction(L, 2) ? lua_tocfunction(L, 2) : nullptr;
    const double shutdown_timeout = lua_tonumber(L, 3);
    lua_settop(L, 0);
    need_stack(L, 8);

    int32_t unclaimed = 0;
    if (U->init_count.compare_exchange_strong(unclaimed, 1)) {
        SetupClaim claim(U);
        lanes_process_setup(L, U, nb_keepers, on_state_create, shutdown_timeout);
        claim.done();
        g_setup_done.store(1);
    } else {
        while (g_setup_done.load() == 0)
            usleep(1000);
    }
    prelude *timer = U->timer_deep.load();
    LANES_STOP_UNLESS(timer != nullptr);

    lua_pushvalue(L, lua_upvalueindex(2));
    const int module = lua_gettop(L);
    lua_pushnil(L);
    lua_setfield(L, module, "configure");
    const luaL_Reg functions[] = {
        {"linda", &linda},
        {"now_secs", &module_now_secs},
        {"wakeup_conv", &wakeup_conv},
        {"nameof", &nameof},
        {"set_singlethreaded", &set_singlethreaded},
        {nullptr, nullptr},
    };
    luaL_setfuncs(L, functions, 0);

    lua_createtable(L, 0, 8);
    lua_pushcfunction(L, &lane_gc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, &lane_index);
    lua_setfield(L, -2, "__index");
    lua_getglobal(L, "error");
    LANES_ASSERT_L(L, lua_isfunction(L, -1));
    lua_setfield(L, -2, "cached_error");
    lua_getglobal(L, "tostring");
    LANES_ASSERT_L(L, lua_isfunction(L, -1));
    lua_setfield(L, -2, "cached_tostring");
    lua_pushcfunction(L, &lane_join);
    lua_setfield(L, -2, "join");
    lua_pushcfunction(L, &lane_cancel);
    lua_setfield(L, -2, "cancel");
    lua_pushliteral(L, "Lane");
    lua_setfield(L, -2, "__metatable");
    lua_pushcclosure(L, &thread_new, 1);
    lua_setfield(L, module, "thread_new");

    push_deep_proxy(L, &linda_idfunc, timer);
    lua_setfield(L, module, "timer_gateway");
    lua_pushliteral(L, "3.4.0");
    lua_setfield(L, module, "version");
    lua_pushinteger(L, 3);
    lua_setfield(L, module, "max_prio");
    lua_pushlightuserdata(L, cancel_error());
    lua_setfield(L, module, "cancel_error");

    // The module first, so that its functions are named after it.
    register_native_functions(L, module, lua_tostring(L, lua_upvalueindex(1)));
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    register_native_functions(L, -1, nullptr);
    lua_settop(L, 0);
    return 0;
}

// Every record ever made, so that they stay reachable however long lanes
// and keeper states refer to them.
std::atomic<LanesState *> g_universes{nullptr};

LanesState *new_universe()
{
    auto *U = new LanesState;
    LanesState *head = g_universes.load();
    do
        U->next_universe = head;
    while (!g_universes.compare_exchange_weak(head, U));
    return U;
}

} // namespace

const char *lane_status_name(const lane_record *lane)
{
    if (lane->killed.load() != 0)
        return "killed";
    const int status = lane->status.load();
    return status >= PENDING && status <= CANCELLED ? kStatusNames[status] : "unknown";
}

int selfdestruct_count(const LanesState *universe)
{
    MutexGuard guard(&g_selfdestruct_lock);
    int n = 0;
    for_each_listed(universe, [&](lane_record *) { ++n; });
    return n;
}

int lanes_core_open(lua_State *L)
{
    LanesState *U = universe_of(L);
    if (!U) {
        U = new_universe();
        lua_setlanesstate(L, U);
        lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
        lua_State *main = lua_tothread(L, -1);
        lua_pop(L, 1);
        if (main && !lua_getlanesstate(main))
            lua_setlanesstate(main, U);
    }
    need_stack(L, 6);
    lua_newtable(L);
    const int module = lua_gettop(L);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, module);
    lua_pushcclosure(L, &configure, 2);
    if (U->init_count.load() == 0) {
        lua_setfield(L, module, "configure");
    } else {
        // A lane's state in a set-up universe: configured at once.
        lua_pushinteger(L, 666);
        lua_pushnil(L);
        lua_call(L, 2, 0);
    }
    lua_settop(L, module);
    return 1;
}

} // namespace lanes
