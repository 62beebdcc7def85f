#include "resources/ResEncoder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/engine/AtomicFile.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Reads one code point from UTF-8 at s[i], advancing i; ill-formed input yields U+FFFD for the
// first byte and moves on by one byte.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  if (i + len > s.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += len;
  return cp;
}

size_t Utf8Length(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Writes the UTF-8 form of cp at dst and returns its length.
size_t PutUtf8(char* dst, char32_t cp) {
  if (cp < 0x80) {
    dst[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    dst[0] = static_cast<char>(0xC0 | (cp >> 6));
    dst[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    dst[0] = static_cast<char>(0xE0 | (cp >> 12));
    dst[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    dst[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  dst[0] = static_cast<char>(0xF0 | (cp >> 18));
  dst[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  dst[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  dst[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// The key repeated over a block of whole key lengths and whole 32-byte lanes, per unit type; kept
// until the key changes.
template <class Unit>
const std::vector<Unit>& KeyPattern(const std::string& key) {
  thread_local std::string builtFor;
  thread_local std::vector<Unit> pattern;
  if (builtFor != key || pattern.empty()) {
    constexpr size_t kUnitsPerLane = 32 / sizeof(Unit);
    constexpr size_t kBlockTarget = 4096 / sizeof(Unit);
    const size_t n = key.size();
    const size_t unit = n * kUnitsPerLane;
    const size_t block = ((kBlockTarget + unit - 1) / unit) * unit;
    pattern.resize(block);
    for (size_t i = 0; i < block; ++i) pattern[i] = static_cast<Unit>(key[i % n]);
    builtFor = key;
  }
  return pattern;
}

// dst = src ^ pat over len bytes, a multiple of 32; dst may be src. Built for AVX2 as well and
// picked on first use where the processor has it. The choice is made by hand rather than by an
// ifunc resolver, which would run before a sanitizer's runtime is ready.
template <int>
inline void XorLanesBody(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* pat,
                         size_t len) {
  constexpr size_t kLane = 32;
  typedef std::uint8_t Lane __attribute__((vector_size(kLane)));
  for (size_t i = 0; i < len; i += kLane) {
    Lane a, b;
    std::memcpy(&a, src + i, kLane);
    std::memcpy(&b, pat + i, kLane);
    a ^= b;
    std::memcpy(dst + i, &a, kLane);
  }
}

__attribute__((target("avx2"))) void XorLanesAvx2(std::uint8_t* dst, const std::uint8_t* src,
                                                   const std::uint8_t* pat, size_t len) {
  XorLanesBody<1>(dst, src, pat, len);
}

void XorLanesPlain(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* pat,
                   size_t len) {
  XorLanesBody<0>(dst, src, pat, len);
}

void XorLanes(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* pat, size_t len) {
  static const auto chosen = __builtin_cpu_supports("avx2") ? &XorLanesAvx2 : &XorLanesPlain;
  chosen(dst, src, pat, len);
}

// dst[i] = src[i] ^ key[i mod length] over units; dst may be src.
template <class Unit>
void XorWithKey(Unit* dst, const Unit* src, size_t size, const std::string& key) {
  const std::vector<Unit>& pattern = KeyPattern<Unit>(key);
  constexpr size_t kLaneUnits = 32 / sizeof(Unit);
  const Unit* pat = pattern.data();
  const size_t block = pattern.size();
  size_t done = 0;
  while (done < size) {
    const size_t len = std::min(size - done, block);
    const size_t lanes = len / kLaneUnits * kLaneUnits;
    XorLanes(reinterpret_cast<std::uint8_t*>(dst + done),
             reinterpret_cast<const std::uint8_t*>(src + done),
             reinterpret_cast<const std::uint8_t*>(pat), lanes * sizeof(Unit));
    for (size_t i = lanes; i < len; ++i) dst[done + i] = static_cast<Unit>(src[done + i] ^ pat[i]);
    done += len;
  }
}

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("EncodeBundle: cannot read " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("EncodeBundle: cannot read " + path.string());
  return bytes;
}

// Whether a file name matches "*.ab" as the bundle build's file listing does: the suffix in any
// letter case, and "*" may match nothing, so a file named ".ab" is a bundle too.
bool IsBundleFileName(std::string_view name) {
  if (name.size() < 3) return false;
  const std::string_view suffix = name.substr(name.size() - 3);
  return suffix[0] == '.' && (suffix[1] | 0x20) == 'a' && (suffix[2] | 0x20) == 'b';
}

}  // namespace

void ResEncoder::SetKey(std::string_view key) {
  if (key.empty()) throw std::invalid_argument("ResEncoder: the cipher key is empty");
  if (std::any_of(key.begin(), key.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    throw std::invalid_argument("ResEncoder: the cipher key holds a non-ASCII character");
  }
  main.assign(key);
  mainB.assign(key);
}

const std::string& ResEncoder::RequireKey() {
  if (main.empty()) throw std::logic_error("ResEncoder: no cipher key installed");
  return main;
}

std::u16string ResEncoder::EncodeTxt(std::u16string_view s) {
  std::u16string out(s.size(), u'\0');
  XorWithKey(out.data(), s.data(), s.size(), RequireKey());
  return out;
}

std::u16string ResEncoder::DecodeTxt(std::u16string_view s) { return EncodeTxt(s); }

std::string ResEncoder::EncodeTxt(std::string_view utf8) {
  const std::string& key = RequireKey();
  const size_t n = key.size();
  // The key with its first 8 characters again behind it, so that 8 key characters can be read
  // from any position.
  std::string ext = key;
  while (ext.size() < n + 8) ext += key;

  // Every key character is below 128, so a character keeps the length of its UTF-8 form: each
  // well-formed input byte gives one output byte and only an ill-formed byte grows (to the three
  // bytes of U+FFFD). The loop keeps room for the rest of the input at one byte per byte; the
  // first replacement that would break that resizes the output for the worst case of the rest.
  std::string out(utf8.size(), '\0');
  const char* in = utf8.data();
  const size_t size = utf8.size();
  size_t i = 0;
  size_t o = 0;
  size_t k = 0;  // key position of the next UTF-16 unit
  while (i < size) {
    if (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, in + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {  // eight ASCII characters, eight units
        std::uint64_t keys;
        std::memcpy(&keys, ext.data() + k, 8);
        word ^= keys;
        std::memcpy(out.data() + o, &word, 8);
        i += 8;
        o += 8;
        k += 8;
        while (k >= n) k -= n;
        continue;
      }
    }
    const auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out[o++] = static_cast<char>(b ^ static_cast<unsigned char>(key[k]));
      if (++k == n) k = 0;
      ++i;
      continue;
    }
    char32_t cp = NextCodePoint(utf8, i);
    if (cp < 0x10000) {
      cp ^= static_cast<unsigned char>(key[k]);
      if (++k == n) k = 0;
    } else {
      // A surrogate pair: each half takes its own key character and stays a half of its kind.
      const char32_t v = cp - 0x10000;
      char32_t hi = 0xD800 + (v >> 10);
      char32_t lo = 0xDC00 + (v & 0x3FF);
      hi ^= static_cast<unsigned char>(key[k]);
      if (++k == n) k = 0;
      lo ^= static_cast<unsigned char>(key[k]);
      if (++k == n) k = 0;
      cp = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
    }
    const size_t need = o + Utf8Length(cp) + (size - i);
    if (need > out.size()) out.resize(std::max(need, o + 4 + 3 * (size - i)));
    o += PutUtf8(out.data() + o, cp);
  }
  out.resize(o);
  return out;
}

std::string ResEncoder::DecodeTxt(std::string_view utf8) { return EncodeTxt(utf8); }

void ResEncoder::TransformBytes(std::span<std::uint8_t> bytes) {
  XorWithKey(bytes.data(), bytes.data(), bytes.size(), RequireKey());
}

std::vector<std::uint8_t> ResEncoder::EncodeBytes(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> out(bytes.size());
  XorWithKey(out.data(), bytes.data(), bytes.size(), RequireKey());
  return out;
}

std::vector<std::uint8_t> ResEncoder::DecodeBytes(std::span<const std::uint8_t> bytes) {
  return EncodeBytes(bytes);
}

void ResEncoder::EncodeBundle(const std::filesystem::path& directory) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(directory, ec)) {
    throw std::runtime_error("EncodeBundle: no such folder " + directory.string());
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.is_regular_file() && IsBundleFileName(entry.path().filename().string()))
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  const fs::path manifest = directory / "AssetBundles";
  if (fs::is_regular_file(manifest, ec)) files.push_back(manifest);

  const std::uint64_t offset = maingame;
  for (const auto& file : files) {
    std::string bytes = ReadWhole(file);
    if (bytes.size() < offset) {
      throw std::runtime_error("EncodeBundle: " + file.string() + " is shorter than the offset");
    }
    std::string content;
    content.reserve(bytes.size() + offset);
    content.append(bytes, 0, offset);
    content.append(bytes);
    std::string error;
    if (!engine::AtomicFile::Write(file.string(), content, &error)) {
      throw std::runtime_error("EncodeBundle: cannot write " + file.string() + ": " + error);
    }
  }
}
