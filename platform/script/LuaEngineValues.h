#pragma once
// Engine value types on the Lua stack, as plain tables: Vector2 {x=, y=}, Vector3 {x=, y=, z=},
// Color {r=, g=, b=, a=}. A missing field reads as 0 (as 1 for a colour's alpha). Include this
// header in every binding that passes these types.
#include "platform/engine/Vector3.h"
#include "platform/engine/ui/UIMath.h"
#include "platform/script/LuaStack.h"

namespace script {
namespace detail {

inline float FieldNumber(lua_State* L, int table, const char* key, float fallback) {
  lua_getfield(L, table, key);
  float v = lua_isnumber(L, -1) ? static_cast<float>(lua_tonumber(L, -1)) : fallback;
  lua_pop(L, 1);
  return v;
}

inline void SetFieldNumber(lua_State* L, const char* key, float v) {
  lua_pushnumber(L, v);
  lua_setfield(L, -2, key);
}

inline int TableArg(lua_State* L, int i) {
  if (lua_type(L, i) != LUA_TTABLE) ThrowArgType(L, i, "table");
  return lua_absindex(L, i);
}

}  // namespace detail

template <>
struct Stack<engine::Vector2> {
  static void Push(lua_State* L, const engine::Vector2& v) {
    lua_createtable(L, 0, 2);
    detail::SetFieldNumber(L, "x", v.x);
    detail::SetFieldNumber(L, "y", v.y);
  }
  static engine::Vector2 Get(lua_State* L, int i) {
    int t = detail::TableArg(L, i);
    return {detail::FieldNumber(L, t, "x", 0), detail::FieldNumber(L, t, "y", 0)};
  }
};

template <>
struct Stack<engine::Vector3> {
  static void Push(lua_State* L, const engine::Vector3& v) {
    lua_createtable(L, 0, 3);
    detail::SetFieldNumber(L, "x", v.x);
    detail::SetFieldNumber(L, "y", v.y);
    detail::SetFieldNumber(L, "z", v.z);
  }
  static engine::Vector3 Get(lua_State* L, int i) {
    int t = detail::TableArg(L, i);
    return {detail::FieldNumber(L, t, "x", 0), detail::FieldNumber(L, t, "y", 0),
            detail::FieldNumber(L, t, "z", 0)};
  }
};

template <>
struct Stack<engine::Color> {
  static void Push(lua_State* L, const engine::Color& v) {
    lua_createtable(L, 0, 4);
    detail::SetFieldNumber(L, "r", v.r);
    detail::SetFieldNumber(L, "g", v.g);
    detail::SetFieldNumber(L, "b", v.b);
    detail::SetFieldNumber(L, "a", v.a);
  }
  static engine::Color Get(lua_State* L, int i) {
    int t = detail::TableArg(L, i);
    return {detail::FieldNumber(L, t, "r", 0), detail::FieldNumber(L, t, "g", 0),
            detail::FieldNumber(L, t, "b", 0), detail::FieldNumber(L, t, "a", 1)};
  }
};

}  // namespace script
