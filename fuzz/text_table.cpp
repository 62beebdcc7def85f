// The text table reader over any table text: rows, cells, and the list splitters over every cell.
#include <cstddef>
#include <cstdint>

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
      const std::string cell = reader.GetCell(r, c);
      ConfigReader::GetCellInfoCombine1(cell);
      ConfigReader::GetCellInfoCombine2(cell);
      ConfigReader::GetCellInfoCombine3(cell);
      ConfigReader::GetCellInfoCombine4(cell);
      ConfigReader::GetCellInfoCombine5(cell);
    }
  }
  return 0;
}
