-- uboot-loady.lua: on a U-Boot console (a direct line: kestrova --script uboot-loady.lua
-- /dev/ttyUSB0), stops the autoboot, loads a file into the board's memory by Ymodem with
-- loady and checks U-Boot's crc32 of what it stored against the file's own CRC-32.
-- The file is LOAD_FILE from the environment, else asked for.

local path = os.getenv("LOAD_FILE") or kestrova.ask("File to load into the board:")
if not path or path == "" then
  return
end
local file = assert(io.open(path, "rb"))
local data = file:read("a")
file:close()

-- The CRC-32 that U-Boot's crc32 prints (reflected, polynomial 0xEDB88320).
local crc_table = {}
for i = 0, 255 do
  local c = i
  for _ = 1, 8 do
    c = (c & 1) ~= 0 and (0xEDB88320 ~ (c >> 1)) or (c >> 1)
  end
  crc_table[i] = c
end
local crc = 0xFFFFFFFF
for i = 1, #data do
  crc = crc_table[(crc ~ data:byte(i)) & 0xFF] ~ (crc >> 8)
end
crc = crc ~ 0xFFFFFFFF

-- The count-down, or the prompt of a board that is already up (a CR shows it again).
kestrova.send("^M")
local seen = kestrova.expect({"Hit any key to stop autoboot", "=> "}, 60)
if seen == 1 then
  kestrova.send(" ")
  seen = kestrova.expect("=> ", 10)
end
if not seen then
  error("no U-Boot prompt")
end

kestrova.send("loady^M")
local _, ready = kestrova.expect({pattern = "download to 0x%x+ "}, 10)
if not ready then
  error("loady did not start")
end
local address = ready:match("download to (0x%x+)")
if not kestrova.upload("ymodem", path) then
  error("the Ymodem upload failed")
end
local _, total = kestrova.expect({pattern = "Total Size%s*= 0x%x+ = %d+ Bytes"}, 20)
if not total or tonumber(total:match("= (%d+) Bytes")) ~= #data then
  error("U-Boot did not store the whole file")
end
kestrova.expect("=> ", 10)

kestrova.send(string.format("crc32 %s %x^M", address, #data))
local _, line = kestrova.expect({pattern = "==> %x%x%x%x%x%x%x%x"}, 10)
if not line then
  error("crc32 gave no answer")
end
local board_crc = tonumber(line:match("==> (%x+)$"), 16)
if board_crc ~= crc then
  error(string.format("U-Boot's crc32 is %08x, the file's %08x", board_crc, crc))
end
kestrova.log(string.format("uboot-loady: %s loaded at %s, crc32 %08x", path, address, crc))
print(string.format("uboot-loady: %d bytes at %s, crc32 %08x matches", #data, address, crc))
