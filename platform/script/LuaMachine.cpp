#include "platform/script/LuaMachine.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/script/HostRegistry.h"

namespace script {

namespace {

char kTracebackSlot = 0;
// Registry slot of the table of modules loaded ahead by LoadCompiledModules, by name.
char kLoadedAheadSlot = 0;

// Message handler of protected calls: keeps the traceback aside and returns the message.
int Traceback(lua_State* L) {
  const char* msg = lua_tostring(L, 1);
  if (msg == nullptr) {
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
      msg = lua_tostring(L, -1);
    } else {
      msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
  }
  luaL_traceback(L, L, nullptr, 1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kTracebackSlot);
  lua_pushstring(L, msg);
  return 1;
}

// load and loadfile that compile text only: the mode argument (at kModeArg) is forced to "t"
// before the library's own function (upvalue 1) runs.
template <int kModeArg>
int ForceTextMode(lua_State* L) {
  if (lua_gettop(L) < kModeArg) lua_settop(L, kModeArg);
  lua_pushliteral(L, "t");
  lua_replace(L, kModeArg);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

int DoFileText(lua_State* L) {
  const char* file = luaL_optstring(L, 1, nullptr);
  lua_settop(L, 1);
  if (luaL_loadfilex(L, file, "t") != LUA_OK) return lua_error(L);
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L) - 1;
}

int Panic(lua_State* L) {
  const char* msg = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "error object is not a string";
  std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", msg);
  std::fflush(stderr);
  return 0;
}

// Warnings, as the stand-alone interpreter gives them: off until "@on", then each message as
// "Lua warning: " + its parts + a line feed, until "@off".
void WarnOff(void* ud, const char* message, int toContinue);
void WarnOn(void* ud, const char* message, int toContinue);
void WarnContinued(void* ud, const char* message, int toContinue);

// A control message ("@on", "@off") switches; true when the message was one.
bool WarnControl(lua_State* L, const char* message, int toContinue) {
  if (toContinue || message[0] != '@') return false;
  if (std::strcmp(message + 1, "off") == 0) lua_setwarnf(L, WarnOff, L);
  else if (std::strcmp(message + 1, "on") == 0) lua_setwarnf(L, WarnOn, L);
  return true;
}

void WarnOff(void* ud, const char* message, int toContinue) {
  WarnControl(static_cast<lua_State*>(ud), message, toContinue);
}

void WarnContinued(void* ud, const char* message, int toContinue) {
  auto* L = static_cast<lua_State*>(ud);
  std::fputs(message, stderr);
  if (toContinue) {
    lua_setwarnf(L, WarnContinued, L);
  } else {
    std::fputs("\n", stderr);
    std::fflush(stderr);
    lua_setwarnf(L, WarnOn, L);
  }
}

void WarnOn(void* ud, const char* message, int toContinue) {
  if (WarnControl(static_cast<lua_State*>(ud), message, toContinue)) return;
  std::fputs("Lua warning: ", stderr);
  WarnContinued(ud, message, toContinue);
}

// require that refuses unsafe names whole (the library's own require cuts a name at a NUL).
int CheckedRequire(lua_State* L) {
  size_t len = 0;
  const char* name = luaL_checklstring(L, 1, &len);
  int refused = detail::Guarded(L, [&] {
    CheckModuleName(std::string_view(name, len));
    return 0;
  });
  (void)refused;
  lua_settop(L, 1);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, 1, LUA_MULTRET);
  return lua_gettop(L);
}

// Compiles (mode "t") or loads (mode "b") a module's chunk onto the stack; throws the load error.
void LoadModuleChunk(lua_State* L, const std::string& chunk, const std::string& name,
                     const std::string& chunkName, const char* mode) {
  if (luaL_loadbufferx(L, chunk.data(), chunk.size(), chunkName.c_str(), mode) == LUA_OK) return;
  std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
  lua_pop(L, 1);
  throw std::runtime_error("error loading module '" + name + "':\n\t" + message);
}

// Dumps the function on top of the stack, debug information kept; false when the dump failed
// (the module then simply is not shared).
bool DumpFunction(lua_State* L, std::string& out) {
  auto writer = [](lua_State*, const void* p, size_t size, void* ud) -> int {
    try {
      static_cast<std::string*>(ud)->append(static_cast<const char*>(p), size);
      return 0;
    } catch (...) {
      return 1;
    }
  };
  return lua_dump(L, writer, &out, 0) == 0;
}

void WrapGlobal(lua_State* L, const char* name, lua_CFunction wrapper) {
  lua_getglobal(L, name);
  lua_pushcclosure(L, wrapper, 1);
  lua_setglobal(L, name);
}

}  // namespace

namespace detail {

void ThrowArgType(lua_State* L, int index, const char* expected) {
  std::string got = luaL_typename(L, index);
  if (index < 0) throw std::invalid_argument(std::string(expected) + " expected, got " + got);
  throw std::invalid_argument("bad argument #" + std::to_string(index) + " (" + expected +
                              " expected, got " + got + ")");
}

void ProtectedCall(lua_State* L, int nargs, int nresults) {
  int base = lua_gettop(L) - nargs;
  lua_pushcfunction(L, Traceback);
  lua_insert(L, base);
  int status = lua_pcall(L, nargs, nresults, base);
  if (status == LUA_OK) {
    lua_remove(L, base);
    return;
  }
  std::string message;
  if (const char* msg = lua_tostring(L, -1)) message = msg;
  std::string traceback;
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kTracebackSlot) == LUA_TSTRING) traceback = lua_tostring(L, -1);
  lua_pushnil(L);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kTracebackSlot);
  lua_settop(L, base - 1);
  throw LuaError(std::move(message), std::move(traceback));
}

}  // namespace detail

void CheckModuleName(std::string_view name) {
  // Only what can leave the script folder is refused: a path segment that is exactly "..", a
  // leading "/", a backslash or a NUL. Dots elsewhere ("a..b", "UI.Login") stay inside it.
  bool parentSegment = false;
  for (size_t start = 0; start <= name.size() && !parentSegment;) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    parentSegment = name.substr(start, end - start) == "..";
    start = end + 1;
  }
  const char* why = nullptr;
  if (parentSegment) {
    why = "it holds the path segment \"..\"";
  } else if (!name.empty() && name.front() == '/') {
    why = "it starts with \"/\"";
  } else if (name.find('\\') != std::string_view::npos) {
    why = "it holds \"\\\"";
  } else if (name.find('\0') != std::string_view::npos) {
    why = "it holds a NUL character";
  }
  if (why == nullptr) return;
  std::string shown;
  for (char c : name) {
    if (c == '\0') shown += "\\0"; else shown += c;
  }
  throw std::invalid_argument("module name '" + shown + "' refused: " + why);
}

LuaMachine::LuaMachine() {
  L_ = lua_newstate(&LuaAllocator::Allocate, &heap_);
  if (L_ == nullptr) throw std::bad_alloc();
  // As the auxiliary library's own states: a panic is written before the abort, and warnings
  // start off.
  lua_atpanic(L_, Panic);
  lua_setwarnf(L_, WarnOff, L_);
  core_ = std::make_shared<detail::MachineCore>();
  core_->L = L_;
  core_->owner = this;
  *static_cast<detail::MachineCore**>(lua_getextraspace(L_)) = core_.get();
  luaL_openlibs(L_);

  // require: the preload searcher, then the host's loaders; no file or C searchers.
  lua_getglobal(L_, "package");
  lua_getfield(L_, -1, "searchers");
  lua_createtable(L_, 2, 0);
  lua_rawgeti(L_, -2, 1);
  lua_rawseti(L_, -2, 1);
  lua_pushcfunction(L_, &LuaMachine::Searcher);
  lua_rawseti(L_, -2, 2);
  lua_setfield(L_, -3, "searchers");
  lua_pop(L_, 2);

  WrapGlobal(L_, "require", CheckedRequire);
  WrapGlobal(L_, "load", ForceTextMode<3>);
  WrapGlobal(L_, "loadfile", ForceTextMode<2>);
  lua_pushcfunction(L_, DoFileText);
  lua_setglobal(L_, "dofile");

  HostRegistry::Install(L_);
}

LuaMachine::~LuaMachine() {
  {
    std::lock_guard<std::mutex> guard(core_->lock);
    core_->L = nullptr;
    core_->owner = nullptr;
    core_->dropped.clear();
  }
  lua_close(L_);
}

void LuaMachine::AddLoader(ModuleLoader loader) { loaders_.push_back(std::move(loader)); }

void LuaMachine::UseCompiledModules(std::shared_ptr<CompiledModules> modules) { compiled_ = std::move(modules); }

void LuaMachine::AddBuiltin(const std::string& name, lua_CFunction open) {
  detail::StackGuard guard(L_);
  luaL_getsubtable(L_, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
  lua_pushcfunction(L_, open);
  lua_setfield(L_, -2, name.c_str());
}

void LuaMachine::DoString(std::string_view chunk, std::string_view chunkName) {
  detail::StackGuard guard(L_);
  std::string name(chunkName);
  if (luaL_loadbufferx(L_, chunk.data(), chunk.size(), name.c_str(), "t") != LUA_OK) {
    std::string message = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "cannot load chunk";
    throw LuaError(std::move(message), "");
  }
  detail::ProtectedCall(L_, 0, 0);
}

void LuaMachine::Require(std::string_view name) {
  detail::StackGuard guard(L_);
  lua_getglobal(L_, "require");
  lua_pushlstring(L_, name.data(), name.size());
  detail::ProtectedCall(L_, 1, 0);
}

bool LuaMachine::IsLoaded(std::string_view name) const {
  detail::StackGuard guard(L_);
  lua_getfield(L_, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  lua_pushlstring(L_, name.data(), name.size());
  return lua_rawget(L_, -2) != LUA_TNIL;
}

void LuaMachine::LoadCompiledModules() {
  if (!compiled_) return;
  auto modules = compiled_->All();
  if (modules.empty()) return;
  detail::StackGuard guard(L_);
  lua_pushcfunction(L_, [](lua_State* L) {
    return detail::Guarded(L, [L] {
      const auto& all = *static_cast<const decltype(modules)*>(lua_touserdata(L, 1));
      lua_createtable(L, 0, static_cast<int>(all.size()));
      for (const auto& [name, chunk] : all) {
        // As the searcher loads a compiled module (LoadModuleChunk).
        const std::string chunkName = "@" + name;
        if (luaL_loadbufferx(L, chunk->data(), chunk->size(), chunkName.c_str(), "b") != LUA_OK) {
          lua_pop(L, 1);
          continue;
        }
        lua_setfield(L, -2, name.c_str());
      }
      lua_rawsetp(L, LUA_REGISTRYINDEX, &kLoadedAheadSlot);
      return 0;
    });
  });
  lua_pushlightuserdata(L_, &modules);
  detail::ProtectedCall(L_, 1, 0);
}

LuaTable LuaMachine::Global() const {
  detail::StackGuard guard(L_);
  lua_pushglobaltable(L_);
  return LuaTable(LuaRef::FromStack(L_, -1));
}

LuaTable LuaMachine::GetGlobalTable(std::string_view name) const {
  detail::StackGuard guard(L_);
  // Read as a script reads a global, through the metatable of the globals (a table loaded on
  // first use by _G's __index is found); a failing __index comes back as LuaError.
  lua_pushcfunction(L_, [](lua_State* L) {
    lua_getglobal(L, lua_tostring(L, 1));
    return 1;
  });
  lua_pushlstring(L_, name.data(), name.size());
  detail::ProtectedCall(L_, 1, 1);
  if (!lua_istable(L_, -1)) return LuaTable();
  return LuaTable(LuaRef::FromStack(L_, -1));
}

void LuaMachine::Tick() {
  // A drop that races with this test is released by the next step.
  if (!core_->anyDropped.load(std::memory_order_acquire)) return;
  std::vector<int> dropped;
  {
    std::lock_guard<std::mutex> guard(core_->lock);
    dropped.swap(core_->dropped);
    core_->anyDropped.store(false, std::memory_order_relaxed);
  }
  for (int ref : dropped) luaL_unref(L_, LUA_REGISTRYINDEX, ref);
}

void LuaMachine::Prefetch() const {
  __builtin_prefetch(core_.get());
  // The state's head: its stack, call and global pointers; the extra space before it holds the
  // pointer to the shared part.
  const char* state = reinterpret_cast<const char*>(L_);
  __builtin_prefetch(state - LUA_EXTRASPACE);
  __builtin_prefetch(state + 64);
}

void LuaMachine::LockHostCalls() { core_->lockHostCalls = true; }

std::size_t LuaMachine::PendingReleases() const {
  std::lock_guard<std::mutex> guard(core_->lock);
  return core_->dropped.size();
}

std::size_t LuaMachine::MemoryBytes() const {
  return static_cast<std::size_t>(lua_gc(L_, LUA_GCCOUNT, 0)) * 1024u +
         static_cast<std::size_t>(lua_gc(L_, LUA_GCCOUNTB, 0));
}

LuaMachine* LuaMachine::FromState(lua_State* L) {
  detail::MachineCore* core = detail::CoreOf(L);
  return core ? static_cast<LuaMachine*>(core->owner) : nullptr;
}

int LuaMachine::Searcher(lua_State* L) {
  size_t len = 0;
  const char* raw = luaL_checklstring(L, 1, &len);
  LuaMachine* machine = FromState(L);
  return detail::Guarded(L, [&]() -> int {
    std::string name(raw, len);
    CheckModuleName(name);
    if (machine != nullptr) {
      const std::string chunkName = "@" + name;
      CompiledModules* compiled = machine->compiled_.get();
      // Loaded ahead (LoadCompiledModules): taken once, as a loader's chunk would be.
      if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kLoadedAheadSlot) == LUA_TTABLE &&
          lua_getfield(L, -1, name.c_str()) == LUA_TFUNCTION) {
        lua_pushnil(L);
        lua_setfield(L, -3, name.c_str());
        lua_remove(L, -2);
        lua_pushlstring(L, name.data(), name.size());
        return 2;
      }
      lua_settop(L, 1);
      if (compiled != nullptr) {
        // The host's own dump of this module's text; binary chunks come from nowhere else.
        if (std::shared_ptr<const std::string> chunk = compiled->Find(name)) {
          LoadModuleChunk(L, *chunk, name, chunkName, "b");
          lua_pushlstring(L, name.data(), name.size());
          return 2;
        }
      }
      for (ModuleLoader& loader : machine->loaders_) {
        std::string asked = name;
        std::optional<std::string> text;
        {
          // A loader reads the host's resources: host code, taken one at a time when asked.
          std::unique_lock<std::recursive_mutex> hold;
          if (HostCallLock::Wanted(L)) hold = std::unique_lock(HostCallLock::Mutex());
          text = loader(asked);
        }
        if (!text) continue;
        LoadModuleChunk(L, *text, name, chunkName, "t");
        if (compiled != nullptr) {
          std::string dumped;
          if (DumpFunction(L, dumped)) compiled->Store(name, std::move(dumped));
        }
        lua_pushlstring(L, name.data(), name.size());
        return 2;
      }
    }
    lua_pushfstring(L, "no host module '%s'", name.c_str());
    return 1;
  });
}

}  // namespace script
