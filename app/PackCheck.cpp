#include "app/PackCheck.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "resources/BundleVersion.h"
#include "resources/ResConfig.h"
#include "resources/ResEncoder.h"

namespace fs = std::filesystem;
using engine::RuntimePlatform;

namespace {

std::optional<std::uint32_t> CrcFrom(const fs::path& file, std::uint64_t offset) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(static_cast<std::streamoff>(offset));
  uLong crc = crc32(0L, Z_NULL, 0);
  char buffer[1 << 16];
  while (in) {
    in.read(buffer, sizeof buffer);
    const auto n = in.gcount();
    if (n > 0) crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(n));
  }
  return static_cast<std::uint32_t>(crc);
}

}  // namespace

std::string PackCheck::PackedKinds() {
  std::string kinds;
  for (int i = 0; i <= static_cast<int>(RuntimePlatform::LinuxPlayer); ++i) {
    const auto p = static_cast<RuntimePlatform>(i);
    if (!ResConfig::IsDevicePlayer(p)) continue;
    if (!kinds.empty()) kinds += ", ";
    kinds += engine::RuntimePlatformName(p);
  }
  return kinds;
}

std::string PackCheck::Mismatch(RuntimePlatform platform, const std::string& shippedFolder) {
  const fs::path versionBundle = fs::path(shippedFolder) / "versioninfo.ab";
  std::error_code ec;
  if (!fs::exists(versionBundle, ec)) return {};
  const std::string kind = engine::RuntimePlatformName(platform);
  const std::optional<std::uint64_t> offset = ResConfig::BundleOffset(platform);
  const std::string packedFor = " The bundles in " + shippedFolder + " are packed for " + PackedKinds() +
                                " (opened at offset " + std::to_string(ResEncoder::maingame) +
                                ", texts deciphered); choose one of those with --platform.";
  if (!offset) {
    // This kind loads from the assets folder, not from bundles: only a folder without assets fails.
    return {};
  }

  std::string text;
  if (!BundleVersion::ReadVersionBundle(versionBundle.string(), text)) return {};
  BundleVersion::Table table;
  try {
    table = BundleVersion::GetVersionInfo(text);
  } catch (const std::exception&) {
    return {};  // a damaged table is reported where it is read
  }
  for (const auto& [name, row] : table.rows()) {
    if (!row.bLoadFromShippedData) continue;
    const fs::path file = fs::path(shippedFolder) / name;
    const auto here = CrcFrom(file, *offset);
    if (!here || *here == row.CRC) return {};
    for (const std::uint64_t other : {std::uint64_t{0}, ResEncoder::maingame}) {
      if (other == *offset) continue;
      if (CrcFrom(file, other) == row.CRC) {
        return "--platform " + kind + " opens bundles at offset " + std::to_string(*offset) + ", but " +
               name + " reads only at offset " + std::to_string(other) + "." + packedFor;
      }
    }
    return {};  // neither reading fits: a damaged bundle, reported by the load itself
  }
  return {};
}
