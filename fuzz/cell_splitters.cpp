// The text table's list-cell splitters over any cell text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "SplitCell.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::SplitCell(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
