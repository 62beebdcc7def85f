#pragma once
// A host object that Lua owns (made by `Host.<Class>(...)` or pushed as a shared object), taken
// out as a shared pointer that keeps it alive beside Lua's own reference.
#include <memory>
#include <stdexcept>

#include "platform/script/LuaStack.h"

template <class T>
std::shared_ptr<T> SharedFromLua(lua_State* L, int index, bool allowNil) {
  void* object = script::detail::ToObject(L, index, script::detail::RequireClass<T>(), allowNil);
  if (object == nullptr) return nullptr;
  auto* box = static_cast<script::detail::ObjectBox*>(lua_touserdata(L, index));
  if (!box->owner) throw std::invalid_argument("argument #" + std::to_string(index) + ": not an object the script owns");
  return std::shared_ptr<T>(box->owner, static_cast<T*>(object));
}
