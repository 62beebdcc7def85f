#pragma once
// How host values cross the Lua stack. `Stack<T>::Push` pushes a value; `Stack<T>::Get` reads the
// value at an index as an argument, throwing std::invalid_argument with a Lua-style message when
// it has the wrong type (bindings turn that into a Lua error).
//
// Numbers, booleans and strings map to their Lua kinds; byte arrays cross as Lua strings;
// enumerations as integers; LuaRef / LuaTable / LuaFunction keep a reference; pointers and
// references to registered host classes cross as host objects.
#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/engine/ObjectRef.h"
#include "platform/script/HostRegistry.h"
#include "platform/script/LuaRef.h"

namespace script {

template <class T, class Enable = void>
struct Stack;

namespace detail {

[[noreturn]] void ThrowArgType(lua_State* L, int index, const char* expected);

template <class T>
const ClassInfo* RequireClass() {
  const ClassInfo* cls = ClassId<T>::info;
  if (cls == nullptr) throw std::logic_error(std::string("host class not bound: ") + typeid(T).name());
  return cls;
}

template <class T>
void PushPointer(lua_State* L, T* object) {
  if (object == nullptr) {
    lua_pushnil(L);
    return;
  }
  using U = std::remove_cv_t<T>;
  std::shared_ptr<const engine::LifeToken> life;
  if constexpr (std::is_base_of_v<engine::Object, U>) life = object->lifeToken();
  if constexpr (std::is_polymorphic_v<U>) {
    if (const ClassInfo* exact = HostRegistry::Instance().Find(typeid(*object))) {
      PushObject(L, dynamic_cast<void*>(const_cast<U*>(object)), exact, nullptr, std::move(life));
      return;
    }
  }
  PushObject(L, const_cast<U*>(object), RequireClass<U>(), nullptr, std::move(life));
}

}  // namespace detail

template <>
struct Stack<bool> {
  static void Push(lua_State* L, bool v) { lua_pushboolean(L, v ? 1 : 0); }
  static bool Get(lua_State* L, int i) {
    int t = lua_type(L, i);
    if (t != LUA_TBOOLEAN && t != LUA_TNIL && t != LUA_TNONE) detail::ThrowArgType(L, i, "boolean");
    return lua_toboolean(L, i) != 0;
  }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static void Push(lua_State* L, T v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
  static T Get(lua_State* L, int i) {
    int isnum = 0;
    lua_Integer v = lua_tointegerx(L, i, &isnum);
    if (!isnum || lua_type(L, i) != LUA_TNUMBER) detail::ThrowArgType(L, i, "integer");
    return static_cast<T>(v);
  }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
  static T Get(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TNUMBER) detail::ThrowArgType(L, i, "number");
    return static_cast<T>(lua_tonumber(L, i));
  }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_enum_v<T>>> {
  static void Push(lua_State* L, T v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
  static T Get(lua_State* L, int i) {
    return static_cast<T>(Stack<std::underlying_type_t<T>>::Get(L, i));
  }
};

// Strings: nil reads as the empty text; numbers are not taken for strings.
template <>
struct Stack<std::string_view> {
  static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
  static std::string_view Get(lua_State* L, int i) {
    int t = lua_type(L, i);
    if (t == LUA_TNIL || t == LUA_TNONE) return {};
    if (t != LUA_TSTRING) detail::ThrowArgType(L, i, "string");
    size_t len = 0;
    const char* s = lua_tolstring(L, i, &len);
    return {s, len};
  }
};

template <>
struct Stack<std::string> {
  static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
  static std::string Get(lua_State* L, int i) { return std::string(Stack<std::string_view>::Get(L, i)); }
};

// A text argument that must be given: nil or a missing argument raises "string expected" where
// a plain string argument would read as "".
struct RequiredString {
  std::string_view value;
};

template <>
struct Stack<RequiredString> {
  static RequiredString Get(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TSTRING) detail::ThrowArgType(L, i, "string");
    return {Stack<std::string_view>::Get(L, i)};
  }
};

template <>
struct Stack<const char*> {
  static void Push(lua_State* L, const char* v) {
    if (v == nullptr) lua_pushnil(L); else lua_pushstring(L, v);
  }
};

// Byte arrays.
template <class B>
struct Stack<std::vector<B>, std::enable_if_t<sizeof(B) == 1 && std::is_integral_v<B>>> {
  static void Push(lua_State* L, const std::vector<B>& v) {
    lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
  }
  static std::vector<B> Get(lua_State* L, int i) {
    std::string_view s = Stack<std::string_view>::Get(L, i);
    return std::vector<B>(reinterpret_cast<const B*>(s.data()), reinterpret_cast<const B*>(s.data()) + s.size());
  }
};

template <>
struct Stack<LuaRef> {
  static void Push(lua_State* L, const LuaRef& v) { v.Push(L); }
  static LuaRef Get(lua_State* L, int i) { return LuaRef::FromStack(L, i); }
};

// Host objects.
template <class T>
struct Stack<T*, std::enable_if_t<std::is_class_v<T>>> {
  static void Push(lua_State* L, T* v) { detail::PushPointer(L, v); }
  static T* Get(lua_State* L, int i) {
    using U = std::remove_cv_t<T>;
    return static_cast<T*>(detail::ToObject(L, i, detail::RequireClass<U>(), true));
  }
};

template <class T>
struct Stack<T&, std::enable_if_t<std::is_class_v<T>>> {
  static void Push(lua_State* L, T& v) { detail::PushPointer(L, &v); }
  static T& Get(lua_State* L, int i) {
    using U = std::remove_cv_t<T>;
    return *static_cast<T*>(detail::ToObject(L, i, detail::RequireClass<U>(), false));
  }
};

// A read-only byte view of a Lua string argument (valid while the argument stays on the stack).
template <>
struct Stack<std::span<const std::uint8_t>> {
  static void Push(lua_State* L, std::span<const std::uint8_t> v) {
    lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
  }
  static std::span<const std::uint8_t> Get(lua_State* L, int i) {
    std::string_view s = Stack<std::string_view>::Get(L, i);
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
  }
};

// Weak handles of engine objects: a freed object crosses as nil.
template <class T>
struct Stack<engine::ObjectRef<T>> {
  static void Push(lua_State* L, const engine::ObjectRef<T>& v) { detail::PushPointer(L, v.get()); }
  static engine::ObjectRef<T> Get(lua_State* L, int i) { return engine::ObjectRef<T>(Stack<T*>::Get(L, i)); }
};

// Shared host objects: Lua keeps its own strong reference while it holds the object.
template <class T>
struct Stack<std::shared_ptr<T>, std::enable_if_t<std::is_class_v<T>>> {
  static void Push(lua_State* L, const std::shared_ptr<T>& v) {
    if (!v) {
      lua_pushnil(L);
      return;
    }
    const ClassInfo* cls = nullptr;
    void* object = const_cast<std::remove_cv_t<T>*>(v.get());
    if constexpr (std::is_polymorphic_v<T>) {
      if ((cls = HostRegistry::Instance().Find(typeid(*v))) != nullptr) object = dynamic_cast<void*>(object_cast(v));
    }
    if (cls == nullptr) cls = detail::RequireClass<std::remove_cv_t<T>>();
    std::shared_ptr<const engine::LifeToken> life;
    if constexpr (std::is_base_of_v<engine::Object, T>) life = v->lifeToken();
    detail::PushObject(L, object, cls, std::const_pointer_cast<std::remove_cv_t<T>>(v), std::move(life));
  }
  // Shares Lua's ownership when Lua owns the object; a host-owned object comes without one.
  static std::shared_ptr<T> Get(lua_State* L, int i) {
    T* object = Stack<T*>::Get(L, i);
    if (object == nullptr) return nullptr;
    return std::shared_ptr<T>(detail::OwnerOf(L, i), object);
  }

 private:
  static std::remove_cv_t<T>* object_cast(const std::shared_ptr<T>& v) {
    return const_cast<std::remove_cv_t<T>*>(v.get());
  }
};

// Pushes any value by its decayed type.
template <class T>
void PushValue(lua_State* L, T&& v) {
  using D = std::decay_t<T>;
  if constexpr (std::is_pointer_v<D> && std::is_class_v<std::remove_pointer_t<D>>) {
    Stack<D>::Push(L, v);
  } else if constexpr (std::is_array_v<std::remove_reference_t<T>> || std::is_same_v<D, const char*> ||
                       std::is_same_v<D, char*>) {
    Stack<const char*>::Push(L, v);
  } else if constexpr (std::is_class_v<D> && !requires { Stack<D>::Push; }) {
    detail::PushPointer(L, &v);  // a host object by reference
  } else {
    Stack<D>::Push(L, v);
  }
}

}  // namespace script
