#pragma once
// How the results of the game version check and the bundle version check reach the scripts:
// a table {IsError = bool, NeedUpgrade = bool}.
#include <lua.hpp>

class CheckResultBinding {
 public:
  template <class Result>
  static void Push(lua_State* L, const Result& result) {
    lua_createtable(L, 0, 2);
    lua_pushboolean(L, result.IsError ? 1 : 0);
    lua_setfield(L, -2, "IsError");
    lua_pushboolean(L, result.NeedUpgrade ? 1 : 0);
    lua_setfield(L, -2, "NeedUpgrade");
  }
};
