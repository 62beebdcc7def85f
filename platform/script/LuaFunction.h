#pragma once
// A Lua function held by the host as a typed callable. A null function (read from an absent
// field) is false in a test and throws when called. A Lua error raised by the call comes back as
// a LuaError carrying the Lua traceback; the Lua stack is left as it was.
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/script/HostCallLock.h"
#include "platform/script/LuaError.h"
#include "platform/script/LuaRef.h"
#include "platform/script/LuaStack.h"

namespace script {

namespace detail {

// Calls the function below `nargs` arguments on top of L with a traceback handler; on error pops
// what it pushed and throws LuaError.
void ProtectedCall(lua_State* L, int nargs, int nresults);

// Restores the stack top on scope exit.
class StackGuard {
 public:
  explicit StackGuard(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
  ~StackGuard() { lua_settop(L_, top_); }
  StackGuard(const StackGuard&) = delete;
  StackGuard& operator=(const StackGuard&) = delete;

 private:
  lua_State* L_;
  int top_;
};

// The value type a parameter of type A is read as.
template <class A>
struct ArgStack {
  using D = std::remove_cv_t<std::remove_reference_t<A>>;
  static constexpr bool kHostRef = std::is_lvalue_reference_v<A> && std::is_class_v<D> &&
                                   !requires { Stack<D>::Get; };
  using type = std::conditional_t<kHostRef, Stack<std::remove_reference_t<A>&>, Stack<D>>;
};

}  // namespace detail

template <class Signature>
class LuaFunction;

template <class R, class... A>
class LuaFunction<R(A...)> : public LuaRef {
 public:
  LuaFunction() = default;
  explicit LuaFunction(LuaRef ref) : LuaRef(std::move(ref)) {}

  R operator()(A... args) const {
    lua_State* L = State();
    detail::StackGuard guard(L);
    Push(L);
    (PushValue(L, std::forward<A>(args)), ...);
    detail::ProtectedCall(L, static_cast<int>(sizeof...(A)), std::is_void_v<R> ? 0 : 1);
    if constexpr (!std::is_void_v<R>) return detail::ArgStack<R>::type::Get(L, -1);
  }
};

template <class F>
struct Stack<LuaFunction<F>> {
  static void Push(lua_State* L, const LuaFunction<F>& v) { v.Push(L); }
  static LuaFunction<F> Get(lua_State* L, int i) {
    int t = lua_type(L, i);
    if (t != LUA_TNIL && t != LUA_TNONE && t != LUA_TFUNCTION) detail::ThrowArgType(L, i, "function");
    return LuaFunction<F>(LuaRef::FromStack(L, i));
  }
};

// A host callback. From Lua: nil gives an empty function, a Lua function gives a callable that
// calls it, a callback the host pushed earlier gives that callback back. To Lua: an empty
// function is nil, others a callable host object.
template <class R, class... A>
struct Stack<std::function<R(A...)>> {
  using Fn = std::function<R(A...)>;

  static void Push(lua_State* L, const Fn& fn) {
    if (!fn) {
      lua_pushnil(L);
      return;
    }
    if (const auto* lua = fn.template target<LuaFunction<R(A...)>>()) {
      lua->Push(L);
      return;
    }
    new (lua_newuserdatauv(L, sizeof(Fn), 0)) Fn(fn);
    if (luaL_newmetatable(L, typeid(Fn).name())) {
      lua_pushcfunction(L, &Gc);
      lua_setfield(L, -2, "__gc");
      lua_pushcfunction(L, &Call);
      lua_setfield(L, -2, "__call");
    }
    lua_setmetatable(L, -2);
  }

  static Fn Get(lua_State* L, int i) {
    int t = lua_type(L, i);
    if (t == LUA_TNIL || t == LUA_TNONE) return {};
    if (t == LUA_TFUNCTION) return Fn(LuaFunction<R(A...)>(LuaRef::FromStack(L, i)));
    if (void* p = luaL_testudata(L, i, typeid(Fn).name())) return *static_cast<Fn*>(p);
    detail::ThrowArgType(L, i, "function");
  }

 private:
  // A host callback is host code: from a machine whose host calls take HostCallLock, it runs
  // (and goes) under that lock.
  static int Gc(lua_State* L) {
    if (!HostCallLock::Wanted(L)) {
      static_cast<Fn*>(lua_touserdata(L, 1))->~Fn();
      return 0;
    }
    std::lock_guard hold(HostCallLock::Mutex());
    static_cast<Fn*>(lua_touserdata(L, 1))->~Fn();
    return 0;
  }
  static int Call(lua_State* L) {
    return HostCallLock::Wanted(L) ? HostCallLock::Call(L, &CallHere) : CallHere(L);
  }
  static int CallHere(lua_State* L) {
    return detail::Guarded(L, [L]() -> int {
      Fn& fn = *static_cast<Fn*>(lua_touserdata(L, 1));
      return Invoke(L, fn, std::index_sequence_for<A...>{});
    });
  }
  template <size_t... I>
  static int Invoke(lua_State* L, Fn& fn, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
      fn(detail::ArgStack<A>::type::Get(L, static_cast<int>(I) + 2)...);
      return 0;
    } else {
      R r = fn(detail::ArgStack<A>::type::Get(L, static_cast<int>(I) + 2)...);
      PushValue(L, std::move(r));
      return 1;
    }
  }
};

}  // namespace script
