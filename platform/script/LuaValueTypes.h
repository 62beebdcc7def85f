#pragma once
// The engine's small value types as they cross the Lua stack: plain tables with named fields,
// {x=, y=} for 2-vectors, {x=, y=, z=} for 3-vectors, {x=, y=, z=, w=} for 4-vectors and
// rotations, {r=, g=, b=, a=} for colours and {x=, y=, width=, height=} for rectangles. A missing
// field reads as 0 (a colour's alpha and a rotation's w as 1); anything but a table is an error.
#include <lua.hpp>

#include <iterator>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "platform/engine/Color.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/Quaternion.h"
#include "platform/engine/Vector2.h"
#include "platform/engine/Vector3.h"
#include "platform/script/LuaStack.h"

namespace script {
namespace detail {

inline float FieldOr(lua_State* L, int table, const char* name, float fallback) {
  lua_getfield(L, table, name);
  float v = fallback;
  if (lua_type(L, -1) == LUA_TNUMBER) {
    v = static_cast<float>(lua_tonumber(L, -1));
  } else if (lua_type(L, -1) != LUA_TNIL) {
    lua_pop(L, 1);
    throw std::invalid_argument(std::string("field '") + name + "' is not a number");
  }
  lua_pop(L, 1);
  return v;
}

inline int TableArg(lua_State* L, int i, const char* expected) {
  if (lua_type(L, i) != LUA_TTABLE) ThrowArgType(L, i, expected);
  return lua_absindex(L, i);
}

inline void SetNumber(lua_State* L, const char* name, float v) {
  lua_pushnumber(L, static_cast<lua_Number>(v));
  lua_setfield(L, -2, name);
}

}  // namespace detail

// The named float fields of each value type, with the value a missing field reads as.
template <class T>
struct ValueFields;

template <class T>
struct FloatField {
  const char* name;
  float T::*member;
  float fallback;
};

template <>
struct ValueFields<engine::Vector2> {
  static constexpr const char* kName = "Vector2";
  static constexpr FloatField<engine::Vector2> kFields[] = {{"x", &engine::Vector2::x, 0}, {"y", &engine::Vector2::y, 0}};
};
template <>
struct ValueFields<engine::Vector3> {
  static constexpr const char* kName = "Vector3";
  static constexpr FloatField<engine::Vector3> kFields[] = {
      {"x", &engine::Vector3::x, 0}, {"y", &engine::Vector3::y, 0}, {"z", &engine::Vector3::z, 0}};
};
template <>
struct ValueFields<engine::Vector4> {
  static constexpr const char* kName = "Vector4";
  static constexpr FloatField<engine::Vector4> kFields[] = {{"x", &engine::Vector4::x, 0},
                                                            {"y", &engine::Vector4::y, 0},
                                                            {"z", &engine::Vector4::z, 0},
                                                            {"w", &engine::Vector4::w, 0}};
};
template <>
struct ValueFields<engine::Quaternion> {
  static constexpr const char* kName = "Quaternion";
  static constexpr FloatField<engine::Quaternion> kFields[] = {{"x", &engine::Quaternion::x, 0},
                                                               {"y", &engine::Quaternion::y, 0},
                                                               {"z", &engine::Quaternion::z, 0},
                                                               {"w", &engine::Quaternion::w, 1}};
};
template <>
struct ValueFields<engine::Color> {
  static constexpr const char* kName = "Color";
  static constexpr FloatField<engine::Color> kFields[] = {
      {"r", &engine::Color::r, 0}, {"g", &engine::Color::g, 0}, {"b", &engine::Color::b, 0}, {"a", &engine::Color::a, 1}};
};
template <>
struct ValueFields<engine::Rect> {
  static constexpr const char* kName = "Rect";
  static constexpr FloatField<engine::Rect> kFields[] = {{"x", &engine::Rect::x, 0},
                                                         {"y", &engine::Rect::y, 0},
                                                         {"width", &engine::Rect::width, 0},
                                                         {"height", &engine::Rect::height, 0}};
};

template <class T>
struct Stack<T, std::void_t<decltype(ValueFields<T>::kFields)>> {
  static void Push(lua_State* L, const T& v) {
    lua_createtable(L, 0, static_cast<int>(std::size(ValueFields<T>::kFields)));
    for (const auto& f : ValueFields<T>::kFields) detail::SetNumber(L, f.name, v.*(f.member));
  }
  static T Get(lua_State* L, int i) {
    const int t = detail::TableArg(L, i, ValueFields<T>::kName);
    T v{};
    for (const auto& f : ValueFields<T>::kFields) v.*(f.member) = detail::FieldOr(L, t, f.name, f.fallback);
    return v;
  }
};

}  // namespace script
