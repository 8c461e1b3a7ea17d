-- N raised and caught errors, pcall(error, "x"), and nothing else.
local n = tonumber(arg and arg[1]) or 100000
local pcall, error = pcall, error
for _ = 1, n do pcall(error, "x") end
