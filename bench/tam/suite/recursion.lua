-- Function calls: naive Fibonacci and Ackermann.
local n = tonumber(arg and arg[1]) or 1
local function fib(k) if k < 2 then return k end return fib(k - 1) + fib(k - 2) end
local function ack(m, k)
  if m == 0 then return k + 1 end
  if k == 0 then return ack(m - 1, 1) end
  return ack(m - 1, ack(m, k - 1))
end
local s = 0
for _ = 1, n do s = s + fib(30) + ack(2, 500) end
io.write(s, "\n")
