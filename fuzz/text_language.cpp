// The language table over any text: it loads or is refused (a repeated id), and every text it
// holds is formatted with arguments or refused with a format error.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "TableAsset.h"
#include "host/ConfigManager.h"
#include "host/GameMain.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!fuzzsupport::PutTableAsset(ConfigManager::kTextLanguagePath, data, size)) return 0;
  // The second byte picks the language column.
  GameMain::language = static_cast<pb_game::ELanguage>(size > 1 ? data[1] % 4 : 0);
  ConfigManager::textLanguageCfgDic.clear();
  try {
    ConfigManager::LoadTextLanguageCfg();
  } catch (const std::invalid_argument&) {
    return 0;
  }
  static const std::vector<std::string> kArgs{"", "7", "名字", std::string(40, 'x')};
  for (const auto& [id, row] : ConfigManager::textLanguageCfgDic) {
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, kArgs.size()}) {
      try {
        ConfigManager::GetTextLanguage(id, {kArgs.begin(), kArgs.begin() + static_cast<long>(n)});
      } catch (const std::invalid_argument&) {
      }
    }
  }
  return 0;
}
