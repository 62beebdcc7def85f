#pragma once
// Whole-file access in the persistent data folder. Every name is relative to that folder and
// may hold sub-folders; no folder is created.
#include <string>
#include <string_view>

class FileHelper {
 public:
  // Creates or replaces the file with the text as UTF-8, preceded by the byte-order mark
  // EF BB BF. The file is replaced atomically. Logs nothing (the crash logger calls it from
  // inside the log hook); returns false when the name leaves the folder or the write fails.
  static bool WriteFileByString(const std::string& fileName, std::string_view text);
};
