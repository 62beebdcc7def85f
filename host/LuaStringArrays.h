#pragma once
// How the host's text arrays cross to the scripts: an array of strings is a Lua sequence of
// strings (from index 1), a list of arrays a sequence of such sequences. Read back, a sequence's
// values are taken by their text forms (numbers and booleans included, as tostring gives them).
#include <lua.hpp>

#include <string>
#include <vector>

#include "platform/script/LuaStack.h"

namespace script {

template <>
struct Stack<std::vector<std::string>> {
  static void Push(lua_State* L, const std::vector<std::string>& v) {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    for (size_t i = 0; i < v.size(); ++i) {
      lua_pushlstring(L, v[i].data(), v[i].size());
      lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
  }
  static std::vector<std::string> Get(lua_State* L, int i) {
    int t = lua_type(L, i);
    if (t == LUA_TNIL || t == LUA_TNONE) return {};
    if (t != LUA_TTABLE) detail::ThrowArgType(L, i, "table");
    const int index = lua_absindex(L, i);
    std::vector<std::string> values;
    const lua_Integer n = luaL_len(L, index);
    for (lua_Integer k = 1; k <= n; ++k) {
      lua_geti(L, index, k);
      const int vt = lua_type(L, -1);
      if (vt == LUA_TBOOLEAN) {
        values.emplace_back(lua_toboolean(L, -1) ? "true" : "false");
        lua_pop(L, 1);
        continue;
      }
      if (vt != LUA_TSTRING && vt != LUA_TNUMBER) {
        lua_pop(L, 1);
        detail::ThrowArgType(L, i, "table of strings, numbers and booleans");
      }
      size_t len = 0;
      const char* s = lua_tolstring(L, -1, &len);
      values.emplace_back(s, len);
      lua_pop(L, 1);
    }
    return values;
  }
};

template <>
struct Stack<std::vector<std::vector<std::string>>> {
  static void Push(lua_State* L, const std::vector<std::vector<std::string>>& v) {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    for (size_t i = 0; i < v.size(); ++i) {
      Stack<std::vector<std::string>>::Push(L, v[i]);
      lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
  }
};

}  // namespace script
