#include "host/FixedPoint64.h"

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

namespace {

// 10^0 to 10^15, each exact in double precision.
constexpr std::array<double, 16> kPowers = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

}  // namespace

double FixedPoint64::Round(double x) {
  const std::int32_t p = Fixed64Precision;
  if (p < 0 || p > 15) {
    throw std::out_of_range("FixedPoint64.Fixed64Precision must lie between 0 and 15, not " + std::to_string(p));
  }
  if (std::isnan(x) || std::fabs(x) >= 1e16) return x;
  const double scale = kPowers[static_cast<size_t>(p)];
  const double y = x * scale;
  double i = std::trunc(y);
  const double f = y - i;
  if (std::fabs(f) >= 0.5) i += (y < 0 ? -1 : 1);
  return i / scale;
}
