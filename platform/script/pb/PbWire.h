#pragma once
// Protobuf wire-format primitives shared by the descriptor reader and the codec.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace script::pbwire {

enum WireType : uint32_t { Varint = 0, Fixed64 = 1, Bytes = 2, StartGroup = 3, EndGroup = 4, Fixed32 = 5 };

// Reads a varint of at most 10 bytes. Returns the position after it, or nullptr when the input
// ends inside it or it is longer than 10 bytes.
inline const uint8_t* ReadVarint(const uint8_t* p, const uint8_t* end, uint64_t* out) {
  if (p < end && *p < 0x80) {
    *out = *p;
    return p + 1;
  }
  uint64_t v = 0;
  if (end - p >= 10) {  // the whole varint is present: no bound checks per byte
    // Up to eight bytes: found and put together from one 64-bit word.
    uint64_t w;
    std::memcpy(&w, p, 8);  // little-endian host
    uint64_t stops = ~w & 0x8080808080808080ull;
    if (stops) {
      int last = __builtin_ctzll(stops);  // the high bit of the last byte: 7, 15, ..., 63
      uint64_t x = last == 63 ? w : w & ((uint64_t(1) << (last + 1)) - 1);
      x = (x & 0x7Full) | ((x >> 1) & (0x7Full << 7)) | ((x >> 2) & (0x7Full << 14)) | ((x >> 3) & (0x7Full << 21)) |
          ((x >> 4) & (0x7Full << 28)) | ((x >> 5) & (0x7Full << 35)) | ((x >> 6) & (0x7Full << 42)) |
          ((x >> 7) & (0x7Full << 49));
      *out = x;
      return p + (last + 1) / 8;
    }
    for (int i = 0; i < 10; ++i) {
      uint64_t b = p[i];
      v |= (b & 0x7F) << (7 * i);
      if (b < 0x80) {
        *out = v;
        return p + i + 1;
      }
    }
    return nullptr;
  }
  for (int shift = 0; shift < 70 && p < end; shift += 7) {
    uint8_t b = *p++;
    v |= uint64_t(b & 0x7F) << shift;
    if (b < 0x80) {
      *out = v;
      return p;
    }
  }
  return nullptr;
}

inline const uint8_t* ReadFixed32(const uint8_t* p, const uint8_t* end, uint32_t* out) {
  if (end - p < 4) return nullptr;
  std::memcpy(out, p, 4);  // little-endian host
  return p + 4;
}

inline const uint8_t* ReadFixed64(const uint8_t* p, const uint8_t* end, uint64_t* out) {
  if (end - p < 8) return nullptr;
  std::memcpy(out, p, 8);
  return p + 8;
}

// Reads a length prefix and checks that the bytes it announces are present.
inline const uint8_t* ReadLength(const uint8_t* p, const uint8_t* end, size_t* len) {
  uint64_t v;
  p = ReadVarint(p, end, &v);
  if (!p || v > uint64_t(end - p)) return nullptr;
  *len = size_t(v);
  return p;
}

// Skips the value of a field with the given wire type (the tag already read). Groups are skipped
// up to their matching end tag. Returns nullptr on malformed input.
inline const uint8_t* SkipValue(const uint8_t* p, const uint8_t* end, uint32_t wireType,
                                uint32_t number, int depth = 0) {
  uint64_t v;
  size_t len;
  switch (wireType) {
    case Varint:
      return ReadVarint(p, end, &v);
    case Fixed64:
      return end - p < 8 ? nullptr : p + 8;
    case Bytes:
      p = ReadLength(p, end, &len);
      return p ? p + len : nullptr;
    case Fixed32:
      return end - p < 4 ? nullptr : p + 4;
    case StartGroup:
      if (depth > 64) return nullptr;
      for (;;) {
        uint64_t tag;
        p = ReadVarint(p, end, &tag);
        if (!p || (tag >> 3) == 0 || (tag >> 3) > 0x1FFFFFFF) return nullptr;
        uint32_t wt = uint32_t(tag & 7);
        if (wt == EndGroup) return uint32_t(tag >> 3) == number ? p : nullptr;
        p = SkipValue(p, end, wt, uint32_t(tag >> 3), depth + 1);
        if (!p) return nullptr;
      }
    default:
      return nullptr;
  }
}

inline int VarintSize(uint64_t v) {
  int n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

inline uint8_t* WriteVarint(uint8_t* p, uint64_t v) {
  while (v >= 0x80) {
    *p++ = uint8_t(v) | 0x80;
    v >>= 7;
  }
  *p++ = uint8_t(v);
  return p;
}

inline uint32_t ZigZag32(int32_t v) { return (uint32_t(v) << 1) ^ uint32_t(v >> 31); }
inline uint64_t ZigZag64(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }
inline int32_t UnZigZag32(uint32_t v) { return int32_t((v >> 1) ^ (~(v & 1) + 1)); }
inline int64_t UnZigZag64(uint64_t v) { return int64_t((v >> 1) ^ (~(v & 1) + 1)); }

}  // namespace script::pbwire
