// The server list table over any text: it loads into the list of entries or is refused with a
// format error, and every entry kept gives its port check and description.
#include <cstddef>
#include <cstdint>

#include "TableAsset.h"
#include "host/ConfigManager.h"
#include "host/IPConfig.h"
#include "host/IntParse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!fuzzsupport::PutTableAsset(ConfigManager::kServerListPath, data, size)) return 0;
  IPConfig list;
  try {
    ConfigManager::LoadServerListCfg(list);
  } catch (const IntParse::FormatError&) {
    return 0;
  }
  for (int i = 0; i < list.Count(); ++i) {
    list.GetIP(i).PortRangeError();
    list.GetIP(list.GetIP(i).name);
  }
  list.GetDescription_AllIp();
  return 0;
}
