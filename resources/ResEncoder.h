#pragma once
// The resource cipher and the bundle offset. Scripts and text tables travel enciphered with a
// repeating-key XOR over the 16-bit code units of their text (or over raw bytes); one transform
// both enciphers and deciphers. Every bundle file but "versioninfo.ab" carries a copy of its own
// first maingame bytes in front and is opened at that offset.
//
// The key is a setting of the build or the boot configuration, handed over with SetKey before
// any transform runs; it is never logged.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ResEncoder {
 public:
  // The cipher key and its second copy (same value; nothing reads the copy).
  static inline std::string main;
  static inline std::string mainB;
  // The bundle offset in bytes: the length of the copy EncodeBundle writes and the offset at
  // which bundles are opened.
  static inline std::uint64_t maingame = 8;

  // Installs the key. A key that is empty or holds a character of 128 or more is refused with
  // std::invalid_argument (the message does not carry the key).
  static void SetKey(std::string_view key);
  static bool HasKey() { return !main.empty(); }

  // Text transform over UTF-16 code units: unit i is XOR-ed with key character i mod length.
  // Throws std::logic_error while no key is installed.
  static std::u16string EncodeTxt(std::u16string_view s);
  static std::u16string DecodeTxt(std::u16string_view s);
  // The same transform on text held as UTF-8 (its stored form): the units are those of the
  // UTF-16 form of the text; the result is the UTF-8 form of the transformed text. Ill-formed
  // UTF-8 is read as U+FFFD per bad byte. The result may hold NUL: it is counted text.
  static std::string EncodeTxt(std::string_view utf8);
  static std::string DecodeTxt(std::string_view utf8);

  // Byte transform: byte i XOR key character i mod length.
  static std::vector<std::uint8_t> EncodeBytes(std::span<const std::uint8_t> bytes);
  static std::vector<std::uint8_t> DecodeBytes(std::span<const std::uint8_t> bytes);
  // In-place form for callers that own their buffer.
  static void TransformBytes(std::span<std::uint8_t> bytes);

  // Build step: gives every "*.ab" file directly inside directory (the suffix in any letter case,
  // ".ab" itself included), then "AssetBundles", a copy of
  // its first maingame bytes in front. Each file is replaced through a temporary file and a rename.
  // Throws std::runtime_error for a missing folder, an unreadable or unwritable file, or a file
  // shorter than maingame (files treated before stay treated; that file and later ones stay as
  // they were). Not idempotent: a second run adds a second copy.
  static void EncodeBundle(const std::filesystem::path& directory);

 private:
  static const std::string& RequireKey();
};
