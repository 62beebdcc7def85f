#include "platform/script/LuaBind.h"

namespace script {

void RegisterEnum(const std::string& path,
                  std::initializer_list<std::pair<const char*, lua_Integer>> values) {
  ClassInfo info;
  info.path = path;
  for (const auto& [name, value] : values) info.constants.emplace_back(name, value);
  HostRegistry::Instance().Add(std::move(info));
}

}  // namespace script
