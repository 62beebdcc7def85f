// The built-in pb_game schema against the schema's generated C++ classes, and its sharing between
// machines.
#include <gtest/gtest.h>

#include <cstdio>
#include <lua.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/script/PbGameModule.h"
#include "platform/script/pb/PbModule.h"
#include "platform/script/pb/PbSchema.h"
#include "schema/SchemaTestUtil.h"
#include "schema/pb_game.pb.h"

namespace {

class Machine {
 public:
  explicit Machine(lua_CFunction open = script::OpenPbModule) : L_(luaL_newstate()) {
    luaL_openlibs(L_);
    luaL_requiref(L_, "pb", open, 1);
    lua_pop(L_, 1);
    Run("package.path = '" PB_TEST_SOURCE_DIR "/?.lua;' .. package.path fill = require 'fill'");
  }
  ~Machine() { lua_close(L_); }
  void Register(const char* name, lua_CFunction f) { lua_register(L_, name, f); }
  lua_State* State() const { return L_; }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Runs a chunk that returns one string (or nothing); fails the test on a Lua error.
  std::string Run(const std::string& code, const std::string& arg = {}) {
    int top = lua_gettop(L_);
    std::string result;
    if (luaL_loadstring(L_, code.c_str()) != LUA_OK) {
      ADD_FAILURE() << lua_tostring(L_, -1);
    } else {
      lua_pushlstring(L_, arg.data(), arg.size());
      if (lua_pcall(L_, 1, 1, 0) != LUA_OK) ADD_FAILURE() << lua_tostring(L_, -1);
      else if (lua_type(L_, -1) == LUA_TSTRING) result.assign(lua_tostring(L_, -1), lua_rawlen(L_, -1));
    }
    lua_settop(L_, top);
    return result;
  }

 private:
  lua_State* L_;
};

// An Account populated four levels deep (three elements in every list and map) encodes to the
// bytes the generated class writes, and the class's bytes decode and encode back unchanged.
TEST(PbGameBytes, PopulatedAccountMatchesGeneratedClass) {
  Machine m;
  for (const char* type : {"pb_game.Account", "pb_game.G2C_Login", "pb_game.Goods"}) {
    SCOPED_TRACE(type);
    std::string typeName = type;
    std::string fromLua = m.Run("return pb.encode('" + typeName + "', fill.message(pb, '" + typeName + "', 4))");
    ASSERT_GT(fromLua.size(), 100u);

    std::unique_ptr<google::protobuf::Message> msg;
    if (typeName == "pb_game.Account") msg = std::make_unique<pb_game::Account>();
    else if (typeName == "pb_game.G2C_Login") msg = std::make_unique<pb_game::G2C_Login>();
    else msg = std::make_unique<pb_game::Goods>();
    ASSERT_TRUE(msg->ParseFromString(fromLua));
    EXPECT_TRUE(msg->GetReflection()->GetUnknownFields(*msg).empty());
    std::string fromCpp = schema_test::EncodeDeterministic(*msg);
    EXPECT_EQ(fromCpp, fromLua);

    std::string again = m.Run("return pb.encode('" + typeName + "', pb.decode('" + typeName + "', ...))", fromCpp);
    EXPECT_EQ(again, fromCpp);
  }
}

// Values set by the generated class come out in Lua as the scripts read them.
TEST(PbGameBytes, GeneratedAccountDecodesInLua) {
  pb_game::Account account;
  account.set_guid(18446744073709551615ull);
  account.set_name("名字");
  account.set_createtime(-5);
  (*account.mutable_currencymap())["Gold"] = 9000000000;
  (*account.mutable_herodata())[3].set_id(3);
  Machine m;
  std::string got = m.Run(
      "local a = pb.decode('pb_game.Account', ...) "
      "return table.concat({a.Guid, a.Name, a.CreateTime, a.CurrencyMap.Gold, a.HeroData[3].Id, "
      "tostring(a.CurChooseLevelInfo), #a.HeroData, a.CurHeroId}, ' ')",
      account.SerializeAsString());
  EXPECT_EQ(got, "-1 名字 -5 9000000000 3 nil 0 0");
}

// What "pb" keeps to decode a type (its field names) goes with the next collection once nothing
// decodes that type any more: a robot that decoded one large account at login does not keep its
// names for the rest of the run.
TEST(PbGameBytes, NamesOfTypesNoLongerDecodedGoAtTheNextCollection) {
  const std::string bytes = Machine().Run("return pb.encode('pb_game.Account', fill.message(pb, 'pb_game.Account', 4))");
  Machine m;
  std::string grown = m.Run(R"(
    local function live() collectgarbage() collectgarbage() return collectgarbage('count') * 1024 end
    local before = live()
    local decoded = pb.decode('pb_game.Account', ...)
    assert(decoded.Guid ~= 0)
    local withTable = live()
    decoded = nil
    return string.format('%d %d', math.floor(withTable - before), math.floor(live() - before)))", bytes);
  long withTable = 0, after = 0;
  ASSERT_EQ(std::sscanf(grown.c_str(), "%ld %ld", &withTable, &after), 2) << grown;
  EXPECT_GT(withTable, 20000) << "a populated account decodes to a large table";
  EXPECT_LT(after, 4096) << "kept after the table went: " << after << " bytes";
}

// The host can empty a machine's name cache (after a large decode it dropped): the cache's memory
// goes with the next collection, and what the machine decodes and encodes then, even from a hook
// that empties the cache in the middle of a call, comes out as before.
TEST(PbGameBytes, AnEmptiedCacheKeepsNothingOfALargeDecodeAndDecodesAlike) {
  const std::string bytes = Machine().Run("return pb.encode('pb_game.Account', fill.message(pb, 'pb_game.Account', 4))");
  Machine m;
  m.Register("trim", [](lua_State* L) {
    script::PbModule::TrimCache(L);
    return 0;
  });
  std::string got = m.Run(R"(
    local bytes = ...
    local function live() collectgarbage() collectgarbage() return collectgarbage('count') * 1024 end
    local function roundTrip() return pb.encode('pb_game.Account', pb.decode('pb_game.Account', bytes)) end
    assert(roundTrip() == bytes)
    local kept = live()
    trim()
    local trimmed = live()
    assert(roundTrip() == bytes, 'after the cache was emptied')
    pb.hook('pb_game.Goods', function(goods) trim() return goods end)
    pb.option('enable_hooks')
    assert(roundTrip() == bytes, 'emptied in a hook')
    assert(pb.type('pb_game.Account') == '.pb_game.Account')
    return string.format('%d', math.floor(kept - trimmed)))", bytes);
  long freed = 0;
  ASSERT_EQ(std::sscanf(got.c_str(), "%ld", &freed), 1) << got;
  EXPECT_GT(freed, 1024) << "the names cached for the account's types, and the table that held them";
}

// Machines on one thread share their encode and decode scratch; a call that one machine makes while
// another's is under way on the same thread (from a hook) has one of its own, so neither call's
// bytes mix with the other's.
TEST(PbGameBytes, AMachineCalledFromAnotherMachinesHookEncodesOnItsOwnScratch) {
  const std::string expected =
      Machine().Run("return pb.encode('pb_game.Account', fill.message(pb, 'pb_game.Account', 3))");
  Machine outer, inner;
  lua_pushlightuserdata(outer.State(), inner.State());
  lua_pushcclosure(outer.State(), [](lua_State* L) {
    auto* other = static_cast<lua_State*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (luaL_dostring(other, "OTHER = pb.encode('pb_game.Goods', fill.message(pb, 'pb_game.Goods', 3))") != LUA_OK)
      return luaL_error(L, "inner machine: %s", lua_tostring(other, -1));
    return 0;
  }, 1);
  lua_setglobal(outer.State(), "encodeInOther");
  const std::string got = outer.Run(R"(
    pb.option('enable_enchooks')
    pb.encode_hook('pb_game.Goods', function(goods) encodeInOther() return goods end)
    return pb.encode('pb_game.Account', fill.message(pb, 'pb_game.Account', 3)))");
  EXPECT_EQ(got, expected);
  EXPECT_EQ(inner.Run("return OTHER"), Machine().Run("return pb.encode('pb_game.Goods', fill.message(pb, 'pb_game.Goods', 3))"));
}

// Every machine shares the one compiled schema; pb.load and pb.clear change only their machine.
TEST(PbGameBytes, MachinesShareTheSchemaAndChangeOnlyTheirOwn) {
  std::shared_ptr<const script::PbSchema> schema = script::PbGameModule::Schema();
  ASSERT_TRUE(schema);
  EXPECT_EQ(script::PbModule::BuiltinSchema(), schema);
  long before = schema.use_count();
  {
    Machine a, b;
    EXPECT_EQ(schema.use_count(), before + 2);
    a.Run("pb.clear()");
    EXPECT_EQ(a.Run("return tostring((pb.type('pb_game.Goods')))"), "nil");
    EXPECT_EQ(b.Run("return (pb.type('pb_game.Goods'))"), ".pb_game.Goods");
    EXPECT_EQ(schema.use_count(), before + 1);
    EXPECT_EQ(schema->Find("pb_game.Goods")->fullName, ".pb_game.Goods");
  }
  EXPECT_EQ(schema.use_count(), before);
}

// Machines on several threads at once (robot machines run on the main thread, tools may not) use
// the one schema without locks; each thread's results are its own.
TEST(PbGameBytes, MachinesOnSeveralThreads) {
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&results, i] {
      Machine m;
      results[i] = m.Run("local n = ... local last for k = 1, 200 do "
                         "last = pb.decode('pb_game.Goods', pb.encode('pb_game.Goods', { Id = #n + k, Num = 2 })) end "
                         "return last.Id .. ' ' .. last.Num",
                         std::string(i, 'x'));
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], std::to_string(200 + i) + " 2");
}

// Machines that use the process-wide schema see each other's pb.load; a machine that keeps its own
// schema does not, and one that goes back to its own gets the schema it had.
TEST(PbGameBytes, GlobalMachinesShareLoads) {
  const std::string useGlobal = "require('pb.unsafe').use('global')";
  // file "g.proto", package "g", message "M" { int32 v = 1; }
  const std::string load =
      "local field = '\\x0A\\x01v\\x18\\x01\\x20\\x01\\x28\\x05' "
      "local msg = '\\x0A\\x01M\\x12' .. string.char(#field) .. field "
      "local file = '\\x0A\\x07g.proto\\x12\\x01g\\x22' .. string.char(#msg) .. msg .. '\\x62\\x06proto3' "
      "return tostring(pb.load('\\x0A' .. string.char(#file) .. file))";
  const std::string hasM = "return tostring(pb.type('g.M') ~= nil and pb.type('pb_game.Goods') ~= nil)";
  {
    Machine a, b, c;
    a.Run(useGlobal);
    b.Run(useGlobal);
    EXPECT_EQ(a.Run(load), "true");
    EXPECT_EQ(b.Run(hasM), "true");
    EXPECT_EQ(b.Run("return pb.tohex(pb.encode('g.M', { v = 3 }))"), "08 03");
    EXPECT_EQ(c.Run(hasM), "false");
    a.Run("require('pb.unsafe').use('local')");
    EXPECT_EQ(a.Run(hasM), "false");
    b.Run("pb.clear('g.M')");
    EXPECT_EQ(b.Run("return tostring((pb.type('g.M')))"), "nil");
  }
  script::PbModule::SetBuiltinSchema(script::PbGameModule::Schema());
}

// The stand-alone opener starts with no types.
TEST(PbGameBytes, StandAloneOpenerStartsEmpty) {
  Machine m(script::PbModule::OpenEmpty);
  EXPECT_EQ(m.Run("return tostring((pb.types()()))"), "nil");
  EXPECT_NE(m.Run("local ok, err = pcall(pb.encode, 'pb_game.Goods', {}) return err")
                .find("type 'pb_game.Goods' does not exists"),
            std::string::npos);
}

}  // namespace
