// LuaManager as scripts see it (Host.LuaManager).
#include "host/LuaManager.h"
#include "platform/script/LuaBind.h"

namespace {

std::string LoadLuaScript(const std::string& moduleName) {
  std::string name = moduleName;
  return LuaManager::LoadLuaScript(name);
}

// The machine as scripts see it: its table of globals.
script::LuaTable EnvOf(LuaManager& self) {
  script::LuaMachine* env = self.Env();
  return env ? env->Global() : script::LuaTable();
}

}  // namespace

void Wrap_LuaManager() {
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
