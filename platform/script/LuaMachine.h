#pragma once
// One Lua 5.4 machine: the standard libraries, `require` limited to loaded modules, built-in
// modules and the host's module loaders, chunks compiled from text only (a module may come from
// the host's own compiled chunk of that text, see CompiledModules), and the global `Host` table
// of bound host classes. Used on one thread (the main thread); only the release of dropped
// references may come from any thread.
#include <lua.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/script/CompiledModules.h"
#include "platform/script/LuaAllocator.h"
#include "platform/script/LuaError.h"
#include "platform/script/LuaFunction.h"
#include "platform/script/LuaRef.h"
#include "platform/script/LuaTable.h"

namespace script {

class LuaMachine {
 public:
  // A module loader: the module's chunk text for `name`, or nothing when it has no such module.
  // It may throw to make the `require` fail with that error.
  using ModuleLoader = std::function<std::optional<std::string>(std::string& name)>;

  LuaMachine();
  ~LuaMachine();
  LuaMachine(const LuaMachine&) = delete;
  LuaMachine& operator=(const LuaMachine&) = delete;

  lua_State* State() const { return L_; }

  // Adds a module loader after those added before; `require` tries them in order once the
  // loaded and built-in modules have not served.
  void AddLoader(ModuleLoader loader);

  // Shares compiled modules with the other machines that use `modules`: a module found there is
  // loaded from its compiled chunk without asking the loaders; one that the loaders serve is
  // compiled from its text and kept there for the others.
  void UseCompiledModules(std::shared_ptr<CompiledModules> modules);

  // Registers a built-in module: `require(name)` calls `open` once and keeps what it returns.
  void AddBuiltin(const std::string& name, lua_CFunction open);

  // Requires module `name` as a script's require would; errors come back as LuaError.
  void Require(std::string_view name);
  // Whether module `name` has been required (it is in package.loaded).
  bool IsLoaded(std::string_view name) const;
  // Loads, without running them, the modules found in the shared compiled modules now, so that
  // a later require of one of them only runs it. A machine may be got ready this way ahead of
  // its use, on another thread: nothing of the modules runs. One that does not load is left to
  // its require, which reports the error.
  void LoadCompiledModules();

  // Compiles `chunk` (text only; a binary chunk is refused) under `chunkName` and runs it.
  // Compile and run errors come back as LuaError.
  void DoString(std::string_view chunk, std::string_view chunkName = "chunk");

  // The table of globals, and a global table by name (null when absent or not a table), read
  // through the globals' metatable as a script's read would be.
  LuaTable Global() const;
  LuaTable GetGlobalTable(std::string_view name) const;

  // The per-frame step: releases the references the host has dropped since the last step.
  void Tick();
  // A hint that this machine's per-frame step and a call into it come soon: starts loading what
  // they read first (the shared part of the machine and the head of its state), so that a loop
  // over many machines waits for memory once per machine rather than once per step.
  void Prefetch() const;
  std::size_t PendingReleases() const;

  // From now on this machine's calls into host classes not marked concurrent are taken one at a
  // time under HostCallLock, so that the machine may run on a thread other than the main one
  // while other such machines run beside it.
  void LockHostCalls();

  // Bytes of memory the machine's Lua heap holds, as Lua counts them.
  std::size_t MemoryBytes() const;
  // What the machine holds of the allocator: bytes as handed out (with each small block's
  // rounding to its class) and blocks.
  const LuaAllocator::Stats& HeapStats() const { return heap_; }

  // The machine that owns a state (coroutine threads included), or null.
  static LuaMachine* FromState(lua_State* L);

 private:
  // Declared first: Lua's memory is counted here until the state is closed.
  LuaAllocator::Stats heap_;
  lua_State* L_ = nullptr;
  std::shared_ptr<detail::MachineCore> core_;
  std::vector<ModuleLoader> loaders_;
  std::shared_ptr<CompiledModules> compiled_;

  static int Searcher(lua_State* L);
};

// Checks a module name before any loader sees it: a name with a path segment that is exactly
// "..", one that starts with "/", or one that holds "\\" or a NUL is refused
// (std::invalid_argument). Other dots ("a..b", "UI.Login") are kept.
void CheckModuleName(std::string_view name);

}  // namespace script
