#pragma once
// Whole-file access in the persistent data folder. Every name is relative to that folder and
// may hold sub-folders; no folder is created. A name that would leave the folder (absolute, a
// "..", "." or empty element, a backslash, NUL) is refused.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Text encodings of FileHelper's text operations. Text in memory is always UTF-8.
enum class TextEncoding : int {
  UTF8 = 0,          // written with the byte-order mark EF BB BF
  UTF8NoBOM,         // written without one, unless the text starts with U+FEFF (see EncodeText)
  Unicode,           // UTF-16 little-endian, mark FF FE
  BigEndianUnicode,  // UTF-16 big-endian, mark FE FF
  UTF32,             // UTF-32 little-endian, mark FF FE 00 00
  ASCII,             // 7-bit; any other character is written and read as '?'
};

class FileHelper {
 public:
  // Creates or replaces the file with the text as UTF-8, preceded by the byte-order mark
  // EF BB BF. The file is replaced atomically. Logs nothing and throws nothing (the crash logger
  // calls it from inside the log hook); returns false when the name is refused or the write fails.
  static bool WriteFileByString(const std::string& fileName, std::string_view text);

  // The script-facing operations: each throws (std::invalid_argument for a refused name,
  // std::runtime_error for a file-system failure such as a missing file or folder).
  // Writes replace the file atomically (temporary file and rename).
  static void WriteFileByBytes(const std::string& fileName, std::span<const std::uint8_t> fileData);
  // The text in that encoding, preceded by the encoding's byte-order mark when it has one.
  static void WriteFileByString(const std::string& fileName, std::string_view fileS,
                                TextEncoding encoding);
  static std::vector<std::uint8_t> ReadFileToBytes(const std::string& fileName);
  // The text read in that encoding; a leading byte-order mark selects the encoding it marks and
  // is dropped. FF FE 00 00 marks UTF-32LE unless the encoding asked for is Unicode (UTF-16LE,
  // whose mark it is when the text starts with U+0000).
  static std::string ReadFileToString(const std::string& fileName, TextEncoding encoding);
  // False when no file of that name exists; otherwise deletes it and returns true.
  static bool DeleteFile(const std::string& fileName);
  // True when a file (not a folder) of that name exists.
  static bool HasFile(const std::string& fileName);

  // Text conversions used by the operations above. EncodeText writes the encoding's mark first
  // when withMark is set, and also when the text's own first bytes would read as a mark (a text
  // that starts with U+FEFF, even in UTF8NoBOM): DecodeText then gives every text back whole.
  static std::string EncodeText(std::string_view utf8, TextEncoding encoding, bool withMark);
  static std::string DecodeText(std::string_view bytes, TextEncoding encoding);

 private:
  static std::string FullPath(const std::string& fileName);
};
