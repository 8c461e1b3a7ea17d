-- Closures: counters, upvalues and higher-order functions.
local n = tonumber(arg and arg[1]) or 1
local function counter()
  local c = 0
  return function(d) c = c + d return c end
end
local function map(t, f) local r = {} for i = 1, #t do r[i] = f(t[i]) end return r end
local function filter(t, f) local r = {} for i = 1, #t do if f(t[i]) then r[#r + 1] = t[i] end end return r end
local function reduce(t, f, a) for i = 1, #t do a = f(a, t[i]) end return a end
local sum = 0
for _ = 1, n do
  local cs = {}
  for i = 1, 1000 do cs[i] = counter() end
  for _ = 1, 300 do for i = 1, 1000 do sum = sum + cs[i](i % 3) end end
  local data = {}
  for i = 1, 100000 do data[i] = i end
  for k = 1, 5 do
    local m = map(data, function(x) return x * k end)
    local f = filter(m, function(x) return x % 3 == 0 end)
    sum = sum + reduce(f, function(a, x) return a + x end, 0)
  end
end
io.write(sum, "\n")
