#pragma once
// A host-held reference to a Lua value (a table or a function), kept in the machine's registry.
// Copies share the reference. When the last copy is dropped the reference is not released at
// once (the drop may happen on any thread, or inside a Lua call): it is queued and released by
// the machine's per-frame step on the main thread. A reference outlives its machine safely: once
// the machine is closed, using it throws and dropping it does nothing.
#include <lua.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace script {

namespace detail {

// The part of a machine that references share: the state while it is open and the queue of
// dropped references.
struct MachineCore : std::enable_shared_from_this<MachineCore> {
  lua_State* L = nullptr;  // null once the machine is closed
  void* owner = nullptr;   // the LuaMachine
  std::mutex lock;
  std::vector<int> dropped;
  // Whether `dropped` may hold something: raised with every drop (under the lock), so that the
  // per-frame step of a machine that has nothing to release takes no lock.
  std::atomic<bool> anyDropped{false};
  // Host calls from this machine go through HostCallLock.
  bool lockHostCalls = false;
};

// The core of the machine that owns a state (coroutine threads included); null for a state that
// no machine owns.
MachineCore* CoreOf(lua_State* L);

}  // namespace detail

class LuaRef {
 public:
  LuaRef() = default;

  // References the value at `index` of L; nil (or none) gives a null reference.
  static LuaRef FromStack(lua_State* L, int index);

  explicit operator bool() const { return holder_ != nullptr; }
  bool IsNull() const { return holder_ == nullptr; }

  // Pushes the value (nil for a null reference) onto L, which must belong to the same machine.
  void Push(lua_State* L) const;

  // The state of the machine that holds the value; throws when the reference is null or the
  // machine is closed.
  lua_State* State() const;

  // Lua type of the value (LUA_TNIL for a null reference or a closed machine).
  int Type() const;

  // Same Lua value (raw equality).
  bool operator==(const LuaRef& other) const;

 private:
  struct Holder {
    std::shared_ptr<detail::MachineCore> core;
    int ref = LUA_NOREF;
    ~Holder();
  };
  std::shared_ptr<Holder> holder_;
};

}  // namespace script
