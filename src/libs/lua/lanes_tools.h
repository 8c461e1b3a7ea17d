// The lanes module's tools: copying values between script states, the
// transfer database that finds C functions again by name, deep userdata
// (one native object shared by every state through a proxy per state), new
// lane states with their libraries, the serialized require, and the parts
// of a lane's record that lindas and lanes both use.
//
// Script states share nothing: a value crosses from one state to another
// only by being copied, and both states must belong to the copying thread
// for the duration of the copy.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "lua.h"

#include "libs/lua/lanes_threading.h"

namespace lanes {

// ---- Process-wide locks (usable from the start of the process)

// Guards the reference counts of deep objects.
extern Mutex deep_lock;
// Guards the counter of metatable ids.
extern Mutex mtid_lock;
// Serializes module loading through the replaced require.
extern Mutex require_lock;

// ---- Raising errors

// Raises `text` as the error value in L, exactly as written.
[[noreturn]] void raise_text(lua_State *L, const std::string &text);
// A time-out read from slot idx, refused when it is NaN: no deadline can be
// made of it, and a wait on it would never end.
double checked_timeout(lua_State *L, int idx, double timeout);
// The module's internal checks, raised as script errors.
[[noreturn]] void raise_assert(lua_State *L, const char *file, int line, const char *condition);
[[noreturn]] void raise_stack_assert(lua_State *L, int actual, int expected, const char *file, int line);

#define LANES_ASSERT_L(L, cond) \
    ((cond) ? (void)0 : ::lanes::raise_assert((L), __FILE__, __LINE__, #cond))
#define LANES_STACK_CHECK(L, name) const int name = lua_gettop(L)
#define LANES_STACK_END(L, name, change)                                          \
    do {                                                                          \
        const int lanes_delta_ = lua_gettop(L) - (name);                          \
        if (lanes_delta_ != (change))                                             \
            ::lanes::raise_stack_assert((L), lanes_delta_, (change), __FILE__, __LINE__); \
    } while (0)

// ---- Copying values between states

enum class ValueRole { Normal, Key, Metatable };

enum CopyStatus {
    COPY_OK = 0,
    COPY_TOO_FEW = -1,     // the source holds fewer values than asked for
    COPY_UNSUPPORTED = -2, // a top-level value of a type that does not copy
    COPY_FAILED = -3,      // an error inside a value; *error holds its text
};

// Copies the top n values of `from` onto `to` (another state), in order.
// Neither state sees an error: a failure leaves both stacks as they were
// and returns a CopyStatus, with the text of a failure inside a value in
// *error. The caller raises it in the state whose script asked for the
// copy, once it has released every lock it holds.
// The one exception, when `to_may_raise` says that `to` runs protected
// (a script's own state, or a protected call): strings are then pushed
// directly, and a memory error while pushing one is raised in `to`.
int copy_values(lua_State *from, lua_State *to, int n, std::string *error, bool to_may_raise = false);
// copy_values, then pops the n values from `from` whatever the outcome.
int move_values(lua_State *from, lua_State *to, int n, std::string *error);

// ---- Transfer database

// Records the C functions reachable from the table at `idx` under their
// dotted names (prefixed by `name` when given) in L's transfer database.
void register_native_functions(lua_State *L, int idx, const char *name);
// Pushes the shortest dotted name under which L's globals reach the value
// at `idx`, or nil.
void name_search(lua_State *L, int idx);

// ---- Deep userdata

// Makes, frees and describes one kind of deep object: called with an
// action, "new", "delete", "metatable" or "module".
using idfunc = void (*)(lua_State *L, const char *action);

// The shared record of one deep object, outside every state.
struct prelude {
    int32_t refcount = 0; // proxies of the object in all states (deep_lock)
    void *deep = nullptr; // the object
};

// Makes a new object through the idfunc's "new" and pushes its proxy.
void deep_userdata_new(lua_State *L, idfunc f);
// Pushes L's proxy of the object (the same one while it lives).
void push_deep_proxy(lua_State *L, idfunc f, prelude *p);
// The object behind the value at idx if it is a proxy of f's kind, else null.
void *deep_of(lua_State *L, idfunc f, int idx);
// The prelude behind a proxy of f's kind at idx, else null.
prelude *prelude_of(lua_State *L, idfunc f, int idx);
// If the value at idx of `from` is a proxy, pushes `to`'s proxy of the same
// object and returns its idfunc; otherwise returns null and pushes nothing.
idfunc copy_deep(lua_State *from, lua_State *to, int idx);

// ---- Lane states

// A new script state. libs: null for none, "*" for every standard library
// as a global, else names separated by anything but letters ("table,string"):
// those libraries' C functions are known to the transfer database without
// their tables becoming globals. on_state_create, if given, runs first.
// Returns null with the reason in *error when no state can be made.
lua_State *new_lane_state(const char *libs, lua_CFunction on_state_create, std::string *error);
// Opens the libraries that `name` (len characters) stands for: "*" all,
// else the first whose name begins with it. False when it stands for none.
bool open_named_library(lua_State *L, const char *name, size_t len);
// Replaces L's global require by one that loads modules one at a time in
// the whole process.
void serialize_require(lua_State *L);

// ---- Lanes

enum lane_status : int { PENDING = 0, RUNNING = 1, WAITING = 2, DONE = 3, ERROR = 4, CANCELLED = 5 };

// A lane as its creator and its own thread both see it. The fields that
// both threads touch without a lock are atomic.
struct lane_record {
    Thread thread;
    lua_State *lane_state = nullptr;
    std::atomic<int> status{PENDING};
    std::atomic<Signal *> waiting_on{nullptr}; // set while WAITING in a linda call
    std::atomic<int> cancel_requested{0};
    std::atomic<int> killed{0};
    lane_record *selfdestruct_next = nullptr;
    LanesState *universe = nullptr; // of the state that created the lane
};

// Registry key (light userdata) under which a lane state keeps its record.
void *lane_self_key();
// The lane record of L, or null when L is not a lane's state.
lane_record *lane_of(lua_State *L);
// The light userdata raised as the error value that cancels a lane.
void *cancel_error();
// True when L is a lane whose cancellation (or kill) has been asked for.
bool cancel_pending(lua_State *L);
// Raises cancel_error() in L.
[[noreturn]] void raise_cancel(lua_State *L);

} // namespace lanes
