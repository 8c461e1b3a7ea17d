/*
 * Moves Lua values between separate states of one process and sets up the states that lanes run
 * in. Simple values are pushed straight across; the rest go through a protected call in the
 * destination, where tables and functions are rebuilt recursively with a per-call cache that keeps
 * cycles and shared references. Functions that cannot be dumped travel by name, through a two-way
 * database kept in each state's registry, so a name has to be known on both sides. Objects shared
 * between states are reached through proxies that count references on a common prelude, and the
 * object's idfunc deletes it when the last proxy is collected. Counters shared between threads are
 * changed under process-wide locks.
 */
#include "libs/lua/lanes_tools.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "lauxlib.h"
#include "lualib.h"

namespace lanes {

// Guards the reference counts of preludes, which proxies in different states, and so on different
// threads, change.
Mutex deep_lock;
// Guards g_last_metatable_id, so that two states never draw the same id.
Mutex mtid_lock;
// Held while a module loads through serialized_require. A module may itself require others on the
// same thread, which works because Mutex is recursive.
Mutex require_lock;

namespace {

// Registry keys: the addresses of these objects.
const char kMetatableIdsKey = 0;
// Leads to a table that maps both ways: idfunc to proxy metatable, for making proxies, and proxy
// metatable to idfunc, for recognising them.
const char kDeepLookupKey = 0;
// Leads to a table from deep object to this state's proxy for it. Its values are weak, so the
// cache does not keep a proxy alive.
const char kProxyCacheKey = 0;
const char kLaneSelfKey = 0;
// Not a registry key: its address is itself the error value that raise_cancel throws. Distinct
// objects have distinct addresses, so it cannot be mistaken for one of the keys above.
const char kCancelError = 0;

// Registry keys of the transfer database and its visit cache.
const char *const kTransferDatabaseKey = "ddea37aa-50c7-4d3f-8e0b-fb7a9d62bac5";
// Holds a count for each table met while names are registered. It outlives a single registration,
// so a table already walked is not walked again.
const char *const kVisitCacheKey = "d1059270-4976-4193-a55b-c952db5ab7cd";

// The metatable ids are drawn from one counter for the whole process.
int g_last_metatable_id = 0;

// Values nested deeper than this are refused rather than copied (or
// scanned): each level is a C++ frame, and a thread's stack is finite.
constexpr int kMaxNesting = 1000;

const char *base_name(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void *key_address(const char *key)
{
    return const_cast<char *>(key);
}

// Pushes the registry table under a light-userdata key, making it (weak
// in `mode` when given) on first use.
void push_registry_table(lua_State *L, const char *key, const char *mode = nullptr)
{
    lua_pushlightuserdata(L, key_address(key));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    // The mode takes effect only when the table is made; a later call that finds the table ignores
    // it.
    if (mode) {
        lua_newtable(L);
        lua_pushstring(L, mode);
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
    }
    lua_pushlightuserdata(L, key_address(key));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// The same for a registry table under a string key.
void push_named_registry_table(lua_State *L, const char *key)
{
    lua_getfield(L, LUA_REGISTRYINDEX, key);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, key);
}

// ---- Function kinds

enum class FunctionKind { C, Lua, Other };

// Stops a dump at its first write. lua_dump passes a writer's nonzero result back, so getting 666
// shows that there was bytecode to write.
int probe_writer(lua_State *, const void *, size_t, void *)
{
    return 666;
}

// Tells functions that can be dumped from those that have to be found by name. lua_dump works on
// the function at the top of the stack, hence the copy pushed first.
FunctionKind function_kind(lua_State *L, int idx)
{
    if (lua_iscfunction(L, idx))
        return FunctionKind::C;
    lua_pushvalue(L, idx);
    int rc = lua_dump(L, &probe_writer, nullptr);
    lua_pop(L, 1);
    return rc == 666 ? FunctionKind::Lua : FunctionKind::Other;
}

// ---- Dotted names

// Pushes the path segments 1..depth of the table at `path` joined by ".".
void push_joined_path(lua_State *L, int path, int depth)
{
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 1; i <= depth; ++i) {
        if (i > 1)
            luaL_addchar(&b, '.');
        // luaL_addvalue turns a number into text, but only in this pushed copy; the segment in the
        // path table stays as it was.
        lua_rawgeti(L, path, i);
        luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
}

// Only string and number keys can be written as a path segment: the function at t[1] becomes
// "t.1". The exact type is tested, and the key is not converted, because converting a key in place
// would confuse lua_next.
bool nameable_key(lua_State *L, int idx)
{
    int t = lua_type(L, idx);
    return t == LUA_TSTRING || t == LUA_TNUMBER;
}

// Names the functions of one table, then enters its sub-tables. A positive visit count means that
// the table was walked before or is still queued by a level further out, which will give it a
// shorter name; in both cases this call leaves it alone.
void populate_database(lua_State *L, int db, int visits, int path, int depth, int table)
{
    luaL_checkstack(L, 8, "Cannot grow stack!");
    lua_pushvalue(L, table);
    lua_rawget(L, visits);
    lua_Integer seen = lua_tointeger(L, -1);
    lua_pop(L, 1);
    if (seen > 0)
        return;
    lua_pushvalue(L, table);
    lua_pushinteger(L, seen + 1);
    lua_rawset(L, visits);
    if (depth >= kMaxNesting)
        return;

    // Functions of this table are named before its sub-tables are entered,
    // so each gets the shortest path found breadth first.
    lua_newtable(L);
    const int aside = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        // key at -2, value at -1
        if (!nameable_key(L, -2)) {
            lua_pop(L, 1);
            continue;
        }
        // Sub-tables are counted and put aside here, not entered yet. If X is reachable both as
        // "X" and as "a.X", the root's count for it makes the visit through "a" return at once,
        // and X is walked later under "X".
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, -1);
            lua_rawget(L, visits);
            lua_Integer count = lua_tointeger(L, -1);
            lua_pop(L, 1);
            lua_pushvalue(L, -1);
            lua_pushinteger(L, count + 1);
            lua_rawset(L, visits);
            lua_pushvalue(L, -2);
            lua_pushvalue(L, -2);
            lua_rawset(L, aside);
        } else if (lua_isfunction(L, -1) && function_kind(L, -1) != FunctionKind::Lua) {
            // Lua functions need no entry, since copy_function dumps them. The first name found
            // for a function is kept, so a later path to it does not replace the name.
            lua_pushvalue(L, -1);
            lua_rawget(L, db);
            bool named = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (!named) {
                lua_pushvalue(L, -2);
                lua_rawseti(L, path, depth + 1);
                push_joined_path(L, path, depth + 1);
                lua_pushvalue(L, -1);
                lua_pushvalue(L, -3);
                lua_rawset(L, db); // name -> function
                lua_pushvalue(L, -2);
                // The stack here is key, function, name, function. The insert puts the name on top
                // as the value, so that the same table also leads from function to name.
                lua_insert(L, -2);
                lua_rawset(L, db); // function -> name
            }
        }
        lua_pop(L, 1);
    }
    lua_pushnil(L);
    while (lua_next(L, aside) != 0) {
        const int sub = lua_gettop(L);
        lua_pushvalue(L, sub);
        lua_rawget(L, visits);
        // Takes back the one count this queue entry added. A table first met here drops from 1 to
        // nil and is entered; one walked before drops from 2 to 1 and is skipped. A table under
        // two keys of the parent goes 2, 1, nil and is entered at its second entry.
        lua_Integer count = lua_tointeger(L, -1) - 1;
        lua_pop(L, 1);
        lua_pushvalue(L, sub);
        if (count > 0)
            lua_pushinteger(L, count);
        else
            lua_pushnil(L);
        lua_rawset(L, visits);
        lua_pushvalue(L, sub - 1);
        lua_rawseti(L, path, depth + 1);
        populate_database(L, db, visits, path, depth + 1, sub);
        lua_pop(L, 1);
    }
    lua_pushnil(L);
    lua_rawseti(L, path, depth + 1);
    lua_pop(L, 1); // aside
}

// State of one search. The int members up to `result` are absolute stack slots, which stay valid
// while the recursion pushes above them.
struct NameSearch {
    int sought;
    int path;
    int visited;
    int result;
    // Larger than any path the search can reach: kMaxNesting limits paths to 1000 segments, so the
    // first match always replaces it.
    int best = 6666;
};

// Depth-first search for the value in slot `sought`, keeping the shortest path seen so far.
void search_names(lua_State *L, NameSearch &s, int table, int depth)
{
    // Paths found in this table have at least depth + 1 segments. With best at 2, say from
    // "string.format", a table at depth 1 could give no path shorter than 2, so it is not entered.
    if (depth + 1 >= s.best || depth >= kMaxNesting)
        return;
    luaL_checkstack(L, 6, "Cannot grow stack!");
    lua_pushvalue(L, table);
    lua_rawget(L, s.visited);
    bool seen = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (seen)
        return;
    // Marks the table only while it is on the current path, which stops cycles; the mark is taken
    // off again at the end of the call.
    lua_pushvalue(L, table);
    lua_pushboolean(L, 1);
    lua_rawset(L, s.visited);

    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        if (!nameable_key(L, -2)) {
            lua_pop(L, 1);
            continue;
        }
        lua_pushvalue(L, -2);
        lua_rawseti(L, s.path, depth + 1);
        if (lua_rawequal(L, -1, s.sought)) {
            if (depth + 1 < s.best) {
                s.best = depth + 1;
                push_joined_path(L, s.path, depth + 1);
                lua_replace(L, s.result);
            }
            lua_pop(L, 2); // the rest of this table is skipped
            break;
        }
        if (lua_istable(L, -1))
            search_names(L, s, lua_gettop(L), depth + 1);
        lua_pop(L, 1);
    }
    lua_pushnil(L);
    lua_rawseti(L, s.path, depth + 1);
    // A shorter path found later may lead here again.
    lua_pushvalue(L, table);
    lua_pushnil(L);
    lua_rawset(L, s.visited);
}

// Registers the tables of the modules L has loaded under their module
// names, for the modules loaded since the database last looked: require
// itself does not register them.
void register_loaded_modules(lua_State *L)
{
    luaL_checkstack(L, 6, "Cannot grow stack!");
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    const int loaded = lua_gettop(L);
    // The globals are fetched only to recognise them in the loop, where they also appear as a
    // loaded module.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    const int globals = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, loaded) != 0) {
        // The globals are named without a prefix, never as "_G.".
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1) && !lua_rawequal(L, -1, globals)) {
            // The key is known to be a string here, so lua_tostring converts nothing in place and
            // lua_next can go on from it.
            const char *name = lua_tostring(L, -2);
            register_native_functions(L, lua_gettop(L), name);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
}

// Pushes the transfer database's entry for the value at idx (nil if none).
void lookup_database(lua_State *L, int idx)
{
    push_named_registry_table(L, kTransferDatabaseKey);
    lua_pushvalue(L, idx);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

// ---- Copying

struct CopyContext {
    lua_State *from;
    lua_State *to;
    int first;   // first source slot to copy
    int n;       // values to copy
    int cache;   // slot of the copy cache in `to`
    // Tables and functions being copied at this moment, one inside another; the Nesting guard
    // keeps it.
    int nesting = 0;
    // Tells a top-level value whose type does not copy, which ends the copy without an error text,
    // from a failure that is raised as an error in `to`.
    int status = COPY_OK;
};

bool copy_one_value(CopyContext &c, int i, ValueRole role);

// Makes room in both states. A shortage in either is raised in `to`, because that is where the
// protected call of copy_values runs.
void need_room(CopyContext &c, int slots)
{
    if (!lua_checkstack(c.to, slots) || !lua_checkstack(c.from, slots))
        raise_text(c.to, "Cannot grow stack!");
}

// Counts one level for a scope. Lua errors are C++ exceptions in this build, so the count also
// goes down when a copy is abandoned. Counting 1000 levels passes; entering the 1001st raises.
class Nesting {
public:
    explicit Nesting(CopyContext &c) : c_(c)
    {
        if (++c_.nesting > kMaxNesting) {
            lua_pushfstring(c_.to, "Cannot copy a value nested more than %d levels deep", kMaxNesting);
            lua_error(c_.to);
        }
    }
    ~Nesting() { --c_.nesting; }
    Nesting(const Nesting &) = delete;
    Nesting &operator=(const Nesting &) = delete;
private:
    CopyContext &c_;
};

// Pushes the cache entry for a source object; returns its type. The cache
// is made on first use: most copies hold no table and no function.
int cache_lookup(CopyContext &c, const void *id)
{
    if (!lua_istable(c.to, c.cache)) {
        lua_newtable(c.to);
        lua_replace(c.to, c.cache);
    }
    lua_pushlightuserdata(c.to, const_cast<void *>(id));
    lua_rawget(c.to, c.cache);
    return lua_type(c.to, -1);
}

// Sets the cache entry of `id` to the value on top of `to` (popped).
void cache_store(CopyContext &c, const void *id)
{
    lua_pushlightuserdata(c.to, const_cast<void *>(id));
    lua_insert(c.to, -2);
    lua_rawset(c.to, c.cache);
}

// The id of the metatable at idx in L, made on first use.
lua_Integer metatable_id(lua_State *L, int idx)
{
    push_registry_table(L, &kMetatableIdsKey);
    lua_pushvalue(L, idx);
    lua_rawget(L, -2);
    lua_Integer id = lua_tointeger(L, -1);
    lua_pop(L, 1);
    if (id == 0) {
        {
            // Only the draw is locked; the registry table belongs to this state alone. An id is 1
            // or more, so the 0 that lua_tointeger gives for a missing entry means "none yet".
            MutexGuard guard(&mtid_lock);
            id = ++g_last_metatable_id;
        }
        lua_pushvalue(L, idx);
        lua_pushinteger(L, id);
        lua_rawset(L, -3);
        lua_pushinteger(L, id);
        lua_pushvalue(L, idx);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    return id;
}

// Gives the copy the destination's own version of the metatable and copies the metatable only the
// first time. If the source's metatable has id 7, the first transfer files its copy under 7 and
// later transfers reuse it. Sending such a table back finds 7 in the other direction and attaches
// the original metatable.
void copy_metatable(CopyContext &c, int table, int copy)
{
    if (!lua_getmetatable(c.from, table))
        return;
    const int mt = lua_gettop(c.from);
    lua_Integer id = metatable_id(c.from, mt);
    push_registry_table(c.to, &kMetatableIdsKey);
    const int ids = lua_gettop(c.to);
    lua_pushinteger(c.to, id);
    lua_rawget(c.to, ids);
    if (lua_isnil(c.to, -1)) {
        lua_pop(c.to, 1);
        if (!copy_one_value(c, mt, ValueRole::Metatable))
            raise_text(c.to, "Error copying a metatable");
        lua_pushinteger(c.to, id);
        lua_pushvalue(c.to, -2);
        lua_rawset(c.to, ids);
        // Without this reverse entry the copied metatable would be given a fresh id when it is
        // sent on, and a value coming home would get a second metatable in place of its first.
        lua_pushvalue(c.to, -1);
        lua_pushinteger(c.to, id);
        lua_rawset(c.to, ids);
    }
    lua_setmetatable(c.to, copy);
    lua_pop(c.to, 1); // ids
    lua_pop(c.from, 1); // mt
}

// Leaves the copy on top of `to`, either fresh or from the cache. A table reached twice in one
// copy therefore arrives as one table.
void copy_table(CopyContext &c, int i, ValueRole role)
{
    Nesting nesting(c);
    need_room(c, 8);
    const void *id = lua_topointer(c.from, i);
    if (cache_lookup(c, id) != LUA_TNIL)
        return;
    lua_pop(c.to, 1);
    lua_newtable(c.to);
    const int copy = lua_gettop(c.to);
    // Cached before it is filled: a table that contains itself finds this unfinished copy instead
    // of recursing without end.
    lua_pushvalue(c.to, copy);
    cache_store(c, id);

    lua_pushnil(c.from);
    while (lua_next(c.from, i) != 0) {
        const int value = lua_gettop(c.from);
        // A key that does not copy, such as a table or a function, pushes nothing, and its entry
        // is left out silently. A value that does not copy raises an error instead.
        if (copy_one_value(c, value - 1, ValueRole::Key)) {
            if (!copy_one_value(c, value, ValueRole::Normal)) {
                lua_pushfstring(c.to, "Unable to copy over type '%s' (in %s)",
                                luaL_typename(c.from, value),
                                role == ValueRole::Metatable ? "metatable" : "table");
                lua_error(c.to);
            }
            lua_rawset(c.to, copy);
        }
        lua_pop(c.from, 1);
    }
    copy_metatable(c, i, copy);
}

int dump_writer(lua_State *, const void *p, size_t size, void *ud)
{
    static_cast<std::string *>(ud)->append(static_cast<const char *>(p), size);
    return 0;
}

// Feeds a dumped chunk to lua_load in one piece, then reports size 0 as its end. It only points to
// the string, which has to outlive the load.
struct ChunkReader {
    const std::string *chunk;
    bool done = false;
};

const char *chunk_reader(lua_State *, void *ud, size_t *size)
{
    auto *r = static_cast<ChunkReader *>(ud);
    if (r->done) {
        *size = 0;
        return nullptr;
    }
    r->done = true;
    *size = r->chunk->size();
    return r->chunk->data();
}

// Translates a function through its name: source function to, say, "string.format", then that name
// to the destination's own function. Each side that has no entry registers its loaded modules and
// looks once more before the copy fails.
void find_native_function(CopyContext &c, int i)
{
    lookup_database(c.from, i);
    if (!lua_isstring(c.from, -1)) {
        lua_pop(c.from, 1);
        register_loaded_modules(c.from);
        lookup_database(c.from, i);
    }
    if (!lua_isstring(c.from, -1)) {
        lua_pop(c.from, 1);
        // Serves the error message only: it searches the globals for a path to the function, and
        // finds nil when there is none.
        name_search(c.from, i);
        const char *found = lua_tostring(c.from, -1);
        lua_pushfstring(c.to, "%s %s not found in origin transfer database.",
                        luaL_typename(c.from, i), found ? found : "(null)");
        lua_pop(c.from, 1);
        lua_error(c.to);
    }
    size_t len = 0;
    const char *name = lua_tolstring(c.from, -1, &len);
    lua_pushlstring(c.to, name, len);
    lua_pop(c.from, 1);
    const int nameSlot = lua_gettop(c.to);
    lookup_database(c.to, nameSlot);
    if (lua_isnil(c.to, -1)) {
        lua_pop(c.to, 1);
        register_loaded_modules(c.to);
        lookup_database(c.to, nameSlot);
    }
    if (lua_isnil(c.to, -1)) {
        lua_pushfstring(c.to, "function %s not found in destination transfer database.",
                        lua_tostring(c.to, nameSlot));
        lua_error(c.to);
    }
    // Takes the name out from under the function, so that exactly one value is left as the result.
    lua_remove(c.to, nameSlot);
}

// Rebuilds a Lua function from its bytecode and copies of its upvalues. The copies stay stacked
// above the function until all are there, which is why the loop asks for room at each turn.
void copy_function(CopyContext &c, int i)
{
    if (function_kind(c.from, i) != FunctionKind::Lua) {
        find_native_function(c, i);
        return;
    }
    std::string chunk;
    lua_pushvalue(c.from, i);
    int rc = lua_dump(c.from, &dump_writer, &chunk);
    lua_pop(c.from, 1);
    if (rc != 0)
        raise_text(c.to, "internal error: function dump failed.");
    ChunkReader reader{&chunk};
    // The chunk was dumped from a live function just now: the one binary
    // chunk loaded without a script asking for it.
    if (lua_load(c.to, &chunk_reader, &reader, nullptr, "b") != LUA_OK)
        lua_error(c.to); // the load message
    const int fn = lua_gettop(c.to);

    // The globals a function reaches through its environment are those of
    // the state it runs in, never a copy of the source's.
    lua_rawgeti(c.from, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    const int fromGlobals = lua_gettop(c.from);
    int count = 0;
    for (int n = 1;; ++n) {
        need_room(c, 4);
        if (lua_getupvalue(c.from, i, n) == nullptr)
            break;
        const int up = lua_gettop(c.from);
        // A local function that calls itself has itself as an upvalue. It gets the new function
        // directly, as the cache still holds only the "in progress" mark for it.
        if (lua_rawequal(c.from, up, i)) {
            lua_pushvalue(c.to, fn);
        } else if (lua_rawequal(c.from, up, fromGlobals)) {
            lua_rawgeti(c.to, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
        } else if (!copy_one_value(c, up, ValueRole::Normal)) {
            lua_pushfstring(c.to, "Cannot copy upvalue type '%s'", luaL_typename(c.from, up));
            lua_error(c.to);
        }
        lua_pop(c.from, 1);
        ++count;
    }
    lua_pop(c.from, 1); // globals
    // lua_setupvalue takes the value on top of the stack, which is the last upvalue copied, so the
    // numbers run downwards.
    for (int n = count; n >= 1; --n)
        lua_setupvalue(c.to, fn, n);
}

// Adds the cache to copy_function, so that a function reached twice is copied once.
void copy_function_cached(CopyContext &c, int i)
{
    Nesting nesting(c);
    need_room(c, 8);
    const void *id = lua_topointer(c.from, i);
    int cached = cache_lookup(c, id);
    if (cached == LUA_TFUNCTION)
        return;
    if (cached == LUA_TBOOLEAN)
        raise_text(c.to, "Recursive use of upvalues; cannot copy the function");
    lua_pop(c.to, 1);
    // The true marks a function whose upvalues are still being copied. For t.f = function() return
    // t end, copying f first goes through t back to f, meets the mark and raises. Copying t first
    // works, as t is already cached when f asks for it.
    lua_pushboolean(c.to, 1);
    cache_store(c, id);
    copy_function(c, i);
    lua_pushvalue(c.to, -1);
    cache_store(c, id);
}

// Pushes exactly one value on `to` and returns true, or pushes nothing and returns false when the
// type cannot be copied in that role. Failures inside a table or function raise in `to` instead.
bool copy_one_value(CopyContext &c, int i, ValueRole role)
{
    need_room(c, 2);
    switch (lua_type(c.from, i)) {
    case LUA_TNIL:
        if (role == ValueRole::Key)
            return false;
        lua_pushnil(c.to);
        return true;
    case LUA_TBOOLEAN:
        lua_pushboolean(c.to, lua_toboolean(c.from, i));
        return true;
    case LUA_TNUMBER:
        lua_pushnumber(c.to, lua_tonumber(c.from, i));
        return true;
    case LUA_TSTRING: {
        size_t len = 0;
        // The type is already known to be a string, so nothing is converted in place, which
        // matters when this is a key that lua_next still needs.
        const char *s = lua_tolstring(c.from, i, &len);
        lua_pushlstring(c.to, s, len);
        return true;
    }
    case LUA_TLIGHTUSERDATA:
        lua_pushlightuserdata(c.to, lua_touserdata(c.from, i));
        return true;
    case LUA_TTABLE:
        if (role == ValueRole::Key)
            return false;
        copy_table(c, i, role);
        return true;
    case LUA_TFUNCTION:
        if (role == ValueRole::Key)
            return false;
        copy_function_cached(c, i);
        return true;
    case LUA_TUSERDATA:
        if (role == ValueRole::Key)
            return false;
        // Only a proxy shares its object; any other block can only serve
        // as an identity on the other side.
        if (copy_deep(c.from, c.to, i) == nullptr)
            lua_pushlightuserdata(c.to, lua_touserdata(c.from, i));
        return true;
    default: // coroutines
        return false;
    }
}

// Runs in `to`, protected: errors raised while copying land in this call.
int copy_worker(lua_State *to)
{
    auto *c = static_cast<CopyContext *>(lua_touserdata(to, 1));
    if (!lua_checkstack(to, c->n + 8))
        raise_text(to, "Cannot grow stack!");
    lua_pushnil(to); // the place of the copy cache
    c->cache = lua_gettop(to);
    for (int k = 0; k < c->n; ++k) {
        if (!copy_one_value(*c, c->first + k, ValueRole::Normal)) {
            c->status = COPY_UNSUPPORTED;
            return 0;
        }
    }
    return c->n;
}

// The text of an error value, for the caller to raise elsewhere.
std::string error_text(lua_State *L, int idx)
{
    // Copies the text out of Lua, because callers pop the error value or close the state right
    // after. Other error values are only described by their type.
    size_t len = 0;
    if (lua_type(L, idx) == LUA_TSTRING || lua_type(L, idx) == LUA_TNUMBER) {
        const char *s = lua_tolstring(L, idx, &len);
        return std::string(s, len);
    }
    return std::string("(error object is a ") + luaL_typename(L, idx) + " value)";
}

// ---- Deep userdata

prelude **proxy_slot(lua_State *L, int idx)
{
    return static_cast<prelude **>(lua_touserdata(L, idx));
}

// The idfunc of the proxy at idx through L's deep lookup table, or null.
idfunc proxy_idfunc(lua_State *L, int idx)
{
    if (lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx))
        return nullptr;
    push_registry_table(L, &kDeepLookupKey);
    lua_insert(L, -2);
    lua_rawget(L, -2);
    idfunc f = lua_type(L, -1) == LUA_TLIGHTUSERDATA
                   ? reinterpret_cast<idfunc>(lua_touserdata(L, -1))
                   : nullptr;
    lua_pop(L, 2);
    return f;
}

// Finaliser of proxies. An empty slot belongs to a proxy that never came to count, or was already
// finalised, and is left alone.
int proxy_gc(lua_State *L)
{
    prelude **slot = proxy_slot(L, 1);
    prelude *p = slot ? *slot : nullptr;
    if (!p)
        return 0;
    *slot = nullptr;
    int32_t left;
    {
        // The count is changed and read under one lock, so only one proxy sees it reach 0. The
        // idfunc then runs without the lock.
        MutexGuard guard(&deep_lock);
        left = --p->refcount;
    }
    if (left > 0)
        return 0;
    idfunc f = proxy_idfunc(L, 1);
    LANES_ASSERT_L(L, f != nullptr);
    lua_settop(L, 0);
    lua_pushlightuserdata(L, p->deep);
    f(L, "delete");
    // The idfunc may leave its argument (top 1) or take it (top 0), but no more. The prelude is
    // deleted before the check raises, so that the error does not leak it.
    const int top = lua_gettop(L);
    delete p;
    if (top > 1)
        raise_text(L, "Bad idfunc on \"delete\": returned something");
    return 0;
}

// Pushes the metatable of f's proxies in L, asking f for it (and loading
// the module f names) the first time L meets the kind.
void push_deep_metatable(lua_State *L, idfunc f)
{
    luaL_checkstack(L, 6, "Cannot grow stack!");
    push_registry_table(L, &kDeepLookupKey);
    const int lookup = lua_gettop(L);
    lua_pushlightuserdata(L, reinterpret_cast<void *>(f));
    lua_rawget(L, lookup);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        int top = lua_gettop(L);
        f(L, "metatable");
        if (lua_gettop(L) != top + 1 || !lua_istable(L, -1))
            raise_text(L, "Bad idfunc on \"metatable\": did not return one");
        // Replaces any __gc the idfunc set: the reference count depends on this finaliser.
        lua_pushcfunction(L, &proxy_gc);
        lua_setfield(L, -2, "__gc");
        lua_pushlightuserdata(L, reinterpret_cast<void *>(f));
        lua_pushvalue(L, -2);
        lua_rawset(L, lookup);
        lua_pushvalue(L, -1);
        lua_pushlightuserdata(L, reinterpret_cast<void *>(f));
        lua_rawset(L, lookup);

        top = lua_gettop(L);
        f(L, "module");
        if (lua_gettop(L) != top + 1)
            raise_text(L, "Bad idfunc on \"module\": should return a single value");
        if (lua_type(L, -1) == LUA_TSTRING) {
            const int module = lua_gettop(L);
            lua_getglobal(L, "require");
            if (!lua_isfunction(L, -1))
                raise_text(L, "lanes receiving deep userdata should register the 'package' library");
            lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
            if (!lua_istable(L, -1))
                raise_text(L, "unexpected error while requiring a module");
            lua_pushvalue(L, module);
            lua_rawget(L, -2);
            bool loaded = !lua_isnil(L, -1);
            // Drops the _LOADED table and the looked-up entry, which leaves `require` on top for
            // either branch.
            lua_pop(L, 2);
            if (!loaded) {
                lua_pushvalue(L, module);
                lua_call(L, 1, 0);
            } else {
                lua_pop(L, 1);
            }
        }
        lua_settop(L, top); // the metatable stays
    }
    lua_remove(L, lookup);
}

} // namespace

// ---- Errors

void raise_text(lua_State *L, const std::string &text)
{
    // Lua copies the text here, with any zero bytes in it, so the caller's string may go away
    // while the error unwinds.
    lua_pushlstring(L, text.data(), text.size());
    lua_error(L);
    abort(); // lua_error does not return
}

// NaN fails every comparison, so timeout_deadline would pass it on as NaN, and wait_signal's test
// for deadline >= 0 would fail and leave a wait without limit.
double checked_timeout(lua_State *L, int idx, double timeout)
{
    if (std::isnan(timeout))
        raise_text(L, "argument #" + std::to_string(idx) + ": the time-out is NaN (not a number)");
    return timeout;
}

void raise_assert(lua_State *L, const char *file, int line, const char *condition)
{
    lua_pushfstring(L, "ASSERT failed: %s:%d '%s'", base_name(file), line, condition);
    lua_error(L);
    abort();
}

void raise_stack_assert(lua_State *L, int actual, int expected, const char *file, int line)
{
    lua_pushfstring(L, "STACK ASSERT failed (%d not %d): %s:%d", actual, expected, base_name(file), line);
    lua_error(L);
    abort();
}

// ---- Copying

int copy_values(lua_State *from, lua_State *to, int n, std::string *error, bool to_may_raise)
{
    if (n < 0 || n > lua_gettop(from))
        return COPY_TOO_FEW;
    if (n == 0)
        return COPY_OK;
    const int fromTop = lua_gettop(from);
    const int toTop = lua_gettop(to);
    if (!lua_checkstack(to, n + 3)) {
        if (error)
            *error = "Cannot grow stack!";
        return COPY_FAILED;
    }
    // Values that allocate nothing in the destination need no protection
    // (the common results of keeper operations), nor do strings where the
    // destination may raise: keys and messages are mostly these.
    bool plain = true;
    for (int i = fromTop - n + 1; plain && i <= fromTop; ++i) {
        switch (lua_type(from, i)) {
        case LUA_TNIL: case LUA_TBOOLEAN: case LUA_TNUMBER: case LUA_TLIGHTUSERDATA: break;
        case LUA_TSTRING: plain = to_may_raise; break;
        default: plain = false;
        }
    }
    if (plain) {
        for (int i = fromTop - n + 1; i <= fromTop; ++i) {
            switch (lua_type(from, i)) {
            case LUA_TNIL: lua_pushnil(to); break;
            case LUA_TBOOLEAN: lua_pushboolean(to, lua_toboolean(from, i)); break;
            case LUA_TNUMBER: lua_pushnumber(to, lua_tonumber(from, i)); break;
            case LUA_TSTRING: {
                size_t len = 0;
                const char *text = lua_tolstring(from, i, &len);
                lua_pushlstring(to, text, len);
                break;
            }
            default: lua_pushlightuserdata(to, lua_touserdata(from, i)); break;
            }
        }
        return COPY_OK;
    }
    // The context lives in this frame and is passed by address, which holds because the protected
    // call ends before the function returns.
    CopyContext c{from, to, fromTop - n + 1, n, 0};
    lua_pushcfunction(to, &copy_worker);
    lua_pushlightuserdata(to, &c);
    int rc = lua_pcall(to, 1, LUA_MULTRET, 0);
    // An error in the middle of a table or function leaves loop keys and values on the source
    // stack; this drops them.
    lua_settop(from, fromTop);
    if (rc != LUA_OK) {
        if (error)
            *error = error_text(to, -1);
        lua_settop(to, toTop);
        return COPY_FAILED;
    }
    if (c.status != COPY_OK) {
        lua_settop(to, toTop);
        return c.status;
    }
    return COPY_OK;
}

int move_values(lua_State *from, lua_State *to, int n, std::string *error)
{
    int rc = copy_values(from, to, n, error);
    // The values are popped even when the copy failed. With too few of them everything goes: asked
    // for 5 with 3 on the stack, it pops 3 and returns COPY_TOO_FEW.
    if (n > 0)
        lua_pop(from, n < lua_gettop(from) ? n : lua_gettop(from));
    return rc;
}

// ---- Transfer database

void register_native_functions(lua_State *L, int idx, const char *name)
{
    // Made absolute first, since the pushes below would shift a relative index.
    idx = lua_absindex(L, idx);
    luaL_checkstack(L, 8, "Cannot grow stack!");
    LANES_STACK_CHECK(L, top);
    push_named_registry_table(L, kTransferDatabaseKey);
    const int db = lua_gettop(L);
    push_named_registry_table(L, kVisitCacheKey);
    const int visits = lua_gettop(L);
    lua_newtable(L);
    const int path = lua_gettop(L);
    int depth = 0;
    // With the name "string" the path starts as {"string"} at depth 1, and format is filed as
    // "string.format". Without a name, functions get paths with no prefix, as the globals do.
    if (name) {
        lua_pushstring(L, name);
        lua_rawseti(L, path, 1);
        depth = 1;
    }
    populate_database(L, db, visits, path, depth, idx);
    lua_pop(L, 3);
    LANES_STACK_END(L, top, 0);
}

// Leaves exactly one value on the stack: the shortest path found from the globals, or nil.
void name_search(lua_State *L, int idx)
{
    idx = lua_absindex(L, idx);
    luaL_checkstack(L, 8, "Cannot grow stack!");
    lua_pushnil(L); // the result
    NameSearch s;
    s.sought = idx;
    s.result = lua_gettop(L);
    lua_newtable(L);
    s.path = lua_gettop(L);
    lua_newtable(L);
    s.visited = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    search_names(L, s, lua_gettop(L), 0);
    lua_settop(L, s.result);
}

// ---- Deep userdata

void push_deep_proxy(lua_State *L, idfunc f, prelude *p)
{
    luaL_checkstack(L, 6, "Cannot grow stack!");
    // One proxy per object and state: a hit returns the existing proxy, which is already counted,
    // so the count stays as it is. Lua clears weak values before it runs their finalisers, so a
    // dying proxy is not handed out again.
    push_registry_table(L, &kProxyCacheKey, "v");
    const int cache = lua_gettop(L);
    lua_pushlightuserdata(L, p->deep);
    lua_rawget(L, cache);
    if (!lua_isnil(L, -1)) {
        lua_remove(L, cache);
        return;
    }
    lua_pop(L, 1);
    // The proxy counts as a reference only once its metatable (and so its
    // finaliser) is in place: an error on the way must not leave a count
    // that nothing will ever take back.
    prelude **slot = static_cast<prelude **>(lua_newuserdata(L, sizeof(prelude *)));
    *slot = nullptr;
    push_deep_metatable(L, f);
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, p->deep);
    lua_pushvalue(L, -2);
    lua_rawset(L, cache);
    lua_remove(L, cache);
    {
        // Last of all, after every step that can raise. The count and the slot belong together:
        // the finaliser takes back a count only if the slot is filled.
        MutexGuard guard(&deep_lock);
        ++p->refcount;
    }
    *slot = p;
}

void deep_userdata_new(lua_State *L, idfunc f)
{
    // Owned here until a proxy counts it, so that a failing idfunc leaks
    // no prelude.
    std::unique_ptr<prelude> p(new (std::nothrow) prelude);
    LANES_ASSERT_L(L, p != nullptr);
    const int top = lua_gettop(L);
    f(L, "new");
    if (lua_gettop(L) != top + 1 || lua_type(L, -1) != LUA_TLIGHTUSERDATA)
        raise_text(L, "Bad idfunc on \"new\": did not return light userdata");
    p->deep = lua_touserdata(L, -1);
    lua_pop(L, 1);
    LANES_ASSERT_L(L, p->deep != nullptr);
    push_deep_proxy(L, f, p.get());
    // The proxy has its count now, and its finaliser deletes the prelude from here on.
    p.release();
}

prelude *prelude_of(lua_State *L, idfunc f, int idx)
{
    idx = lua_absindex(L, idx);
    // proxy_idfunc gives null for anything that is not a proxy, so a null f would match every such
    // value without the second test.
    if (proxy_idfunc(L, idx) != f || f == nullptr)
        return nullptr;
    prelude **slot = proxy_slot(L, idx);
    return slot ? *slot : nullptr;
}

void *deep_of(lua_State *L, idfunc f, int idx)
{
    prelude *p = prelude_of(L, f, idx);
    return p ? p->deep : nullptr;
}

// Pushes a proxy for the same object on `to`, or nothing when it returns null. The source proxy
// stays on its stack meanwhile, so its own count keeps the object alive until the new one is
// added.
idfunc copy_deep(lua_State *from, lua_State *to, int idx)
{
    idx = lua_absindex(from, idx);
    idfunc f = proxy_idfunc(from, idx);
    if (!f)
        return nullptr;
    prelude **slot = proxy_slot(from, idx);
    if (!slot || !*slot)
        return nullptr;
    push_deep_proxy(to, f, *slot);
    return f;
}

// ---- Lane states

namespace {

struct LibraryEntry {
    const char *name;
    lua_CFunction open;
};

// The base library is always opened; 5.2 keeps coroutines in a library of
// their own, opened like the others.
const LibraryEntry kLibraries[] = {
    {"package", luaopen_package}, {"table", luaopen_table}, {"io", luaopen_io},
    {"os", luaopen_os},           {"string", luaopen_string}, {"math", luaopen_math},
    {"debug", luaopen_debug},     {"base", nullptr},          {"coroutine", luaopen_coroutine},
};

void open_library_entry(lua_State *L, const LibraryEntry &e)
{
    // The base library is open already. Its entry still makes "base" a known name, so that a list
    // containing it is read on to the next name.
    if (!e.open)
        return;
    lua_pushcfunction(L, e.open);
    lua_pushstring(L, e.name);
    lua_call(L, 1, 1);
    if (lua_istable(L, -1))
        register_native_functions(L, -1, e.name);
    lua_pop(L, 1);
}

// Stands in for `require`, with the original as its upvalue. The error is caught while the lock is
// held and raised again after the lock is given up.
int serialized_require(lua_State *L)
{
    const int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    int rc;
    {
        MutexGuard guard(&require_lock);
        rc = lua_pcall(L, n, 1, 0);
    }
    if (rc != LUA_OK)
        lua_error(L);
    return 1;
}

struct LaneStateSetup {
    const char *libs;
    lua_CFunction on_state_create;
};

// Runs protected under new_lane_state, so an error from the hook or a library reaches its caller
// as text. The hook runs before any library is opened.
int set_up_lane_state(lua_State *L)
{
    auto *s = static_cast<LaneStateSetup *>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    if (s->on_state_create) {
        lua_pushcfunction(L, s->on_state_create);
        lua_call(L, 0, 0);
    }
    const bool all = s->libs && strcmp(s->libs, "*") == 0;
    if (all) {
        luaL_openlibs(L);
    } else {
        luaL_requiref(L, "_G", luaopen_base, 1);
        lua_pop(L, 1);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    // Has to follow the opening of the libraries, because only functions reachable at this moment
    // get a name.
    register_native_functions(L, -1, nullptr);
    lua_pop(L, 1);
    if (all)
        return 0;

    const char *p = s->libs ? s->libs : "";
    while (*p) {
        // Everything but letters and '*' separates names, so "io, string" gives "io" and "string".
        // The cast is needed because isalpha is undefined for negative char values.
        while (*p && !(isalpha(static_cast<unsigned char>(*p)) || *p == '*'))
            ++p;
        const char *start = p;
        while (*p && (isalpha(static_cast<unsigned char>(*p)) || *p == '*'))
            ++p;
        if (p == start)
            break;
        if (!open_named_library(L, start, static_cast<size_t>(p - start)))
            break;
    }
    // Comes after the list, since it is the package library that brings `require`; without it this
    // does nothing.
    serialize_require(L);
    return 0;
}

} // namespace

bool open_named_library(lua_State *L, const char *name, size_t len)
{
    if (len == 1 && name[0] == '*') {
        for (const LibraryEntry &e : kLibraries)
            open_library_entry(L, e);
        return true;
    }
    for (const LibraryEntry &e : kLibraries) {
        // The name is a piece of a longer list and has no terminator, so only len characters are
        // compared.
        if (strncmp(e.name, name, len) == 0) {
            open_library_entry(L, e);
            return true;
        }
    }
    return false;
}

void serialize_require(lua_State *L)
{
    lua_getglobal(L, "require");
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushcclosure(L, &serialized_require, 1);
    lua_setglobal(L, "require");
}

lua_State *new_lane_state(const char *libs, lua_CFunction on_state_create, std::string *error)
{
    lua_State *L = luaL_newstate();
    if (!L) {
        if (error)
            *error = "out of memory";
        return nullptr;
    }
    // With neither libraries nor a hook the state is returned bare, without even the base library.
    if (!libs && !on_state_create)
        return L;
    // The collector stays off until the state is complete; a failed set-up closes the state, so
    // only success turns it on again.
    lua_gc(L, LUA_GCSTOP, 0);
    LaneStateSetup setup{libs, on_state_create};
    lua_pushcfunction(L, &set_up_lane_state);
    lua_pushlightuserdata(L, &setup);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        if (error)
            *error = error_text(L, -1);
        lua_close(L);
        return nullptr;
    }
    lua_gc(L, LUA_GCRESTART, 0);
    return L;
}

// ---- Lanes

void *lane_self_key()
{
    return key_address(&kLaneSelfKey);
}

// Null in a state where no lane is stored, since lua_touserdata gives null for nil.
lane_record *lane_of(lua_State *L)
{
    lua_pushlightuserdata(L, lane_self_key());
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto *lane = static_cast<lane_record *>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return lane;
}

void *cancel_error()
{
    return key_address(&kCancelError);
}

// True for a cancel request as well as for a kill, and false in a state that belongs to no lane.
bool cancel_pending(lua_State *L)
{
    lane_record *lane = lane_of(L);
    return lane && (lane->cancel_requested.load() != 0 || lane->killed.load() != 0);
}

// Raises an address instead of a text, so whoever catches it can tell a cancel from a script's own
// error by comparing with cancel_error().
void raise_cancel(lua_State *L)
{
    lua_pushlightuserdata(L, cancel_error());
    lua_error(L);
    abort();
}

} // namespace lanes
