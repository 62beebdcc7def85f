// 10,000 running float tweens advanced by the manager once per frame, beside a plain loop doing
// the same arithmetic (the same ease curve, loop wrap and interpolation) over an array of floats.
// The allocations made while ticking are counted: the manager's tick must make none.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "platform/engine/tween/Ease.h"
#include "platform/engine/tween/TweenManager.h"
#include "platform/engine/tween/ValueTween.h"

namespace {

std::atomic<long long> g_allocations{0};

constexpr int kTweens = 10000;
constexpr float kFrame = 1.0f / 60;
constexpr float kDuration = 2.0f;
constexpr engine::EaseType kEase = engine::EaseType::QuadInOut;

// A float the tweens write, held by a plain object (the adapter holds it by pointer).
class FloatAdapter final : public engine::PropertyAdapter<float> {
 public:
  explicit FloatAdapter(float* target) : target_(target) {}
  bool Get(float& value) const override {
    value = *target_;
    return true;
  }
  bool Set(const float& value) override {
    *target_ = value;
    return true;
  }

 private:
  float* target_;
};

void BM_ManagerTick(benchmark::State& state) {
  auto& manager = engine::TweenManager::Instance();
  manager.Clear();
  std::vector<float> values(kTweens, 0.0f);
  for (int i = 0; i < kTweens; ++i) {
    auto tween = engine::FloatTween::Create()->Init(std::make_shared<FloatAdapter>(&values[i]), 100.0f + i, kDuration);
    tween->SetEase(kEase)->SetLoops(-1, engine::LoopType::RestartFromBeginning);
    tween->Play();
  }
  manager.Tick(kFrame);  // the first tick reads every start value
  const long long before = g_allocations.load();
  long long ticks = 0;
  for (auto _ : state) {
    manager.Tick(kFrame);
    benchmark::DoNotOptimize(values.data());
    ++ticks;
  }
  state.counters["allocs_per_tick"] = static_cast<double>(g_allocations.load() - before) / static_cast<double>(ticks);
  state.counters["tweens"] = manager.tweenCount();
  manager.Clear();
}
BENCHMARK(BM_ManagerTick)->Unit(benchmark::kMicrosecond);

void BM_PlainLoop(benchmark::State& state) {
  struct Slot {
    float from, to, elapsed;
  };
  std::vector<Slot> slots(kTweens);
  std::vector<float> values(kTweens, 0.0f);
  for (int i = 0; i < kTweens; ++i) slots[i] = {0.0f, 100.0f + i, 0.0f};
  for (auto _ : state) {
    for (int i = 0; i < kTweens; ++i) {
      Slot& s = slots[i];
      s.elapsed += kFrame;
      while (s.elapsed >= kDuration) s.elapsed -= kDuration;
      const float e = engine::Ease(kEase, s.elapsed / kDuration);
      values[i] = s.from + (s.to - s.from) * e;
    }
    benchmark::DoNotOptimize(values.data());
  }
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
