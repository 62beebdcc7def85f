#pragma once
// The engine's random generator: one sequence for the main thread, seeded from the clock at
// start; InitState gives a repeatable sequence (tests, replays).
#include <cstdint>

namespace engine {

class Random {
 public:
  static void InitState(std::uint32_t seed);
  // A float from min to max, both ends included.
  static float Range(float min, float max);
  // An integer from min up to, not including, max (min when max <= min).
  static int Range(int min, int max);
};

}  // namespace engine
