// The recycling table view over a long list: the time of one frame when the list stands still
// (settled) and of one frame that scrolls by one row, with the heap allocations and fill calls
// each frame makes. Each frame is a whole engine frame (Engine::Tick) with the view as the only
// component, so the figures include the frame loop's own cost.
//
//   build/default/bench/presentation/presentation_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <utility>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/ScrollRect.h"
#include "presentation/UITableViewControl.h"

namespace {

std::atomic<long long> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using engine::Engine;
using engine::GameObject;
using engine::RectTransform;

constexpr float kCell = 100;

// A 300 x 1000 view of 100-high cells over the given number of rows, settled at row first.
struct List {
  explicit List(int rows) : rows(rows) {
    Engine::Reset();
    Engine::WakeScope wakes;  // the view wakes once the whole tree exists
    GameObject* object = GameObject::Create("List");
    auto* rect = object->AddComponent<RectTransform>();
    rect->sizeDelta = {300, 1000};
    rect->pivot = {0, 1};
    GameObject* content = GameObject::Create("Content", object);
    contentRect = content->AddComponent<RectTransform>();
    contentRect->anchorMin = contentRect->anchorMax = contentRect->pivot = {0, 1};
    object->AddComponent<engine::ScrollRect>()->SetContent(contentRect);
    GameObject* cell = GameObject::Create("Cell", object);
    cell->AddComponent<RectTransform>()->sizeDelta = {300, kCell};
    view = object->AddComponent<UITableViewControl>();
    view->cellSize = {300, kCell};
    view->cellTemplate = cell;
  }
  // Loads the list, creates its cells and scrolls to the row.
  void Start(int first) {
    view->Init([this](UITableViewControl*) { return rows; },
               [this](UITableViewControl*, int, GameObject*) { ++fills; });
    while (!view->IsLoadFinish()) Engine::Tick(0.016);
    ScrollTo(first);
  }
  void ScrollTo(int row) {
    contentRect->SetLocalPosition({0, kCell * static_cast<float>(row), 0});
    Engine::Tick(0.016);
  }

  int rows;
  long long fills = 0;
  RectTransform* contentRect = nullptr;
  UITableViewControl* view = nullptr;
};

void Report(benchmark::State& state, long long allocations, long long fills) {
  double n = static_cast<double>(state.iterations());
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / n;
  state.counters["fills_per_frame"] = static_cast<double>(fills) / n;
}

// A frame in which the list stands still, at the start or half way down.
void BM_SettledFrame(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  List list(rows);
  list.Start(static_cast<int>(rows / 2));
  long long fills = list.fills;
  long long allocations = g_allocations.load();
  for (auto _ : state) Engine::Tick(0.016);
  Report(state, g_allocations.load() - allocations, list.fills - fills);
  Engine::Reset();
}
BENCHMARK(BM_SettledFrame)->Arg(1000)->Arg(1000000);

// A frame that scrolls by one row: down and up in turns around the middle of the list.
void BM_OneRowScrollFrame(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  List list(rows);
  const int middle = rows / 2;
  list.Start(middle);
  long long fills = list.fills;
  long long allocations = g_allocations.load();
  int row = middle;
  for (auto _ : state) {
    row = row == middle ? middle + 1 : middle;
    list.ScrollTo(row);
  }
  Report(state, g_allocations.load() - allocations, list.fills - fills);
  Engine::Reset();
}
BENCHMARK(BM_OneRowScrollFrame)->Arg(1000)->Arg(1000000);

}  // namespace

BENCHMARK_MAIN();
