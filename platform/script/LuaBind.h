#pragma once
// Describing a host class for scripts. A wrap_<Class>.cpp file builds its description once per
// process:
//
//   script::ClassBuilder<LuaManager>("LuaManager")
//       .Instance<&LuaManager::Instance>()
//       .Static<&LuaManager::LoadLuaScript>("LoadLuaScript")
//       .Method<&LuaManager::Restart>("Restart")
//       .Property<&LuaManager::GetMsgToLua, &LuaManager::SetMsgToLua>("luaMsgToLua")
//       .Register();
//
// Arithmetic operators are members named after their metamethods: .Method<&Add>("__add") (and
// "__sub", "__mul", "__div") makes `a + b` call Add(a, b) when a or b is of the class.
//
// Functions are given as template arguments so that each binding compiles to a plain Lua C
// function: member functions, or free functions (captureless lambdas with `+`) whose first
// parameter is the object. Every generated function turns C++ exceptions into Lua errors.
#include <lua.hpp>

#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "platform/script/HostRegistry.h"
#include "platform/script/LuaFunction.h"
#include "platform/script/LuaStack.h"
#include "platform/script/LuaTable.h"

namespace script {

namespace detail {

template <class F>
struct FnTraits;

template <class R, class... A>
struct FnTraits<R (*)(A...)> {
  using Ret = R;
  using Args = std::tuple<A...>;
  static constexpr bool kMember = false;
};
template <class R, class... A>
struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...)> {
  using Ret = R;
  using Args = std::tuple<A...>;
  static constexpr bool kMember = true;
};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const> : FnTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) noexcept> : FnTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const noexcept> : FnTraits<R (C::*)(A...)> {};

template <class A>
decltype(auto) GetArg(lua_State* L, int index) {
  return ArgStack<A>::type::Get(L, index);
}

template <class R>
int PushResult(lua_State* L, R&& r) {
  PushValue(L, std::forward<R>(r));
  return 1;
}

// Calls F with arguments read from `first` on; `self` first for members and for free functions
// bound as methods.
template <auto F, class T, bool kWithSelf>
struct Caller {
  using Traits = FnTraits<decltype(F)>;
  using Args = typename Traits::Args;

  static int Call(lua_State* L) {
    if constexpr (Traits::kMember) {
      return Member(L, std::make_index_sequence<std::tuple_size_v<Args>>{});
    } else if constexpr (kWithSelf) {
      return FreeWithSelf(L, std::make_index_sequence<std::tuple_size_v<Args> - 1>{});
    } else {
      return Free(L, std::make_index_sequence<std::tuple_size_v<Args>>{});
    }
  }

  template <size_t... I>
  static int Member(lua_State* L, std::index_sequence<I...>) {
    T& self = Stack<T&>::Get(L, 1);
    if constexpr (std::is_void_v<typename Traits::Ret>) {
      (self.*F)(GetArg<std::tuple_element_t<I, Args>>(L, static_cast<int>(I) + 2)...);
      return 0;
    } else {
      return PushResult(L, (self.*F)(GetArg<std::tuple_element_t<I, Args>>(L, static_cast<int>(I) + 2)...));
    }
  }

  template <size_t... I>
  static int FreeWithSelf(lua_State* L, std::index_sequence<I...>) {
    using SelfArg = std::tuple_element_t<0, Args>;
    decltype(auto) self = [L]() -> decltype(auto) {
      if constexpr (std::is_pointer_v<SelfArg>) {
        return &Stack<T&>::Get(L, 1);
      } else {
        return Stack<T&>::Get(L, 1);
      }
    }();
    if constexpr (std::is_void_v<typename Traits::Ret>) {
      F(self, GetArg<std::tuple_element_t<I + 1, Args>>(L, static_cast<int>(I) + 2)...);
      return 0;
    } else {
      return PushResult(L, F(self, GetArg<std::tuple_element_t<I + 1, Args>>(L, static_cast<int>(I) + 2)...));
    }
  }

  template <size_t... I>
  static int Free(lua_State* L, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<typename Traits::Ret>) {
      F(GetArg<std::tuple_element_t<I, Args>>(L, static_cast<int>(I) + 1)...);
      return 0;
    } else {
      return PushResult(L, F(GetArg<std::tuple_element_t<I, Args>>(L, static_cast<int>(I) + 1)...));
    }
  }
};

template <auto F, class T, bool kWithSelf>
int Thunk(lua_State* L) {
  return Guarded(L, [L] { return Caller<F, T, kWithSelf>::Call(L); });
}

// Data members: getter (self) and setter (self, value).
template <auto M, class T>
int FieldGet(lua_State* L) {
  return Guarded(L, [L] {
    T& self = Stack<T&>::Get(L, 1);
    return PushResult(L, self.*M);
  });
}
template <auto M, class T>
int FieldSet(lua_State* L) {
  return Guarded(L, [L] {
    T& self = Stack<T&>::Get(L, 1);
    using V = std::remove_cvref_t<decltype(self.*M)>;
    self.*M = GetArg<V>(L, 2);
    return 0;
  });
}
// Static variables given by address.
template <auto P>
int StaticVarGet(lua_State* L) {
  return Guarded(L, [L] { return PushResult(L, *P); });
}
template <auto P>
int StaticVarSet(lua_State* L) {
  return Guarded(L, [L] {
    using V = std::remove_cvref_t<decltype(*P)>;
    *P = GetArg<V>(L, 1);
    return 0;
  });
}

template <class T, class B>
void* ToBase(void* p) {
  return static_cast<B*>(static_cast<T*>(p));
}

template <class B>
const ClassInfo* BaseInfo() {
  return ClassId<B>::info;
}

}  // namespace detail

template <class T>
class ClassBuilder {
 public:
  explicit ClassBuilder(std::string path) {
    info_.path = std::move(path);
    info_.type = &typeid(T);
  }

  template <class B>
  ClassBuilder& Base() {
    static_assert(std::is_base_of_v<B, T>);
    info_.base = &detail::BaseInfo<B>;
    info_.toBase = &detail::ToBase<T, B>;
    return *this;
  }

  template <auto F>
  ClassBuilder& Method(const std::string& name) {
    info_.members.push_back({name, &detail::Thunk<F, T, true>, nullptr, nullptr});
    return *this;
  }

  template <auto F>
  ClassBuilder& Static(const std::string& name) {
    info_.statics.push_back({name, &detail::Thunk<F, T, false>, nullptr, nullptr});
    return *this;
  }

  // A property through a getter and an optional setter (member functions, or free functions
  // taking the object first).
  template <auto Get, auto Set = nullptr>
  ClassBuilder& Property(const std::string& name) {
    MemberInfo m{name, nullptr, &detail::Thunk<Get, T, true>, nullptr};
    if constexpr (!std::is_null_pointer_v<decltype(Set)>) m.setter = &detail::Thunk<Set, T, true>;
    info_.members.push_back(m);
    return *this;
  }

  // A data member read and written as a field (`kReadOnly` refuses writes).
  template <auto M, bool kReadOnly = false>
  ClassBuilder& Field(const std::string& name) {
    MemberInfo m{name, nullptr, &detail::FieldGet<M, T>, nullptr};
    if constexpr (!kReadOnly) m.setter = &detail::FieldSet<M, T>;
    info_.members.push_back(m);
    return *this;
  }

  template <auto Get, auto Set = nullptr>
  ClassBuilder& StaticProperty(const std::string& name) {
    MemberInfo m{name, nullptr, &detail::Thunk<Get, T, false>, nullptr};
    if constexpr (!std::is_null_pointer_v<decltype(Set)>) m.setter = &detail::Thunk<Set, T, false>;
    info_.statics.push_back(m);
    return *this;
  }

  // A static variable given by address.
  template <auto P, bool kReadOnly = false>
  ClassBuilder& StaticField(const std::string& name) {
    MemberInfo m{name, nullptr, &detail::StaticVarGet<P>, nullptr};
    if constexpr (!kReadOnly) m.setter = &detail::StaticVarSet<P>;
    info_.statics.push_back(m);
    return *this;
  }

  // `Instance`: the class's one object, read through `Get` (returning a pointer or a reference).
  template <auto Get>
  ClassBuilder& Instance() {
    return StaticProperty<Get>("Instance");
  }

  // `Host.<Class>(...)` calls `F`, a free function returning std::shared_ptr<T> (owned by Lua
  // from then on) or T* (owned by the host).
  template <auto F>
  ClassBuilder& Constructor() {
    info_.construct = &ConstructThunk<F>;
    return *this;
  }

  // `Host.<Class>()` makes a default-constructed object owned by Lua.
  ClassBuilder& DefaultConstructor() {
    info_.construct = &ConstructThunk<&MakeDefault>;
    return *this;
  }

  // `Host.<Class>(...)` calls fn itself (for arguments that may be left off); fn pushes the object.
  ClassBuilder& RawConstructor(lua_CFunction fn) {
    info_.construct = fn;
    return *this;
  }

  ClassBuilder& Raw(const std::string& name, lua_CFunction fn) {
    info_.members.push_back({name, fn, nullptr, nullptr});
    return *this;
  }

  ClassBuilder& RawStatic(const std::string& name, lua_CFunction fn) {
    info_.statics.push_back({name, fn, nullptr, nullptr});
    return *this;
  }

  // A property whose getter (self) and setter (self, value) work on the stack themselves.
  ClassBuilder& RawProperty(const std::string& name, lua_CFunction getter,
                            lua_CFunction setter = nullptr) {
    info_.members.push_back({name, nullptr, getter, setter});
    return *this;
  }

  // A read-only static property whose getter pushes the value itself.
  ClassBuilder& RawStaticGetter(const std::string& name, lua_CFunction getter) {
    info_.statics.push_back({name, nullptr, getter, nullptr});
    return *this;
  }

  ClassBuilder& Enum(const std::string& name,
                     std::initializer_list<std::pair<const char*, lua_Integer>> values) {
    EnumInfo e{name, {}};
    for (const auto& [n, v] : values) e.values.emplace_back(n, v);
    info_.enums.push_back(std::move(e));
    return *this;
  }

  // Every member and static may run on several threads at once, each on objects of its own.
  ClassBuilder& Concurrent() {
    info_.concurrent = true;
    return *this;
  }

  const ClassInfo* Register() {
    const ClassInfo* stored = HostRegistry::Instance().Add(std::move(info_));
    ClassId<T>::info = stored;
    return stored;
  }

 private:
  static std::shared_ptr<T> MakeDefault() { return std::make_shared<T>(); }

  template <auto F>
  static int ConstructThunk(lua_State* L) {
    return detail::Guarded(L, [L] {
      using Traits = detail::FnTraits<decltype(F)>;
      return Make<F>(L, std::make_index_sequence<std::tuple_size_v<typename Traits::Args>>{});
    });
  }

  template <auto F, size_t... I>
  static int Make(lua_State* L, std::index_sequence<I...>) {
    using Args = typename detail::FnTraits<decltype(F)>::Args;
    auto made = F(detail::GetArg<std::tuple_element_t<I, Args>>(L, static_cast<int>(I) + 1)...);
    if constexpr (std::is_pointer_v<decltype(made)>) {
      detail::PushPointer(L, made);
    } else {
      T* raw = made.get();
      std::shared_ptr<const engine::LifeToken> life;
      if constexpr (std::is_base_of_v<engine::Object, T>) life = raw->lifeToken();
      detail::PushObject(L, raw, detail::RequireClass<T>(), std::shared_ptr<void>(std::move(made)),
                         std::move(life));
    }
    return 1;
  }

  ClassInfo info_;
};

// A stand-alone enumeration reached as `Host.<path>` (e.g. "QelNet.eNetError"): a table of numbers.
void RegisterEnum(const std::string& path,
                  std::initializer_list<std::pair<const char*, lua_Integer>> values);

}  // namespace script
