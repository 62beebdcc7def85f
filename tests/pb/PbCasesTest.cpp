// Runs each case of cases.lua in a new machine that has the built-in "pb" module (pb_game known
// from the start) and the test schemas loaded with pb.load.
#include <gtest/gtest.h>

#include <fstream>
#include <lua.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/script/PbGameModule.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A machine with the standard libraries, the built-in "pb" and the test schemas; the module
// table is left in the global "pb" and the cases module in "cases".
lua_State* NewMachine() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_requiref(L, "pb", script::OpenPbModule, 1);
  lua_pop(L, 1);
  std::string setup = "package.path = '" PB_TEST_SOURCE_DIR "/?.lua;' .. package.path\n"
                      "cases = require 'cases'\n"
                      "local f = assert(io.open('" PB_TEST_DESCRIPTOR_DIR "/pbtest.pb', 'rb'))\n"
                      "PB_TEST_DESCRIPTORS = f:read('a')\n"
                      "f:close()\n"
                      "assert(pb.load(PB_TEST_DESCRIPTORS))\n";
  if (luaL_dostring(L, setup.c_str()) != LUA_OK) {
    ADD_FAILURE() << lua_tostring(L, -1);
    lua_pop(L, 1);
  }
  return L;
}

struct Case {
  int index;
  std::string name;
};

std::vector<Case> LoadCases() {
  std::vector<Case> out;
  lua_State* L = NewMachine();
  if (luaL_dostring(L, "local n = {} for i, c in ipairs(cases.cases) do n[i] = c[1] end return n") == LUA_OK) {
    lua_Integer n = luaL_len(L, -1);
    for (lua_Integer i = 1; i <= n; ++i) {
      lua_rawgeti(L, -1, i);
      out.push_back({int(i), lua_tostring(L, -1)});
      lua_pop(L, 1);
    }
  }
  lua_close(L);
  return out;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PbCase : public ::testing::TestWithParam<Case> {};

TEST_P(PbCase, Passes) {
  lua_State* L = NewMachine();
  int top = lua_gettop(L);
  std::string run = "local i = ... cases.reset(pb) cases.cases[i][2](pb)";
  ASSERT_EQ(luaL_loadstring(L, run.c_str()), LUA_OK);
  lua_pushinteger(L, GetParam().index);
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
    ADD_FAILURE() << GetParam().name << ": " << lua_tostring(L, -1);
    lua_pop(L, 1);
  }
  EXPECT_EQ(lua_gettop(L), top);
  lua_close(L);
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return std::to_string(info.param.index) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(Lua, PbCase, ::testing::ValuesIn(LoadCases()), CaseName);

}  // namespace
