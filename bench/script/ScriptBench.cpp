// Memory of the script machines: 1000 machines as the host makes them (standard libraries, the
// module loader, the built-in "pb" and the Host bindings), kept alive together, measured as the
// growth of the process heap per machine. Also the cost of a host call from Lua.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <barrier>
#include <memory>
#include <thread>
#include <vector>

#include "host/LuaManager.h"
#include "platform/engine/Debug.h"
#include "platform/script/LuaMachine.h"

namespace {

size_t HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// `script` runs in every machine after it is made (empty: the machine as created).
void MeasureMachines(benchmark::State& state, const char* script) {
  const int count = static_cast<int>(state.range(0));
  LuaManager::CreateMachine();  // process-wide tables (bindings, pb_game schema) built once
  double perMachine = 0;
  double luaHeap = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<script::LuaMachine>> machines;
    machines.reserve(count);
    size_t before = HeapInUse();
    size_t lua = 0;
    for (int i = 0; i < count; ++i) {
      machines.push_back(LuaManager::CreateMachine());
      if (*script) machines.back()->DoString(script);
      lua += machines.back()->MemoryBytes();
    }
    size_t after = HeapInUse();
    perMachine = static_cast<double>(after - before) / count;
    luaHeap = static_cast<double>(lua) / count;
    state.PauseTiming();
    machines.clear();
    state.ResumeTiming();
  }
  state.counters["bytes_per_machine"] = perMachine;
  state.counters["lua_heap_per_machine"] = luaHeap;
  state.counters["limit_bytes"] = 64 * 1024;
}

void BM_NewMachines(benchmark::State& state) { MeasureMachines(state, ""); }
BENCHMARK(BM_NewMachines)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same once the scripts have opened "pb" and reached a Host class.
void BM_NewMachinesInUse(benchmark::State& state) {
  MeasureMachines(state, "local pb = require('pb'); local m = Host.LuaManager; local e = Host.QelNet.eNetError.NE_TimeOut");
}
BENCHMARK(BM_NewMachinesInUse)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

// One call from Lua into a host static function and back.
void BM_HostCallFromLua(benchmark::State& state) {
  auto machine = LuaManager::CreateMachine();
  machine->DoString(R"(
    local m = Host.GameMain
    function Loop(n) local c = 0 for i = 1, n do if m.CompareLanguage(i) then c = c + 1 end end return c end
  )");
  auto loop = machine->Global().GetFunction<int(int)>("Loop");
  const int n = 1000;
  for (auto _ : state) benchmark::DoNotOptimize(loop(n));
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_HostCallFromLua);

// The allocator under a robot-like load: machines that each make and drop message-like tables
// and strings, taken in turn so that each one is cold when its turn comes. With threads > 1 the
// machines move to another thread every round, so their blocks are freed on another thread than
// the one that allocated them.
void BM_MachinesMakingGarbage(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  constexpr int kMachines = 256;
  constexpr int kMessages = 20;
  std::vector<std::unique_ptr<script::LuaMachine>> machines;
  for (int i = 0; i < kMachines; ++i) {
    machines.push_back(LuaManager::CreateMachine());
    machines.back()->DoString(R"(
      local kept = {}
      function Turn(n)
        for i = 1, n do
          local m = {id = i, name = 'item' .. i, values = {i, i + 1, i + 2}, at = {x = i, y = -i}}
          kept[i % 8 + 1] = m
        end
      end
    )");
  }
  // The benchmark's thread and threads - 1 more, all kept for the whole run as robot mode's are.
  int round = 0;
  auto share = [&](int t) {
    for (int i = 0; i < kMachines; ++i)
      if ((i + round) % threads == t) machines[i]->Global().GetFunction<void(int)>("Turn")(kMessages);
  };
  std::barrier sync(threads);
  bool done = false;
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (;;) {
        sync.arrive_and_wait();
        if (done) return;
        share(t);
        sync.arrive_and_wait();
      }
    });
  }
  for (auto _ : state) {
    sync.arrive_and_wait();
    share(0);
    sync.arrive_and_wait();
    ++round;
  }
  done = true;
  sync.arrive_and_wait();
  for (auto& w : workers) w.join();
  state.SetItemsProcessed(state.iterations() * kMachines * kMessages);
}
BENCHMARK(BM_MachinesMakingGarbage)->Arg(1)->Arg(4)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  engine::Debug::SetConsoleEnabled(false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
