-- Runs the "pb" cases through pb.so in the stock lua5.4 interpreter. Argument: the folder of the
-- descriptor sets. Exits non-zero on any failure.
local dir = assert(arg[1], "usage: lua5.4 standalone.lua <descriptor folder>")
local pb = require "pb"
local cases = require "cases"

local function read(name)
  local f = assert(io.open(dir .. "/" .. name, "rb"))
  local data = f:read("a")
  f:close()
  return data
end

-- Loaded this way the module starts with no schema.
if pb.type("pb_game.Server_Request") ~= nil or pb.types()() ~= nil then
  io.stderr:write("pb.so started with types loaded\n")
  os.exit(1)
end

local test, game = read("pbtest.pb"), read("pb_game.pb")
PB_TEST_DESCRIPTORS = test
local function fresh()
  pb.clear()
  assert(pb.load(test))
  assert(pb.load(game))
  return pb
end

local failures = cases.runAll(pb, fresh)
for _, f in ipairs(failures) do io.stderr:write(f, "\n") end
print(string.format("%d cases, %d failed", #cases.cases, #failures))
os.exit(#failures == 0 and 0 or 1)
