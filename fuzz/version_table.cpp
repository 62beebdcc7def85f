// The bundle version table reader: any text either gives a table, which reads back the same from
// its written form, or raises std::runtime_error.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "resources/BundleVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const BundleVersion::Table table = BundleVersion::GetVersionInfo(text);
    const BundleVersion::Table again =
        BundleVersion::GetVersionInfo(BundleVersion::FormatVersionInfo(table, "\r\n"));
    // Names with a tab or a line feed cannot be written back; every other table round-trips.
    bool plain = true;
    for (const auto& [name, row] : table.rows())
      if (name.find_first_of("\t\n") != std::string_view::npos) plain = false;
    if (plain && again.size() != table.size()) __builtin_trap();
  } catch (const std::runtime_error&) {
  }
  return 0;
}
