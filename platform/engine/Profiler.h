#pragma once
// Memory figures of the running client: bytes allocated on the heap now (the engine's memory
// manager) and bytes held by the graphics driver (none here, as nothing is drawn). Tests and
// tools may replace the heap figure's source.
#include <cstdint>
#include <functional>

namespace engine {

class Profiler {
 public:
  static std::int64_t GetTotalAllocatedMemoryLong();
  static std::int64_t GetAllocatedMemoryForGraphicsDriver();
  // An empty source goes back to the heap's own figure.
  static void SetAllocatedMemorySource(std::function<std::int64_t()> source);
};

}  // namespace engine
