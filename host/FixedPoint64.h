#pragma once
// A number for the scripts' money-like arithmetic: a double whose sums, differences, products and
// quotients are rounded half away from zero to Fixed64Precision decimals (2 unless the scripts
// change it). The constructor keeps its value as it comes. There are no other operators.
#include <cstdint>

class FixedPoint64 {
 public:
  explicit FixedPoint64(double v = 0) : Value(v) {}

  // Decimals kept by every operation, 0 to 15; a value outside that range makes every later
  // operation throw std::out_of_range.
  static inline std::int32_t Fixed64Precision = 2;

  // x rounded half away from zero at Fixed64Precision decimals, applied to the double that the
  // scaling gives. Values of 1e16 or more in size, infinities and NaN pass through.
  static double Round(double x);

  friend FixedPoint64 operator+(const FixedPoint64& a, const FixedPoint64& b) { return FixedPoint64(Round(a.Value + b.Value)); }
  friend FixedPoint64 operator-(const FixedPoint64& a, const FixedPoint64& b) { return FixedPoint64(Round(a.Value - b.Value)); }
  friend FixedPoint64 operator*(const FixedPoint64& a, const FixedPoint64& b) { return FixedPoint64(Round(a.Value * b.Value)); }
  friend FixedPoint64 operator/(const FixedPoint64& a, const FixedPoint64& b) { return FixedPoint64(Round(a.Value / b.Value)); }

  double Value;
};
