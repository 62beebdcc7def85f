#pragma once
// A 128-bit content hash with its text form of 32 lower-case hexadecimal digits.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

struct Hash128 {
  std::array<std::uint8_t, 16> bytes{};

  // Reads 32 hexadecimal digits (either letter case); anything else gives the all-zero hash.
  static Hash128 Parse(std::string_view text);
  std::string ToString() const;
  bool IsZero() const;
  bool operator==(const Hash128&) const = default;
};

}  // namespace engine
