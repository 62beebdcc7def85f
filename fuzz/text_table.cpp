// The text table reader over any table text: rows, cells, and the list splitters over every cell.
#include <cstddef>
#include <cstdint>

#include "SplitCell.h"
#include "TableAsset.h"
#include "host/ConfigReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kPath = "Assets/RawResources/Config/CfgFuzz.txt";
  if (!fuzzsupport::PutTableAsset(kPath, data, size)) return 0;
  ConfigReader reader;
  if (!reader.ReadConfig(kPath)) return 0;
  for (int r = 0; r <= reader.LineCount(); ++r) {
    const std::vector<std::string>* line = reader.GetLine(r);
    if (!line) continue;
    for (int c = 0; c <= static_cast<int>(line->size()); ++c) {
      fuzzsupport::SplitCell(reader.GetCell(r, c));
    }
  }
  return 0;
}
