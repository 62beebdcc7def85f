// The text table's list-cell splitters over any cell text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/ConfigReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view cell(reinterpret_cast<const char*>(data), size);
  ConfigReader::GetCellInfoCombine1(cell);
  ConfigReader::GetCellInfoCombine2(cell);
  ConfigReader::GetCellInfoCombine3(cell);
  ConfigReader::GetCellInfoCombine4(cell);
  ConfigReader::GetCellInfoCombine5(cell);
  return 0;
}
