// The module "lanes.core": threads for Tam scripts. A lane runs a script
// function on a thread of its own in a script state of its own; lanes and
// their creator talk through lindas. This unit opens and configures the
// module, creates lanes, runs them, and gives their creator the handle that
// joins, cancels and indexes them; closing the state that configured the
// module cancels, and in the end kills, the lanes its script left running.
#pragma once

#include <atomic>
#include <cstdint>

#include "lua.h"

#include "libs/lua/lanes_tools.h"

// Shared by a script state that configured the module and every lane
// created from it (a script universe). Never freed: lanes and keeper states
// refer to it for as long as they live.
struct LanesState {
    // 0 until the first configure claims the set-up, then 1.
    std::atomic<int32_t> init_count{0};
    // The universe's timer linda, once the set-up has made it.
    std::atomic<lanes::prelude *> timer_deep{nullptr};
    // The record made before this one (records are kept in a list).
    LanesState *next_universe = nullptr;
};

namespace lanes {

// The module's opener (the module name in slot 1, as require passes it);
// returns the module table, configured already in a set-up universe.
int lanes_core_open(lua_State *L);

// "pending", "running", "waiting", "done", "error", "cancelled", or "killed"
// for a lane that was killed whatever its status.
const char *lane_status_name(const lane_record *lane);

// Lanes of a universe whose handle was collected while they ran; they free
// themselves when they end (for tests and diagnostics).
int selfdestruct_count(const LanesState *universe);

} // namespace lanes
