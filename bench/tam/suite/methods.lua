-- Method calls: classes through metatables, inheritance and __index chains.
local n = tonumber(arg and arg[1]) or 1
local Point = {}
Point.__index = Point
function Point.new(x, y) return setmetatable({x = x, y = y}, Point) end
function Point:add(o) return Point.new(self.x + o.x, self.y + o.y) end
function Point:len2() return self.x * self.x + self.y * self.y end
local Point3 = setmetatable({}, {__index = Point})
Point3.__index = Point3
function Point3.new(x, y, z) local p = Point.new(x, y) p.z = z return setmetatable(p, Point3) end
function Point3:len2() return Point.len2(self) + self.z * self.z end
local acc = 0
for _ = 1, n do
  local p = Point.new(0, 0)
  local d = Point.new(1, 2)
  for _ = 1, 600000 do p = p:add(d) acc = acc + p:len2() % 7 end
  local q = Point3.new(1, 2, 3)
  for _ = 1, 600000 do acc = acc + q:len2() end
end
io.write(acc, "\n")
