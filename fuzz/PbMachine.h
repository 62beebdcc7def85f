#pragma once
// A Lua machine with the standard libraries and the built-in "pb" (pb_game known), for the fuzz
// targets of the "pb" module.
#include <lua.hpp>

#include "platform/script/PbGameModule.h"

inline lua_State* NewPbMachine() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_requiref(L, "pb", script::OpenPbModule, 1);
  lua_pop(L, 1);
  return L;
}
