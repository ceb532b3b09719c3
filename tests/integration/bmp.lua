-- Screenshots for the window cases: the game's screenshot files, read as a
-- 24- or 32-bit BMP (rows bottom-up unless its height is negative), and
-- their pixels compared with a tolerance.
bmp = {}

local function u32(s, at)
  local a, b, c, d = string.byte(s, at, at + 3)
  return a + b * 256 + c * 65536 + d * 16777216
end

function bmp.Read(path)
  local f = io.open(path, "rb")
  if not f then return nil end
  local s = f:read("*a")
  f:close()
  if string.sub(s, 1, 2) ~= "BM" or string.len(s) < 54 then return nil end
  local b = { data = s, offset = u32(s, 11), width = u32(s, 19), height = u32(s, 23),
              bpp = string.byte(s, 29) + string.byte(s, 30) * 256 }
  b.topDown = b.height >= 2147483648
  if b.topDown then b.height = 4294967296 - b.height end
  b.bytes = b.bpp / 8
  b.row = math.floor((b.width * b.bytes + 3) / 4) * 4
  return b
end

-- The red, green and blue of the pixel at x, y from the top left.
function bmp.Pixel(b, x, y)
  local line = b.topDown and y or (b.height - 1 - y)
  local at = b.offset + line * b.row + x * b.bytes + 1
  local blue, green, red = string.byte(b.data, at, at + 2)
  return { red, green, blue }
end

function bmp.Near(p, want)
  for i = 1, 3 do
    if math.abs(p[i] - want[i]) > 12 then return false end
  end
  return true
end

-- The pixels of a rectangle (every second one) brighter than `level` in all
-- three colours.
function bmp.Lit(b, left, top, right, bottom, level)
  local lit = 0
  for y = top, bottom, 2 do
    for x = left, right, 2 do
      local p = bmp.Pixel(b, x, y)
      if p[1] > level and p[2] > level and p[3] > level then lit = lit + 1 end
    end
  end
  return lit
end

-- The screenshots written so far, in the order of their names.
function bmp.Screenshots()
  local found = {}
  for _, name in ipairs(engine_GetDirContent("screenshots\\*") or {}) do
    if string.find(name, "%.bmp$") then found[#found + 1] = name end
  end
  table.sort(found)
  return found
end
