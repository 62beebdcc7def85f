// LuaManager as scripts see it (Host.LuaManager), and its machine (Host.LuaEnv).
#include "host/LuaManager.h"
#include "platform/script/LuaBind.h"
#include "platform/script/LuaMachine.h"

namespace {

std::string LoadLuaScript(const std::string& moduleName) {
  std::string name = moduleName;
  return LuaManager::LoadLuaScript(name);
}

script::LuaMachine* EnvOf(LuaManager& self) { return self.Env(); }

script::LuaTable GlobalOf(script::LuaMachine& self) { return self.Global(); }

// env:DoString(chunk [, chunkName]): runs text as a chunk of that machine (named "chunk" unless
// given). In the calling machine the chunk runs on the caller's own thread, and its errors reach
// the caller as Lua errors.
int DoString(lua_State* L) {
  script::LuaMachine* self = nullptr;
  const int guarded = script::detail::Guarded(L, [L, &self] {
    self = &script::Stack<script::LuaMachine&>::Get(L, 1);
    if (lua_type(L, 2) != LUA_TSTRING) script::detail::ThrowArgType(L, 2, "string");
    if (!lua_isnoneornil(L, 3) && lua_type(L, 3) != LUA_TSTRING)
      script::detail::ThrowArgType(L, 3, "string");
    return 0;
  });
  (void)guarded;
  size_t len = 0;
  const char* chunk = lua_tolstring(L, 2, &len);
  const char* name = luaL_optstring(L, 3, "chunk");
  if (script::LuaMachine::FromState(L) != self) {
    // Another machine's chunk runs there; its failure comes back here as an error text.
    return script::detail::Guarded(L, [self, chunk, len, name] {
      self->DoString(std::string_view(chunk, len), name);
      return 0;
    });
  }
  if (luaL_loadbufferx(L, chunk, len, name, "t") != LUA_OK) return lua_error(L);
  lua_call(L, 0, 0);
  return 0;
}

}  // namespace

void Wrap_LuaManager() {
  script::ClassBuilder<script::LuaMachine>("LuaEnv")
      .Property<&GlobalOf>("Global")
      .Raw("DoString", &DoString)
      .Register();
  script::ClassBuilder<LuaManager>("LuaManager")
      .Base<engine::Component>()
      .Instance<&LuaManager::Instance>()
      .Static<&LoadLuaScript>("LoadLuaScript")
      .Property<&EnvOf>("Env")
      .Method<&LuaManager::InitAndRun>("InitAndRun")
      .Method<&LuaManager::AfterInitAllCode>("AfterInitAllCode")
      .Method<&LuaManager::Restart>("Restart")
      .Field<&LuaManager::luaMsgToLua>("luaMsgToLua")
      .Field<&LuaManager::luaNameValidate>("luaNameValidate")
      .Field<&LuaManager::luaGetTextLanguage>("luaGetTextLanguage")
      .Register();
}
