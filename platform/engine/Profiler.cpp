#include "platform/engine/Profiler.h"

#include <malloc.h>

#include <utility>

namespace engine {
namespace {

std::function<std::int64_t()>& Source() {
  static std::function<std::int64_t()> source;
  return source;
}

}  // namespace

std::int64_t Profiler::GetTotalAllocatedMemoryLong() {
  if (Source()) return Source()();
  const struct mallinfo2 info = mallinfo2();
  return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

std::int64_t Profiler::GetAllocatedMemoryForGraphicsDriver() { return 0; }

void Profiler::SetAllocatedMemorySource(std::function<std::int64_t()> source) { Source() = std::move(source); }

}  // namespace engine
