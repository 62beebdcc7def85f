#pragma once
// The ease curves and loop modes of the tween library. Every curve maps the fraction of a tween's
// duration, 0 to 1, to the fraction of the way from the start value to the end value: 0 at the
// start and 1 at the end, except Punch, which leaves the start and comes back to it (a shake).
namespace engine {

enum class EaseType : int {
  Linear = 0,
  SineIn,
  SineOut,
  SineInOut,
  QuadIn,
  QuadOut,
  QuadInOut,
  CubicIn,
  CubicOut,
  CubicInOut,
  QuartIn,
  QuartOut,
  QuartInOut,
  QuintIn,
  QuintOut,
  QuintInOut,
  ExpoIn,
  ExpoOut,
  ExpoInOut,
  CircIn,
  CircOut,
  CircInOut,
  ElasticIn,
  ElasticOut,
  ElasticInOut,
  Punch,
  BackIn,
  BackOut,
  BackInOut,
  BounceIn,
  BounceOut,
  BounceInOut,
};

inline constexpr int kEaseTypeCount = 32;

enum class LoopType : int { None = 0, RestartFromBeginning = 1, PingPong = 2 };

// The curve's value at t (0 to 1). A number outside the table eases linearly.
float Ease(EaseType type, float t);

}  // namespace engine
