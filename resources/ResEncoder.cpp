#include "resources/ResEncoder.h"

#include <algorithm>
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

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("EncodeBundle: cannot read " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("EncodeBundle: cannot read " + path.string());
  return bytes;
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
  const std::string& key = RequireKey();
  std::u16string out(s);
  const size_t n = key.size();
  for (size_t i = 0, k = 0; i < out.size(); ++i) {
    out[i] = static_cast<char16_t>(out[i] ^ static_cast<char16_t>(key[k]));
    if (++k == n) k = 0;
  }
  return out;
}

std::u16string ResEncoder::DecodeTxt(std::u16string_view s) { return EncodeTxt(s); }

std::string ResEncoder::EncodeTxt(std::string_view utf8) {
  const std::string& key = RequireKey();
  const size_t n = key.size();
  std::string out;
  out.reserve(utf8.size());
  size_t k = 0;  // key position of the next UTF-16 unit
  size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {  // one unit, one byte: the common case
      out.push_back(static_cast<char>(b ^ static_cast<unsigned char>(key[k])));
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
    AppendUtf8(out, cp);
  }
  return out;
}

std::string ResEncoder::DecodeTxt(std::string_view utf8) { return EncodeTxt(utf8); }

void ResEncoder::TransformBytes(std::span<std::uint8_t> bytes) {
  const std::string& key = RequireKey();
  const size_t n = key.size();
  // The key repeated to a block of whole key lengths, so that the inner loop is a plain
  // element-wise XOR the compiler can vectorise.
  constexpr size_t kBlockTarget = 4096;
  const size_t block = ((kBlockTarget + n - 1) / n) * n;
  std::vector<std::uint8_t> pattern(block);
  for (size_t i = 0; i < block; ++i) pattern[i] = static_cast<std::uint8_t>(key[i % n]);

  std::uint8_t* p = bytes.data();
  size_t left = bytes.size();
  const std::uint8_t* pat = pattern.data();
  while (left > 0) {
    const size_t len = std::min(left, block);
    for (size_t i = 0; i < len; ++i) p[i] ^= pat[i];
    p += len;
    left -= len;
  }
}

std::vector<std::uint8_t> ResEncoder::EncodeBytes(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
  TransformBytes(out);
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
    if (entry.is_regular_file() && entry.path().extension() == ".ab") files.push_back(entry.path());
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
