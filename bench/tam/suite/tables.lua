-- Tables: array fill, insert and remove, sort, hash keys, iteration.
local n = tonumber(arg and arg[1]) or 1
local total = 0
for round = 1, n do
  local a = {}
  for i = 1, 200000 do a[i] = (i * 7919 + round) % 100003 end
  table.sort(a)
  local q = {}
  for i = 1, 100000 do table.insert(q, i) end
  while #q > 50000 do table.remove(q) end
  local h = {}
  for i = 1, 100000 do h["k" .. (i % 5000)] = (h["k" .. (i % 5000)] or 0) + i end
  for _, v in pairs(h) do total = total + v end
  for _, v in ipairs(a) do total = total + v end
  total = total + #q
end
io.write(total, "\n")
