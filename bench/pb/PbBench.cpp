// Speed of the "pb" module as the scripts see it (calls made from Lua 5.4), and the memory of a
// new machine with the standard libraries and "pb" (counted in a process started afresh for
// every repetition, so freed memory of earlier runs is not reused). Each benchmark iteration
// runs a Lua loop of kBatch calls; the "per_call" counter is the time of one pb.encode or pb.decode call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include <fstream>
#include <lua.hpp>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/support/ChildProcess.h"
#include "platform/script/LuaMachine.h"
#include "platform/script/PbGameModule.h"

namespace {

using benchsupport::ChildProcess;

constexpr int kBatch = 1000;

// A machine with pb_game built in and the message under test prepared as the globals `msg`
// (table) and `bytes` (its encoding); `depth` is how deep fill.lua populates it.
class Fixture {
 public:
  Fixture(const std::string& type, int depth, const std::string& build) : L_(luaL_newstate()) {
    luaL_openlibs(L_);
    luaL_requiref(L_, "pb", script::OpenPbModule, 1);
    lua_pop(L_, 1);
    Run("package.path = '" PB_FILL_DIR "/?.lua;' .. package.path fill = require 'fill' T = '" + type + "'");
    Run(build.empty() ? "msg = fill.message(pb, T, " + std::to_string(depth) + ")" : build);
    Run("bytes = pb.encode(T, msg)"
        "function encodeLoop(n) local e, T, m = pb.encode, T, msg for i = 1, n do e(T, m) end end "
        "function decodeLoop(n) local d, T, b = pb.decode, T, bytes for i = 1, n do d(T, b) end end");
    lua_getglobal(L_, "bytes");
    size_ = lua_rawlen(L_, -1);
    lua_pop(L_, 1);
  }
  ~Fixture() { lua_close(L_); }

  void Loop(const char* fn, int n) {
    lua_getglobal(L_, fn);
    lua_pushinteger(L_, n);
    if (lua_pcall(L_, 1, 0, 0) != LUA_OK) throw std::runtime_error(lua_tostring(L_, -1));
  }
  size_t Size() const { return size_; }
  void Define(const std::string& code) { Run(code); }

 private:
  void Run(const std::string& code) {
    if (luaL_dostring(L_, code.c_str()) != LUA_OK) throw std::runtime_error(lua_tostring(L_, -1));
  }
  lua_State* L_;
  size_t size_ = 0;
};

void RunCodec(benchmark::State& state, const std::string& type, int depth, bool encode,
              const std::string& build = {}) {
  Fixture f(type, depth, build);
  const char* fn = encode ? "encodeLoop" : "decodeLoop";
  for (auto _ : state) f.Loop(fn, kBatch);
  state.counters["bytes"] = double(f.Size());
  state.counters["per_call"] =
      benchmark::Counter(kBatch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const std::string kEnvelope =
    "msg = { Method = 'pb_game.C2G_Login', SerializedRequest = string.rep('\\x2a', 100) }";

void BM_EnvelopeEncode(benchmark::State& s) { RunCodec(s, "pb_game.Server_Request", 1, true, kEnvelope); }
void BM_EnvelopeDecode(benchmark::State& s) { RunCodec(s, "pb_game.Server_Request", 1, false, kEnvelope); }
// Goods with its own fields only, and with its three detail records populated as well.
void BM_GoodsFlatEncode(benchmark::State& s) { RunCodec(s, "pb_game.Goods", 1, true); }
void BM_GoodsFlatDecode(benchmark::State& s) { RunCodec(s, "pb_game.Goods", 1, false); }
void BM_GoodsEncode(benchmark::State& s) { RunCodec(s, "pb_game.Goods", 2, true); }
void BM_GoodsDecode(benchmark::State& s) { RunCodec(s, "pb_game.Goods", 2, false); }
// G2C_Login whose Account is populated four levels deep (the login message is one level more).
void BM_LoginEncode(benchmark::State& s) { RunCodec(s, "pb_game.G2C_Login", 5, true); }
void BM_LoginDecode(benchmark::State& s) { RunCodec(s, "pb_game.G2C_Login", 5, false); }

// Reference point for the machine's speed: the same loop building, in plain Lua, the table that
// decoding the envelope gives.
void BM_LuaTableBaseline(benchmark::State& s) {
  Fixture f("pb_game.Server_Request", 1, kEnvelope);
  f.Define("function baselineLoop(n) local b = msg.SerializedRequest for i = 1, n do "
           "local t = { Method = 'pb_game.C2G_Login', SerializedRequest = b, TimeStamp = 0, Check = '' } end end");
  for (auto _ : s) f.Loop("baselineLoop", kBatch);
  s.counters["per_call"] =
      benchmark::Counter(kBatch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_LuaTableBaseline);
BENCHMARK(BM_EnvelopeEncode);
BENCHMARK(BM_EnvelopeDecode);
BENCHMARK(BM_GoodsFlatEncode);
BENCHMARK(BM_GoodsFlatDecode);
BENCHMARK(BM_GoodsEncode);
BENCHMARK(BM_GoodsDecode);
BENCHMARK(BM_LoginEncode)->Iterations(50);
BENCHMARK(BM_LoginDecode)->Iterations(50);

long ResidentBytes() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// In a fresh process: 1000 new machines, each with the standard libraries and "pb" required,
// either bare ("lua") or through the host's LuaMachine with its module rules and Host table
// ("host"). Resident memory and Lua heap per machine, and the time to make them. The shared
// schema is built before the count starts (it is held once).
void MachinesMain(const std::vector<std::string>& args) {
  const bool host = args.at(0) == "host";
  script::PbGameModule::Schema();
  const long before = ResidentBytes();
  const auto start = std::chrono::steady_clock::now();
  std::vector<lua_State*> bare;
  std::vector<std::unique_ptr<script::LuaMachine>> hosted;
  size_t heap = 0;
  for (int i = 0; i < 1000; ++i) {
    if (host) {
      auto m = std::make_unique<script::LuaMachine>();
      m->AddBuiltin("pb", script::OpenPbModule);
      m->DoString("require('pb')");
      heap += m->MemoryBytes();
      hosted.push_back(std::move(m));
    } else {
      lua_State* L = luaL_newstate();
      luaL_openlibs(L);
      luaL_requiref(L, "pb", script::OpenPbModule, 1);
      lua_pop(L, 1);
      heap += size_t(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + size_t(lua_gc(L, LUA_GCCOUNTB, 0));
      bare.push_back(L);
    }
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const long after = ResidentBytes();
  ChildProcess::Report("rss_per_machine_KB", double(after - before) / 1000 / 1024);
  ChildProcess::Report("lua_heap_per_machine_KB", double(heap) / 1000 / 1024);
  ChildProcess::Report("ms_for_1000", ms);
  for (lua_State* L : bare) lua_close(L);
}

void RunMachines(benchmark::State& state, const char* kind) {
  for (auto _ : state) {
    ChildProcess child("machines", {kind});
    for (const auto& [name, value] : child.Figures()) state.counters[name] = value;
  }
}
void BM_ThousandMachines(benchmark::State& s) { RunMachines(s, "lua"); }
void BM_ThousandHostMachines(benchmark::State& s) { RunMachines(s, "host"); }
BENCHMARK(BM_ThousandMachines)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThousandHostMachines)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ChildProcess::Dispatch(argc, argv, {{"machines", MachinesMain}});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
