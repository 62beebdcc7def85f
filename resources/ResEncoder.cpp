#include "resources/ResEncoder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

// The key position units after k, for a key of n characters.
inline size_t AdvanceKey(size_t k, size_t units, size_t n) {
  k += units;
  if (k >= n) {
    k -= n;
    if (k >= n) k %= n;
  }
  return k;
}

// What the text transform does to the UTF-8 form of a character, with c its key character:
//   one byte    0xxxxxxx                     the byte ^= c;
//   two bytes   110xxxxx 10xxxxxx            lead ^= bit 6 of c, last ^= c & 0x3F;
//   three bytes 1110xxxx 10xxxxxx 10xxxxxx   lead kept, middle ^= bit 6 of c, last ^= c & 0x3F.
// The XOR reaches only a character's low 7 bits, so its length and its validity never change:
// the bits that set how long it is, and that keep it from being overlong or a surrogate, are
// above those. A four-byte character (two units) is left to the character loop, since the XOR
// of its high half can move it to the next or the previous plane, and so is every ill-formed
// byte (it becomes U+FFFD, one unit, and grows to three bytes).
//
// In well-formed text of such characters, what a byte is (a character's last byte, the one
// before it) follows from the two bytes on each side of it, so 32-byte blocks are worked out
// each on its own and only the key position runs from one block to the next.
constexpr size_t kBlock = 32;
// Bytes a block reads past its end.
constexpr size_t kLookAhead = 2;

#if defined(__x86_64__) || defined(__i386__)

// Byte classes, by signed value: 80-BF continuation, C0-DF and E0-EF leads of two and three
// bytes, F0-FF a four-byte lead or a byte never in UTF-8.
#define QM_WIDE __attribute__((target("avx2"), always_inline)) inline
QM_WIDE __m256i byte(unsigned v) { return _mm256_set1_epi8(static_cast<char>(v)); }
QM_WIDE __m256i isCont(__m256i v) { return _mm256_cmpgt_epi8(byte(0xC0), v); }
QM_WIDE __m256i isLead3(__m256i v) {
  return _mm256_and_si256(_mm256_cmpgt_epi8(v, byte(0xDF)), _mm256_cmpgt_epi8(byte(0xF0), v));
}
QM_WIDE __m256i isLead23(__m256i v) {
  return _mm256_and_si256(_mm256_cmpgt_epi8(v, byte(0xBF)), _mm256_cmpgt_epi8(byte(0xF0), v));
}
#undef QM_WIDE

// From in (starting at a character) to out, block by block while a block and its look-ahead fit
// in len, up to the first character that is not well-formed of one to three bytes. Returns the
// bytes done, ending at a character (as many written); keyPos moves on by the units done. Stores
// whole blocks, so out must have room for len bytes. keys[t] is the key character of unit t - 1
// (mod the key's length), for t up to 2 * length + 2 * kBlock.
__attribute__((target("avx2,popcnt"))) size_t TransformWellFormedAvx2(const char* in, size_t len,
                                                                       char* out, const char* keys,
                                                                       size_t n, size_t& keyPos) {
  const __m256i ones = _mm256_set1_epi8(-1);
  const __m256i unit = _mm256_set1_epi8(1);
  size_t k = keyPos;
  const size_t wrap = (kBlock + n - 1) / n * n;
  // The key position lives in a register here: held through the reference, every store to out
  // could change it. It wraps, without a branch, at a multiple of the key's length that no block
  // can pass twice.
  const auto finish = [&](size_t bytes) {
    keyPos = k % n;
    return bytes;
  };
  __m256i before = _mm256_setzero_si256();
  size_t done = 0;
  while (len - done >= kBlock + kLookAhead) {
    const char* at = in + done;
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    if (_mm256_movemask_epi8(b) == 0) {
      // Thirty-two ASCII characters, as many units. No character of the block before runs into
      // this one: its look-ahead would have found no continuation here.
      const __m256i window = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys + k + 1));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done), _mm256_xor_si256(b, window));
      before = b;
      done += kBlock;
      k += kBlock;
      k = k >= wrap ? k - wrap : k;
      continue;
    }
    const __m256i next1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
    const __m256i next2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2));
    // The bytes before each: the block's own, after the last two of the block before.
    const __m256i carried = _mm256_permute2x128_si256(before, b, 0x21);
    const __m256i prev1 = _mm256_alignr_epi8(b, carried, 15);
    const __m256i prev2 = _mm256_alignr_epi8(b, carried, 14);
    before = b;

    const __m256i cont = isCont(b);
    const __m256i starts = _mm256_xor_si256(cont, ones);
    const __m256i lead3 = isLead3(b);
    const __m256i lead23 = isLead23(b);
    // Whether byte j, j + 1, j + 2 continues a character begun before it.
    const __m256i expected0 = _mm256_or_si256(isLead23(prev1), isLead3(prev2));
    const __m256i expected1 = _mm256_or_si256(lead23, isLead3(prev1));
    const __m256i expected2 = _mm256_or_si256(isLead23(next1), lead3);

    // Where the character loop must take over: a continuation no character expects, a lead
    // whose continuations are missing, C0 and C1 (always overlong), F0 and above, E0 with a
    // second byte below A0 (overlong), ED with one above 9F (a surrogate).
    __m256i bad = _mm256_andnot_si256(expected0, cont);
    bad = _mm256_or_si256(bad, _mm256_andnot_si256(isCont(next1), lead23));
    bad = _mm256_or_si256(bad, _mm256_andnot_si256(isCont(next2), lead3));
    bad = _mm256_or_si256(bad, _mm256_cmpeq_epi8(_mm256_and_si256(b, byte(0xFE)), byte(0xC0)));
    bad = _mm256_or_si256(bad, _mm256_and_si256(_mm256_cmpgt_epi8(b, byte(0xEF)),
                                                _mm256_cmpgt_epi8(_mm256_setzero_si256(), b)));
    bad = _mm256_or_si256(bad, _mm256_and_si256(_mm256_cmpeq_epi8(b, byte(0xE0)),
                                                _mm256_cmpgt_epi8(byte(0xA0), next1)));
    bad = _mm256_or_si256(bad, _mm256_and_si256(_mm256_cmpeq_epi8(b, byte(0xED)),
                                                _mm256_cmpgt_epi8(next1, byte(0x9F))));
    const unsigned flags = static_cast<unsigned>(_mm256_movemask_epi8(bad));
    // Every byte before the first flag belongs to a whole well-formed character, and the first
    // flag sits at a character's start.
    const size_t good = flags == 0 ? kBlock : static_cast<size_t>(__builtin_ctz(flags));
    if (good == 0) return finish(done);

    const unsigned startBits = static_cast<unsigned>(_mm256_movemask_epi8(starts));
    const unsigned first = startBits & 1u;
    // The key character of each byte's character: the running count of starts picks it, from
    // the unit before the block's first when the block begins inside a character. The count
    // runs within each half, then the first half's total is added to the second.
    __m256i count = _mm256_and_si256(starts, unit);
    count = _mm256_add_epi8(count, _mm256_slli_si256(count, 1));
    count = _mm256_add_epi8(count, _mm256_slli_si256(count, 2));
    count = _mm256_add_epi8(count, _mm256_slli_si256(count, 4));
    count = _mm256_add_epi8(count, _mm256_slli_si256(count, 8));
    const __m256i lowTotal = _mm256_shuffle_epi8(count, _mm256_set1_epi8(15));
    count = _mm256_add_epi8(count, _mm256_permute2x128_si256(lowTotal, lowTotal, 0x08));
    const __m256i index = _mm256_sub_epi8(count, _mm256_set1_epi8(static_cast<char>(first)));
    // Thirty-two key characters, looked up from each half and picked by the index's range.
    const __m256i window = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys + k + first));
    const __m256i fromLow =
        _mm256_shuffle_epi8(_mm256_permute2x128_si256(window, window, 0x00), index);
    const __m256i fromHigh =
        _mm256_shuffle_epi8(_mm256_permute2x128_si256(window, window, 0x11), index);
    const __m256i key =
        _mm256_blendv_epi8(fromLow, fromHigh, _mm256_cmpgt_epi8(index, _mm256_set1_epi8(15)));

    // A character's last byte takes the low bits of its key (all 7 for ASCII, 6 after a lead);
    // the byte before the last of a longer character takes bit 6 in its bit 0.
    const __m256i last = _mm256_xor_si256(expected1, ones);
    const __m256i penult = _mm256_andnot_si256(expected2, expected1);
    const __m256i lastBits = _mm256_and_si256(
        last, _mm256_or_si256(byte(0x3F), _mm256_and_si256(starts, byte(0x40))));
    const __m256i bit6 = _mm256_and_si256(_mm256_srli_epi16(key, 6), unit);
    const __m256i mask =
        _mm256_or_si256(_mm256_and_si256(key, lastBits), _mm256_and_si256(penult, bit6));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done), _mm256_xor_si256(b, mask));

    if (flags != 0) {
      k += static_cast<size_t>(__builtin_popcount(startBits & ((1u << good) - 1u)));
      return finish(done + good);
    }
    // The next block's address and key position depend on nothing worked out above, so blocks
    // overlap in the processor.
    done += kBlock;
    k += static_cast<size_t>(__builtin_popcount(startBits));
    k = k >= wrap ? k - wrap : k;
  }
  // Out of input for another block, the last one may have ended inside a character, whose
  // start (and unit) the character loop then takes again.
  if (done > 0 && (static_cast<unsigned char>(in[done]) & 0xC0) == 0x80) {
    while ((static_cast<unsigned char>(in[done]) & 0xC0) == 0x80) --done;
    k = k == 0 ? wrap - 1 : k - 1;
  }
  return finish(done);
}

#endif

// The block loop where the processor has it; otherwise nothing is done here and the character
// loop does all. Picked once, by hand, for the same reason as XorLanes.
size_t TransformWellFormed(const char* in, size_t len, char* out, const char* keys, size_t n,
                           size_t& k) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  if (avx2) return TransformWellFormedAvx2(in, len, out, keys, n, k);
#endif
  (void)in, (void)len, (void)out, (void)keys, (void)n, (void)k;
  return 0;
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
  // The key repeated well past its length (at least 32 times, and at least 4096 characters), so
  // that the block loop's 32 key characters can be read from any key position it reaches, and
  // the eight-character step's from any position below the key's length.
  const char* ext = reinterpret_cast<const char*>(KeyPattern<std::uint8_t>(key).data());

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
    if (size - i >= kBlock + kLookAhead) {
      // Runs of well-formed characters of one to three bytes, 32 bytes at a time. The room
      // kept for the rest of the input covers every store it makes.
      const size_t done = TransformWellFormed(in + i, size - i, out.data() + o, ext + n - 1, n, k);
      i += done;
      o += done;
      if (i == size) break;
    }
    if (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, in + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {  // eight ASCII characters, eight units
        std::uint64_t keys;
        std::memcpy(&keys, ext + k, 8);
        word ^= keys;
        std::memcpy(out.data() + o, &word, 8);
        i += 8;
        o += 8;
        k = AdvanceKey(k, 8, n);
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
