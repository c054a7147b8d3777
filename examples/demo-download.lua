-- demo-download.lua: calls the demo board (make run's 5551000), waits for its menu,
-- downloads one file of its file area by Zmodem and hangs up.
--   kestrova --script demo-download.lua
-- The file is DEMO_FILE from the environment, else NUMBERS.TXT.

local wanted = os.getenv("DEMO_FILE") or "NUMBERS.TXT"
local board = "5551000"

-- The board draws with ANSI sequences; what it says is the text between them.
local function plain(text)
  return (text:gsub("\27%[[%d;]*%a", " "))
end

if not kestrova.online() and not kestrova.dial(board) then
  error("the demo board did not answer")
end
if not kestrova.expect("Your choice:", 30) then
  error("no menu from the board")
end

kestrova.send("D")
local found, listing = kestrova.expect("File number", 15)
if not found then
  error("the board did not show its file area")
end
-- " 1  NUMBERS.TXT   1234 bytes": the number in front of the name.
local number = plain(listing):match("(%d+)%s+" .. wanted:gsub("%p", "%%%0") .. "%s")
if not number then
  kestrova.send("^M")
  error(wanted .. " is not in the board's file area")
end

kestrova.send(number .. "^M")
local ok, names = kestrova.download("zmodem")
if ok then
  kestrova.log("demo-download: received " .. table.concat(names, ", "))
end

-- Back to the menu, then goodbye: the board hangs up.
kestrova.expect("Press a key", 15)
kestrova.send(" ")
kestrova.expect("Your choice:", 15)
kestrova.send("G")
for _ = 1, 50 do
  if not kestrova.online() then break end
  kestrova.wait(0.2)
end
if kestrova.online() then
  kestrova.hangup()
end

if ok then
  print("demo-download: " .. wanted .. " received as " .. names[#names])
else
  print("demo-download: " .. wanted .. " was not received")
end
