#pragma once
// Engine value types on the Lua stack, as plain tables: Vector2 {x=, y=}, Vector3 {x=, y=, z=},
// Vector4 and Quaternion {x=, y=, z=, w=}, Color {r=, g=, b=, a=}, Rect {x=, y=, width=,
// height=}. A missing field reads as 0 (as 1 for a colour's alpha and a rotation's w). Include
// this header in every binding that passes these types.
#include <iterator>
#include <type_traits>
#include <vector>

#include "platform/engine/DeviceProfile.h"
#include "platform/engine/Quaternion.h"
#include "platform/engine/Vector3.h"
#include "platform/engine/Vector4.h"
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

template <class T>
struct FloatField {
  const char* name;
  float T::*member;
  float fallback;
};

// The named float fields of each value type.
template <class T>
struct ValueFields;

template <>
struct ValueFields<engine::Vector2> {
  using V = engine::Vector2;
  static constexpr FloatField<V> kFields[] = {{"x", &V::x, 0}, {"y", &V::y, 0}};
};
template <>
struct ValueFields<engine::Vector3> {
  using V = engine::Vector3;
  static constexpr FloatField<V> kFields[] = {{"x", &V::x, 0}, {"y", &V::y, 0}, {"z", &V::z, 0}};
};
template <>
struct ValueFields<engine::Vector4> {
  using V = engine::Vector4;
  static constexpr FloatField<V> kFields[] = {{"x", &V::x, 0}, {"y", &V::y, 0}, {"z", &V::z, 0}, {"w", &V::w, 0}};
};
template <>
struct ValueFields<engine::Quaternion> {
  using V = engine::Quaternion;
  static constexpr FloatField<V> kFields[] = {{"x", &V::x, 0}, {"y", &V::y, 0}, {"z", &V::z, 0}, {"w", &V::w, 1}};
};
template <>
struct ValueFields<engine::Color> {
  using V = engine::Color;
  static constexpr FloatField<V> kFields[] = {{"r", &V::r, 0}, {"g", &V::g, 0}, {"b", &V::b, 0}, {"a", &V::a, 1}};
};
template <>
struct ValueFields<engine::Rect> {
  using V = engine::Rect;
  static constexpr FloatField<V> kFields[] = {
      {"x", &V::x, 0}, {"y", &V::y, 0}, {"width", &V::width, 0}, {"height", &V::height, 0}};
};

}  // namespace detail

template <class T>
struct Stack<T, std::void_t<decltype(detail::ValueFields<T>::kFields)>> {
  static void Push(lua_State* L, const T& v) {
    lua_createtable(L, 0, static_cast<int>(std::size(detail::ValueFields<T>::kFields)));
    for (const auto& f : detail::ValueFields<T>::kFields) detail::SetFieldNumber(L, f.name, v.*(f.member));
  }
  static T Get(lua_State* L, int i) {
    const int t = detail::TableArg(L, i);
    T v{};
    for (const auto& f : detail::ValueFields<T>::kFields) v.*(f.member) = detail::FieldNumber(L, t, f.name, f.fallback);
    return v;
  }
};

// Lists of them cross as sequences of such tables.
template <class T>
struct Stack<std::vector<T>, std::void_t<decltype(detail::ValueFields<T>::kFields)>> {
  static void Push(lua_State* L, const std::vector<T>& v) {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    for (size_t i = 0; i < v.size(); ++i) {
      Stack<T>::Push(L, v[i]);
      lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
  }
  static std::vector<T> Get(lua_State* L, int i) {
    const int index = detail::TableArg(L, i);
    std::vector<T> out;
    const lua_Integer n = luaL_len(L, index);
    for (lua_Integer k = 1; k <= n; ++k) {
      lua_rawgeti(L, index, k);
      out.push_back(Stack<T>::Get(L, -1));
      lua_pop(L, 1);
    }
    return out;
  }
};

}  // namespace script
