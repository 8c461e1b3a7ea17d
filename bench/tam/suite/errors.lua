-- Errors raised and caught in a loop: pcall with error values and messages.
local n = tonumber(arg and arg[1]) or 1
local caught = 0
local function fail(i) if i % 2 == 0 then error({code = i}) else error("odd " .. i) end end
for _ = 1, n do
  for i = 1, 200000 do
    local ok, e = pcall(fail, i)
    if not ok then caught = caught + 1 end
  end
end
io.write(caught, "\n")
