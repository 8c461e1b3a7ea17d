-- N protected calls of a Lua function that does not fail.
local n = tonumber(arg and arg[1]) or 100000
local pcall = pcall
local function ok() end
for _ = 1, n do pcall(ok) end
