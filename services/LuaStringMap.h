#pragma once
// A text map from the scripts: a Lua table whose keys and values are taken by their text forms
// (numbers and booleans as tostring gives them); nil is an empty map.
#include <lua.hpp>

#include <map>
#include <string>

#include "platform/script/LuaStack.h"

namespace script {

template <>
struct Stack<std::map<std::string, std::string>> {
  static std::map<std::string, std::string> Get(lua_State* L, int i) {
    int t = lua_type(L, i);
    if (t == LUA_TNIL || t == LUA_TNONE) return {};
    if (t != LUA_TTABLE) detail::ThrowArgType(L, i, "table");
    const int index = lua_absindex(L, i);
    std::map<std::string, std::string> values;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
      values[Text(L, -2)] = Text(L, -1);
      lua_pop(L, 1);
    }
    return values;
  }
  static void Push(lua_State* L, const std::map<std::string, std::string>& v) {
    lua_createtable(L, 0, static_cast<int>(v.size()));
    for (const auto& [key, value] : v) {
      lua_pushlstring(L, value.data(), value.size());
      lua_setfield(L, -2, key.c_str());
    }
  }

 private:
  // tostring's text without touching the key that lua_next still needs.
  static std::string Text(lua_State* L, int index) {
    size_t len = 0;
    const char* s = luaL_tolstring(L, index, &len);
    std::string text(s, len);
    lua_pop(L, 1);
    return text;
  }
};

}  // namespace script
