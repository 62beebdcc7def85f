#pragma once
// Lists and arrays of host objects as Lua sequences (from index 1). A missing object is a nil
// slot, so an array whose last slots are empty has the length of its filled part; read back, nil
// slots up to the sequence's length come back as missing objects.
#include <lua.hpp>

#include <memory>
#include <type_traits>
#include <vector>

#include "platform/script/LuaStack.h"

namespace script {
namespace detail {

template <class E>
void PushSequence(lua_State* L, const std::vector<E>& v) {
  lua_createtable(L, static_cast<int>(v.size()), 0);
  for (size_t i = 0; i < v.size(); ++i) {
    if (!v[i]) continue;
    Stack<E>::Push(L, v[i]);
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
}

template <class E>
std::vector<E> GetSequence(lua_State* L, int i) {
  if (lua_type(L, i) != LUA_TTABLE) ThrowArgType(L, i, "table");
  const int index = lua_absindex(L, i);
  std::vector<E> out;
  const lua_Integer n = luaL_len(L, index);
  for (lua_Integer k = 1; k <= n; ++k) {
    lua_rawgeti(L, index, k);
    out.push_back(lua_isnil(L, -1) ? E{} : Stack<E>::Get(L, -1));
    lua_pop(L, 1);
  }
  return out;
}

}  // namespace detail

template <class T>
struct Stack<std::vector<std::shared_ptr<T>>, std::enable_if_t<std::is_class_v<T>>> {
  static void Push(lua_State* L, const std::vector<std::shared_ptr<T>>& v) { detail::PushSequence(L, v); }
  static std::vector<std::shared_ptr<T>> Get(lua_State* L, int i) {
    return detail::GetSequence<std::shared_ptr<T>>(L, i);
  }
};

template <class T>
struct Stack<std::vector<T*>, std::enable_if_t<std::is_class_v<T>>> {
  static void Push(lua_State* L, const std::vector<T*>& v) { detail::PushSequence(L, v); }
  static std::vector<T*> Get(lua_State* L, int i) { return detail::GetSequence<T*>(L, i); }
};

}  // namespace script
