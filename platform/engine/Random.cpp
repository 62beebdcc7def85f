#include "platform/engine/Random.h"

#include <chrono>
#include <random>

namespace engine {
namespace {

std::mt19937& Generator() {
  static std::mt19937 generator(static_cast<std::uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count()));
  return generator;
}

}  // namespace

void Random::InitState(std::uint32_t seed) { Generator().seed(seed); }

float Random::Range(float min, float max) {
  if (!(min < max)) return min;
  // A uniform draw over [0, 1] with both ends reachable, scaled into [min, max].
  const std::uint32_t draw = Generator()();
  const double unit = static_cast<double>(draw) / static_cast<double>(std::mt19937::max());
  return static_cast<float>(min + (static_cast<double>(max) - min) * unit);
}

int Random::Range(int min, int max) {
  if (max <= min) return min;
  return std::uniform_int_distribution<int>(min, max - 1)(Generator());
}

}  // namespace engine
