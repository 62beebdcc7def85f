/*
 * Turns an ease number and a fraction of time into an eased fraction by indexing a table of plain
 * functions. The table's order is the contract: entry i must be the curve whose EaseType value is
 * i, because nothing else links the two. The power curves share three helpers and the bounce
 * curves are mirrored from a single one. No state is kept, so calls are independent of one
 * another.
 */
#include "platform/engine/tween/Ease.h"

#include <array>
#include <cmath>
#include <numbers>

namespace engine {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kBack = 1.70158f;
constexpr float kBackInOut = kBack * 1.525f;

float Pow(float t, int n) {
  float r = 1;
  for (int i = 0; i < n; ++i) r *= t;
  return r;
}
float PowIn(float t, int n) { return Pow(t, n); }
float PowOut(float t, int n) { return 1 - Pow(1 - t, n); }
// The two halves meet at 0.5: for n = 3 the first gives 4 * 0.125 = 0.5 and the second 1 - 1 / 2 =
// 0.5. The factor 2^(n-1) is what makes the first half arrive there.
float PowInOut(float t, int n) {
  return t < 0.5f ? Pow(2, n - 1) * Pow(t, n) : 1 - Pow(-2 * t + 2, n) / 2;
}

// Four parabolas of the same steepness, each shifted so that its lowest point lies mid-arc. The
// added constants make neighbouring arcs meet at 1: the second spans 0.5 / d either side of its
// centre, where n * t * t is 0.25, and 0.25 + 0.75 = 1.
float BounceOut(float t) {
  constexpr float n = 7.5625f;
  constexpr float d = 2.75f;
  if (t < 1 / d) return n * t * t;
  if (t < 2 / d) {
    t -= 1.5f / d;
    return n * t * t + 0.75f;
  }
  if (t < 2.5f / d) {
    t -= 2.25f / d;
    return n * t * t + 0.9375f;
  }
  t -= 2.625f / d;
  return n * t * t + 0.984375f;
}

using Curve = float (*)(float);

// A new curve needs its enum value, its entry here at the same position and a larger
// kEaseTypeCount. With too few entries the array would end in null pointers.
constexpr std::array<Curve, kEaseTypeCount> kCurves = {
    [](float t) { return t; },
    [](float t) { return 1 - std::cos(t * kPi / 2); },
    [](float t) { return std::sin(t * kPi / 2); },
    [](float t) { return -(std::cos(kPi * t) - 1) / 2; },
    [](float t) { return PowIn(t, 2); },
    [](float t) { return PowOut(t, 2); },
    [](float t) { return PowInOut(t, 2); },
    [](float t) { return PowIn(t, 3); },
    [](float t) { return PowOut(t, 3); },
    [](float t) { return PowInOut(t, 3); },
    [](float t) { return PowIn(t, 4); },
    [](float t) { return PowOut(t, 4); },
    [](float t) { return PowInOut(t, 4); },
    [](float t) { return PowIn(t, 5); },
    [](float t) { return PowOut(t, 5); },
    [](float t) { return PowInOut(t, 5); },
    [](float t) { return t <= 0 ? 0.0f : std::pow(2.0f, 10 * t - 10); },
    [](float t) { return t >= 1 ? 1.0f : 1 - std::pow(2.0f, -10 * t); },
    [](float t) {
      // The exact ends are returned by hand because the powers do not reach them: at 0 the formula
      // below would give 2^-10 / 2, about 0.0005.
      if (t <= 0) return 0.0f;
      if (t >= 1) return 1.0f;
      return t < 0.5f ? std::pow(2.0f, 20 * t - 10) / 2 : (2 - std::pow(2.0f, -20 * t + 10)) / 2;
    },
    [](float t) { return 1 - std::sqrt(1 - t * t); },
    [](float t) { return std::sqrt(1 - (t - 1) * (t - 1)); },
    [](float t) {
      return t < 0.5f ? (1 - std::sqrt(1 - 4 * t * t)) / 2
                      : (std::sqrt(1 - (-2 * t + 2) * (-2 * t + 2)) + 1) / 2;
    },
    [](float t) {
      if (t <= 0) return 0.0f;
      if (t >= 1) return 1.0f;
      return -std::pow(2.0f, 10 * t - 10) * std::sin((10 * t - 10.75f) * (2 * kPi / 3));
    },
    [](float t) {
      if (t <= 0) return 0.0f;
      if (t >= 1) return 1.0f;
      return std::pow(2.0f, -10 * t) * std::sin((10 * t - 0.75f) * (2 * kPi / 3)) + 1;
    },
    [](float t) {
      if (t <= 0) return 0.0f;
      if (t >= 1) return 1.0f;
      const float s = std::sin((20 * t - 11.125f) * (2 * kPi / 4.5f));
      return t < 0.5f ? -(std::pow(2.0f, 20 * t - 10) * s) / 2
                      : (std::pow(2.0f, -20 * t + 10) * s) / 2 + 1;
    },
    // Punch: a decaying swing around the start, back at the start when it ends.
    [](float t) {
      // The swing has not fully died down at 1, so the end is forced to 0 to leave the value
      // exactly at its start.
      if (t <= 0 || t >= 1) return 0.0f;
      // One swing takes 0.3 of the duration. A quarter of it, at t = 0.075, gives about 0.59 of
      // the distance, and later swings shrink.
      return std::pow(2.0f, -10 * t) * std::sin(t * (2 * kPi / 0.3f));
    },
    [](float t) { return (kBack + 1) * t * t * t - kBack * t * t; },
    [](float t) {
      const float u = t - 1;
      return 1 + (kBack + 1) * u * u * u + kBack * u * u;
    },
    [](float t) {
      return t < 0.5f ? (4 * t * t * ((kBackInOut + 1) * 2 * t - kBackInOut)) / 2
                      : ((2 * t - 2) * (2 * t - 2) * ((kBackInOut + 1) * (t * 2 - 2) + kBackInOut) + 2) / 2;
    },
    [](float t) { return 1 - BounceOut(1 - t); },
    [](float t) { return BounceOut(t); },
    [](float t) { return t < 0.5f ? (1 - BounceOut(1 - 2 * t)) / 2 : (1 + BounceOut(2 * t - 1)) / 2; },
};

}  // namespace

float Ease(EaseType type, float t) {
  const int index = static_cast<int>(type);
  // The array index is unchecked, so a number cast from elsewhere is stopped here. t itself is not
  // clamped: past 1, CircIn would take the root of a negative number.
  if (index < 0 || index >= kEaseTypeCount) return t;
  return kCurves[static_cast<size_t>(index)](t);
}

}  // namespace engine
