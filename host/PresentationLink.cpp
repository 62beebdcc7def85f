#include "host/PresentationLink.h"

#include <lua.hpp>

#include "host/GameMain.h"
#include "host/LuaManager.h"
#include "presentation/PresentationHooks.h"

void PresentationLink::Install() {
  auto& hooks = PresentationHooks::Get();
  hooks.globalTable = [](std::string_view name) {
    LuaManager* manager = LuaManager::Instance();
    return manager && manager->Env() ? manager->Env()->GetGlobalTable(name) : script::LuaTable();
  };
  hooks.textFunction = []() -> PresentationHooks::TextFunction {
    LuaManager* manager = LuaManager::Instance();
    return manager ? manager->luaGetTextLanguage : nullptr;
  };
  hooks.language = [] { return static_cast<int>(GameMain::Language()); };
  hooks.collectGarbage = [] {
    LuaManager* manager = LuaManager::Instance();
    if (manager && manager->Env()) lua_gc(manager->Env()->State(), LUA_GCCOLLECT);
  };
}
