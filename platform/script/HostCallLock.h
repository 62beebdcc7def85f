#pragma once
#include <lua.hpp>

#include <mutex>

namespace script {

// Machines whose scripts may run on several threads at once (robot machines, updated side by
// side) reach most host classes one call at a time: a call from such a machine into a class not
// marked concurrent runs under one process-wide lock, as it would on the main thread alone. A
// machine asks for it with LuaMachine::LockHostCalls.
class HostCallLock {
 public:
  static std::recursive_mutex& Mutex();
  // Whether calls from the machine of L take the lock.
  static bool Wanted(lua_State* L) noexcept;
  // Calls fn with the arguments on L's stack under the lock; its results stay on the stack. A
  // Lua error it raises is raised again once the lock is released.
  static int Call(lua_State* L, lua_CFunction fn);
};

}  // namespace script
