// The "pb" module beside lua-protobuf: the same Lua loops, the same pb_game schema loaded with
// pb.load, the same tables and bytes, run in turns in one process against this module's stand-alone
// opener and against lua-protobuf's pb.so, whose path PB_PEER_SO gives. Each iteration times one
// batch on each side in CPU time of the thread; "ratio" is this module's time over lua-protobuf's.
// Without PB_PEER_SO only this module's figures are given (and the output says so).
//
// Also, in fresh processes: the memory and time of a per-state pb.load of pb_game, and what a
// machine's own caches grow by once it has encoded and decoded every pb_game message type.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <lua.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/ChildProcess.h"
#include "platform/script/pb/PbModule.h"

namespace {

using benchsupport::ChildProcess;

constexpr int kBatch = 200;

lua_CFunction PeerOpener() {
  static lua_CFunction open = [] () -> lua_CFunction {
    const char* path = std::getenv("PB_PEER_SO");
    if (!path || !*path) return nullptr;
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) throw std::runtime_error(std::string("PB_PEER_SO: ") + dlerror());
    auto* fn = reinterpret_cast<lua_CFunction>(dlsym(lib, "luaopen_pb"));
    if (!fn) throw std::runtime_error("PB_PEER_SO has no luaopen_pb");
    return fn;
  }();
  return open;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

double ThreadCpuNs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

// A machine with one of the two modules as "pb", fill.lua, and (unless `bare`) pb_game loaded.
class Side {
 public:
  Side(lua_CFunction open, bool bare = false) : L_(luaL_newstate()) {
    luaL_openlibs(L_);
    luaL_requiref(L_, "pb", open, 1);
    lua_pop(L_, 1);
    std::string desc = ReadFile(PB_GAME_DESCRIPTOR);
    lua_pushlstring(L_, desc.data(), desc.size());
    lua_setglobal(L_, "DESC");
    Run("package.path = '" PB_FILL_DIR "/?.lua;' .. package.path fill = require 'fill'");
    if (!bare) Run("assert(pb.load(DESC))");
  }
  ~Side() { lua_close(L_); }
  Side(const Side&) = delete;
  Side& operator=(const Side&) = delete;

  void Run(const std::string& code) {
    if (luaL_dostring(L_, code.c_str()) != LUA_OK) {
      std::string err = lua_tostring(L_, -1);
      lua_pop(L_, 1);
      throw std::runtime_error(err);
    }
  }
  double Number(const std::string& code) {
    Run("RESULT = " + code);
    lua_getglobal(L_, "RESULT");
    double v = lua_tonumber(L_, -1);
    lua_pop(L_, 1);
    return v;
  }
  // CPU time of one call of the global function `fn` with n.
  double Time(const char* fn, int n) {
    lua_getglobal(L_, fn);
    lua_pushinteger(L_, n);
    double start = ThreadCpuNs();
    if (lua_pcall(L_, 1, 0, 0) != LUA_OK) throw std::runtime_error(lua_tostring(L_, -1));
    return ThreadCpuNs() - start;
  }

 private:
  lua_State* L_;
};

const char* const kLoops =
    "bytes = pb.encode(T, msg) "
    "function encodeLoop(n) local e, T, m = pb.encode, T, msg for i = 1, n do e(T, m) end end "
    "function decodeLoop(n) local d, T, b = pb.decode, T, bytes for i = 1, n do d(T, b) end end";

void RunCase(benchmark::State& state, const std::string& setup, bool encode) {
  Side ours(script::PbModule::OpenEmpty);
  ours.Run(setup);
  ours.Run(kLoops);
  lua_CFunction peerOpen = PeerOpener();
  std::unique_ptr<Side> peer;
  if (peerOpen) {
    peer = std::make_unique<Side>(peerOpen);
    peer->Run(setup);
    peer->Run(kLoops);
  } else {
    state.SetLabel("lua-protobuf absent: set PB_PEER_SO to its pb.so");
  }
  const char* fn = encode ? "encodeLoop" : "decodeLoop";
  double oursNs = 0, peerNs = 0;
  for (auto _ : state) {
    oursNs += ours.Time(fn, kBatch);
    if (peer) peerNs += peer->Time(fn, kBatch);
  }
  double calls = double(state.iterations()) * kBatch;
  state.counters["ours_ns"] = oursNs / calls;
  state.counters["bytes"] = ours.Number("#bytes");
  if (peer) {
    state.counters["peer_ns"] = peerNs / calls;
    state.counters["ratio"] = oursNs / peerNs;
  }
}

const std::string kEnvelope =
    "T = 'pb_game.Server_Request' msg = { Method = 'pb_game.C2G_Login', SerializedRequest = string.rep('*', 100) }";
const std::string kGoodsFlat = "T = 'pb_game.Goods' msg = fill.message(pb, T, 1)";
const std::string kGoods = "T = 'pb_game.Goods' msg = fill.message(pb, T, 2)";
const std::string kLogin = "T = 'pb_game.G2C_Login' msg = fill.message(pb, T, 5)";
const std::string kMap = "T = 'pb_game.CfgArmyUpgradeStar' local m = {} for i = 1, 1000 do m[i * 7] = i end "
                         "msg = { StarLevelFixedAttack = m }";
const std::string kPacked = "T = 'pb_game.CfgGlobal' local a = {} for i = 1, 1000 do a[i] = i * 37 end "
                            "msg = { InitArmyIds = a }";
const std::string kUint64 = "T = 'pb_game.L2G_FindAccountGuid' local a = {} "
                            "for i = 1, 1000 do a[i] = 1000000000000 + i * 7919 end msg = { GuidArr = a }";

#define PB_CASE(name, setup)                                                           \
  void BM_##name##Encode(benchmark::State& s) { RunCase(s, setup, true); }             \
  void BM_##name##Decode(benchmark::State& s) { RunCase(s, setup, false); }            \
  BENCHMARK(BM_##name##Encode)->MinTime(0.3);                                          \
  BENCHMARK(BM_##name##Decode)->MinTime(0.3);

PB_CASE(Envelope, kEnvelope)
PB_CASE(GoodsFlat, kGoodsFlat)
PB_CASE(Goods, kGoods)
PB_CASE(Login, kLogin)
PB_CASE(Map1000Int32, kMap)
PB_CASE(Packed1000Int32, kPacked)
PB_CASE(Repeated1000Uint64, kUint64)

long ResidentBytes() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

lua_CFunction OpenerFor(const std::string& side) {
  return side == "peer" ? PeerOpener() : script::PbModule::OpenEmpty;
}

// 50 per-state loads of pb_game in batches of 10, every state kept: resident memory per load, and
// the CPU time per load of the fastest batch (the machine is shared).
void LoadMain(const std::vector<std::string>& args) {
  Side s(OpenerFor(args.at(0)), true);
  s.Run("keep = {} collectgarbage() collectgarbage()");
  const long before = ResidentBytes();
  double best = 1e300;
  for (int batch = 0; batch < 5; ++batch) {
    const double start = ThreadCpuNs();
    s.Run("for i = 1, 10 do keep[#keep + 1] = pb.state(nil) assert(pb.load(DESC)) end");
    best = std::min(best, ThreadCpuNs() - start);
  }
  ChildProcess::Report("rss_per_load_KB", double(ResidentBytes() - before) / 50 / 1024);
  ChildProcess::Report("ms_per_load", best / 10 / 1e6);
}

// Every pb_game message encoded and decoded once: what the Lua heap and the resident memory grow
// by, the messages themselves set aside (their tables are built first and kept, the results are
// dropped).
void CacheMain(const std::vector<std::string>& args) {
  Side s(OpenerFor(args.at(0)));
  s.Run("types = {} for name, _, kind in pb.types() do if kind == 'message' and name:find('^%.pb_game%.') then "
        "types[#types + 1] = { name, fill.message(pb, name, 2) } end end collectgarbage() collectgarbage()");
  const double heap = s.Number("collectgarbage('count')");
  const long rss = ResidentBytes();
  s.Run("for _, t in ipairs(types) do pb.decode(t[1], pb.encode(t[1], t[2])) end collectgarbage() collectgarbage()");
  ChildProcess::Report("types", s.Number("#types"));
  ChildProcess::Report("lua_heap_growth_KB", s.Number("collectgarbage('count')") - heap);
  ChildProcess::Report("rss_growth_KB", double(ResidentBytes() - rss) / 1024);
}

void RunChild(benchmark::State& state, const char* name) {
  std::vector<std::string> sides{"ours"};
  if (PeerOpener()) sides.push_back("peer");
  else state.SetLabel("lua-protobuf absent: set PB_PEER_SO to its pb.so");
  for (auto _ : state) {
    for (const std::string& side : sides) {
      ChildProcess child(name, {side});
      for (const auto& [key, value] : child.Figures()) state.counters[side + "_" + key] = value;
    }
  }
}
void BM_PerStateLoad(benchmark::State& s) { RunChild(s, "load"); }
void BM_NameCaches(benchmark::State& s) { RunChild(s, "cache"); }
BENCHMARK(BM_PerStateLoad)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NameCaches)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ChildProcess::Dispatch(argc, argv, {{"load", LoadMain}, {"cache", CacheMain}});
  if (!PeerOpener()) std::printf("lua-protobuf absent (set PB_PEER_SO to its pb.so): this module's figures only\n");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
