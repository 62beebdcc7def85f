#pragma once
// A Lua table held by the host. Reading a field runs protected (metamethods included); an absent
// field reads as the type's empty value (null table, null function, 0, "", false).
#include <string_view>

#include "platform/script/LuaFunction.h"
#include "platform/script/LuaRef.h"
#include "platform/script/LuaStack.h"

namespace script {

class LuaTable : public LuaRef {
 public:
  LuaTable() = default;
  explicit LuaTable(LuaRef ref) : LuaRef(std::move(ref)) {}

  template <class T>
  T Get(std::string_view key) const {
    lua_State* L = State();
    detail::StackGuard guard(L);
    PushField(L, key);
    try {
      return detail::ArgStack<T>::type::Get(L, -1);
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument("field '" + std::string(key) + "': " + e.what());
    }
  }

  // The field as a typed function; null when the field is absent.
  template <class F>
  LuaFunction<F> GetFunction(std::string_view key) const {
    return Get<LuaFunction<F>>(key);
  }

  LuaTable GetTable(std::string_view key) const { return Get<LuaTable>(key); }

  template <class T>
  void Set(std::string_view key, T&& value) const {
    lua_State* L = State();
    detail::StackGuard guard(L);
    PushValue(L, std::forward<T>(value));
    SetField(L, key);
  }

 private:
  // Pushes table[key] (protected); throws LuaError when a metamethod fails or the value is not a
  // table/function where one was asked for.
  void PushField(lua_State* L, std::string_view key) const;
  // Sets table[key] = the value on top (protected) and pops it.
  void SetField(lua_State* L, std::string_view key) const;
};

// Tables read as arguments: nil gives a null table.
template <>
struct Stack<LuaTable> {
  static void Push(lua_State* L, const LuaTable& v) { v.Push(L); }
  static LuaTable Get(lua_State* L, int i) {
    int t = lua_type(L, i);
    if (t != LUA_TNIL && t != LUA_TNONE && t != LUA_TTABLE) detail::ThrowArgType(L, i, "table");
    return LuaTable(LuaRef::FromStack(L, i));
  }
};

}  // namespace script
