#include "services/ScriptReport.h"

#include "host/LuaManager.h"

namespace services {

script::LuaTable GlobalScriptTable(std::string_view name) {
  LuaManager* manager = LuaManager::Instance();
  if (manager == nullptr || manager->Env() == nullptr) return {};
  try {
    return manager->Env()->GetGlobalTable(name);
  } catch (const std::exception&) {
    return {};
  }
}

std::string Redacted(std::string text, std::initializer_list<std::string_view> secrets) {
  for (std::string_view secret : secrets) {
    if (secret.empty()) continue;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  }
  return text;
}

}  // namespace services
