-- N errors raised inside a wrapped coroutine and caught by pcall through
-- the wrapper, coroutine.wrap's function made anew for each.
local n = tonumber(arg and arg[1]) or 100000
local pcall, error, wrap = pcall, error, coroutine.wrap
local function fail() error("x") end
for _ = 1, n do pcall(wrap(fail)) end
