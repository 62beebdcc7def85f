// ConfigManager as scripts see it (Host.ConfigManager).
#include "host/ConfigManager.h"
#include "host/LuaStringArrays.h"
#include "platform/script/LuaBind.h"

void Wrap_ConfigManager() {
  script::ClassBuilder<ConfigManager>("ConfigManager")
      .Base<engine::Component>()
      .Instance<&ConfigManager::Instance>()
      .Static<&ConfigManager::LoadTextLanguageCfg>("LoadTextLanguageCfg")
      .Static<&ConfigManager::GetTextLanguage>("GetTextLanguage")
      .Register();
}
