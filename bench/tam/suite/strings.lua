-- Strings: building, formatting, patterns and slicing.
local n = tonumber(arg and arg[1]) or 1
local count = 0
for _ = 1, n do
  local parts = {}
  for i = 1, 60000 do parts[#parts + 1] = string.format("%05d:%s", i, ("x"):rep(i % 7)) end
  local text = table.concat(parts, ",")
  for word in text:gmatch("(%d+):") do count = count + #word end
  local replaced = text:gsub("x+", function(x) return #x end)
  count = count + #replaced
  for i = 1, 100000 do
    local s = text:sub(i, i + 8)
    if s:find("0", 1, true) then count = count + 1 end
    count = count + #(s:upper())
  end
end
io.write(count, "\n")
