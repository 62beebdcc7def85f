#pragma once
// Every list splitter of the text table reader over one cell.
#include <string_view>

#include "host/ConfigReader.h"

namespace fuzzsupport {

inline void SplitCell(std::string_view cell) {
  ConfigReader::GetCellInfoCombine1(cell);
  ConfigReader::GetCellInfoCombine2(cell);
  ConfigReader::GetCellInfoCombine3(cell);
  ConfigReader::GetCellInfoCombine4(cell);
  ConfigReader::GetCellInfoCombine5(cell);
}

}  // namespace fuzzsupport
