// Memory of the script machines: 1000 machines as the host makes them (standard libraries, the
// module loader, the built-in "pb" and the Host bindings), kept alive together, measured as the
// growth of the process heap per machine. Also the cost of a host call from Lua.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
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

}  // namespace

int main(int argc, char** argv) {
  engine::Debug::SetConsoleEnabled(false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
