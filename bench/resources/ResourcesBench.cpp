// Deciphering text and bytes beside memcpy of the same size (text in UTF-8 and, over the same
// characters, in UTF-16), and opening a 10 MB bundle with
// one text asset taken out of it.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/engine/AssetBundle.h"
#include "platform/engine/Debug.h"
#include "resources/ResEncoder.h"

namespace fs = std::filesystem;

namespace {

// Measures how fast ResEncoder decodes bytes and text next to a plain copy, and how long a packed
// bundle takes to open and give up one text asset. The decode cases install the key and build
// their input before the timed loop, then report bytes processed so that their rates line up with
// the copy's. The bundle case first has the packer executable build its input in a child process,
// reads the bundle's CRC back from the packed version table, and reuses that output for its runs.
constexpr const char* kBenchKey = "bench-key-not-for-shipping-29";

// The key is state shared by the whole process, so one that is already set is kept and repeated
// calls change nothing.
void InstallKey() {
  if (!ResEncoder::HasKey()) ResEncoder::SetKey(kBenchKey);
}

// The fixed seed gives the same bytes on each run; one 64-bit draw is spent per byte and only its
// low 8 bits are kept.
std::vector<std::uint8_t> RandomBytes(size_t n) {
  std::mt19937_64 rng(42);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// Script-like text: mostly ASCII with a share of CJK.
std::string ScriptText(size_t n) {
  const std::string line = "local hero = Cfg.Hero[id] -- 英雄配置 name = \"勇者\"\n";
  std::string out;
  while (out.size() < n) out += line;
  return out;
}

void BM_Memcpy(benchmark::State& state) {
  const auto src = RandomBytes(static_cast<size_t>(state.range(0)));
  std::vector<std::uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    // Without these two barriers the compiler could drop a copy whose result nobody reads.
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_DecodeBytes(benchmark::State& state) {
  InstallKey();
  // The input is random rather than enciphered first: only the time counts, and the output is not
  // checked.
  const auto src = RandomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto out = ResEncoder::DecodeBytes(src);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_DecodeBytesInPlace(benchmark::State& state) {
  InstallKey();
  auto buf = RandomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // The buffer is not refilled between iterations, so each pass transforms the result of the one
    // before.
    ResEncoder::TransformBytes(buf);
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Deciphering text, counted in bytes of the text as it is stored. Kinds of text, by argument:
// 0 script-like (mostly ASCII with a share of CJK), 1 ASCII only, 2 CJK only.
std::string TextOfKind(int kind, size_t n) {
  if (kind == 0) return ScriptText(n);
  std::string out;
  while (out.size() < n) out += kind == 1 ? "local hero = Cfg.Hero[id] -- name\n" : "英雄配置勇者";
  return out;
}

const char* KindName(int kind) { return kind == 0 ? "script" : kind == 1 ? "ascii" : "cjk"; }

// The same characters in UTF-16, for each kind.
std::u16string Utf16Of(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // The lead byte alone gives the length, so the input must be well-formed UTF-8.
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    // Each following byte adds six bits: for E8 8B B1 the value goes 0x8, 0x20B, 0x82F1.
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out += static_cast<char16_t>(cp);  // the texts here hold no character above U+FFFF
    i += static_cast<size_t>(len);
  }
  return out;
}

void BM_DecodeTxtUtf8(benchmark::State& state) {
  InstallKey();
  const int kind = static_cast<int>(state.range(1));
  const std::string text = ResEncoder::EncodeTxt(TextOfKind(kind, static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    auto out = ResEncoder::DecodeTxt(text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(KindName(kind));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  // Multiplied by the iterations and divided by the time. The plain text is rebuilt from the
  // stored size, so the count is exact when EncodeTxt keeps the byte length.
  state.counters["chars_per_s"] = benchmark::Counter(
      static_cast<double>(Utf16Of(TextOfKind(kind, text.size())).size()),
      benchmark::Counter::kIsIterationInvariantRate);
}

// The same characters as the UTF-8 case of the same kind, held as UTF-16.
void BM_DecodeTxtUtf16(benchmark::State& state) {
  InstallKey();
  const int kind = static_cast<int>(state.range(1));
  const std::u16string text = Utf16Of(TextOfKind(kind, static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    auto out = ResEncoder::DecodeTxt(std::u16string_view(text));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(KindName(kind));
  // Two bytes per UTF-16 unit. CJK text of 1 MiB in UTF-8 takes about two thirds of that here, so
  // compare the two encodings by chars_per_s, not by bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size() * 2));
  state.counters["chars_per_s"] =
      benchmark::Counter(static_cast<double>(text.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// A packed bundle of about 10 MB: an incompressible 10 MB asset beside one small text asset.
struct BigBundle {
  fs::path dir;
  std::string path;
  std::uint32_t crc = 0;
  // Stays false on every early return of the constructor; the benchmark checks it before using
  // path or crc.
  bool ok = false;

  BigBundle() {
    dir = fs::temp_directory_path() / ("qm-res-bench-" + std::to_string(::getpid()));
    const fs::path src = dir / "src";
    fs::create_directories(src / "Assets/Big");
    const auto bytes = RandomBytes(10u << 20);
    // The temporary streams close at the end of their statements, so the files are complete before
    // the packer starts.
    std::ofstream(src / "Assets/Big/blob.bytes", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(src / "Assets/Big/note.txt") << "the one text asset";
    std::ofstream(dir / "pack.json") << R"({"bundles":[{"name":"big.ab","assets":["Assets/Big"]}]})";
    std::ofstream(dir / "key.txt") << kBenchKey;
    const std::string out = (dir / "out").string();
    const pid_t pid = ::fork();
    // If execl fails, _exit ends the child without running the parent's exit handlers, and status
    // 127 makes the check below give up.
    if (pid == 0) {
      ::execl(QM_PACK_EXE, QM_PACK_EXE, "--quiet", "--assets", src.c_str(), "--config",
              (dir / "pack.json").c_str(), "--out", out.c_str(), "--key-file",
              (dir / "key.txt").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return;
    path = out + "/big.ab";
    // The CRC the version table carries: that of the archive behind the 8-byte copy.
    auto probe = engine::AssetBundle::LoadFromFile(path, 0, 8);
    if (!probe) return;
    probe->Unload(true);
    std::ifstream in(out + "/versioninfo.ab", std::ios::binary);
    auto vi = engine::AssetBundle::LoadFromFile(out + "/versioninfo.ab");
    auto text = vi ? vi->LoadAsset<engine::TextAsset>("Assets/VersionInfo.txt") : nullptr;
    if (!text) return;
    const std::string_view t = text->text();
    const size_t row = t.find("big.ab\t");
    // Skips two tabs from the start of the row to reach its third field.
    const size_t crcAt = t.find('\t', t.find('\t', row) + 1) + 1;
    // Ten characters hold the largest 32-bit value, 4294967295; for a shorter number stoul stops
    // at the first non-digit.
    crc = static_cast<std::uint32_t>(std::stoul(std::string(t.substr(crcAt, 10))));
    vi->Unload(true);
    ok = true;
  }
  ~BigBundle() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(dir, ec);
  }
};

void BM_OpenBundleAndLoadText(benchmark::State& state) {
  engine::Debug::SetConsoleEnabled(false);
  // Static, so the packing is done once, outside the timed loop, and serves both the crc and the
  // no-crc runs.
  static BigBundle bundle;
  if (!bundle.ok) {
    state.SkipWithError("packing the 10 MB bundle failed");
    return;
  }
  const bool checkCrc = state.range(0) != 0;
  for (auto _ : state) {
    auto b = engine::AssetBundle::LoadFromFile(bundle.path, checkCrc ? bundle.crc : 0, 8);
    auto text = b ? b->LoadAsset<engine::TextAsset>("Assets/Big/note.txt") : nullptr;
    if (!text) {
      state.SkipWithError("the text asset did not load");
      return;
    }
    benchmark::DoNotOptimize(text->text().data());
    // Unloading inside the loop makes the next iteration open the bundle afresh, and its cost is
    // part of the figure.
    b->Unload(true);
  }
  // Counts the whole bundle file per iteration, although only the small text asset is taken out.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fs::file_size(bundle.path)));
}

}  // namespace

BENCHMARK(BM_Memcpy)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_DecodeBytes)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_DecodeBytesInPlace)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);
// The first argument is the least size in UTF-8 bytes, the second the kind of text.
BENCHMARK(BM_DecodeTxtUtf8)->ArgsProduct({{1 << 20}, {0, 1, 2}});
BENCHMARK(BM_DecodeTxtUtf16)->ArgsProduct({{1 << 20}, {0, 1, 2}});
BENCHMARK(BM_OpenBundleAndLoadText)->ArgName("crc")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
