// Lindas, the message channels of lanes, and the keeper states that hold
// their queues. A linda is a deep object: every state that holds it has a
// proxy leading to one linda_record; its queued values live in one of a
// small process-wide set of keeper states, each behind its own lock.
#pragma once

#include <cstdint>
#include <string>

#include "lua.h"

#include "libs/lua/lanes_threading.h"

namespace lanes {

// Shared by every proxy of one linda, in any state.
struct linda_record {
    Signal read_signal;  // woken after values were taken
    Signal write_signal; // woken after values were added or set
    std::string name;
};

struct keeper {
    Mutex lock;
    lua_State *L = nullptr; // null once closed
};

struct lane_record;

// Wakes the linda signal a lane waits on, if it waits, so that it notices
// a cancel request. Safe without the keeper lock, also while the linda is
// being collected.
void wake_lane_waiter(lane_record *lane);

// The string that marks a batched receive (compared by raw equality).
extern const char *const batched_marker;
// The light userdata that stands for nil inside keeper states.
void *nil_sentinel();

// ---- The keeper set (process-wide)

// Makes `count` keeper states, each with every standard library and
// on_state_create run first, once per process: a later call keeps the set
// (and its count) already made. Returns an empty string, or the reason why
// no set could be made.
std::string create_keepers(int count, lua_CFunction on_state_create);
// Closes every keeper state and lock (run at process exit).
void close_keeper_states();
int keeper_count();
// Keeper number i (0-based), not locked; for tests and diagnostics.
keeper *keeper_at(int i);

// The keeper of a linda with its lock taken, or null when there are no
// keepers. Every keeper_for is paired with a release_keeper.
keeper *keeper_for(const linda_record *linda);
void release_keeper(keeper *k);

// Holds a linda's keeper for a scope.
class KeeperGuard {
public:
    explicit KeeperGuard(const linda_record *linda) : k_(keeper_for(linda)) {}
    ~KeeperGuard() { release(); }
    KeeperGuard(const KeeperGuard &) = delete;
    KeeperGuard &operator=(const KeeperGuard &) = delete;
    keeper *get() const { return k_; }
    void release() { if (k_) { release_keeper(k_); k_ = nullptr; } }
private:
    keeper *k_;
};

// Runs a keeper operation in the keeper state K (whose lock the caller
// holds) on the linda, with copies of L's slots from `first` to the top
// (none when first is 0) behind it, and moves its results to L. Returns
// their number, or -1 when an argument or a result could not be copied:
// *error then holds the text of a failure inside a value, or is empty when
// a value's type does not copy. When the results cannot be moved and
// `undo` is given, it runs in K on the linda and the results, so that
// values taken from a queue go back to it.
int run_in_keeper(lua_State *K, lua_CFunction op, lua_State *L, const linda_record *linda,
                  int first, std::string *error, lua_CFunction undo = nullptr);

// Keeper operations: slot 1 the linda (light userdata), then the arguments
// from the key on.
int keeper_op_send(lua_State *K);
int keeper_op_receive(lua_State *K);
int keeper_op_receive_batched(lua_State *K);
int keeper_op_set(lua_State *K);
int keeper_op_get(lua_State *K);
int keeper_op_count(lua_State *K);
int keeper_op_limit(lua_State *K);
int keeper_op_clear(lua_State *K);

// Requires the module named at the top of L's stack in every keeper state,
// with L's package.path and package.cpath.
void require_in_keepers(lua_State *L);

// ---- Lindas

// The idfunc of lindas ("new" takes the name from the top of the stack).
void linda_idfunc(lua_State *L, const char *action);
// The module function linda([name]): a new linda.
int linda(lua_State *L);

} // namespace lanes
