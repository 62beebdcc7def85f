#pragma once
// The text table reader. A table is one text: carriage returns are removed, lines are cut at
// line feeds (empty lines are not stored; one that is not the last is warned about), and each
// line is cut at tabs into cells, with nothing trimmed or unquoted. Stored rows are numbered from
// 0 (row 0 is by convention the header). Also offers five splitters for cells that hold lists.
// The host and the scripts each create their own readers; main thread only.
#include <string>
#include <string_view>
#include <vector>

class ConfigReader {
 public:
  ConfigReader() = default;

  // Path of the last table read, set at the start of every read (also of one that fails).
  std::string configPath;
  // The stored rows, each the array of its cells.
  std::vector<std::vector<std::string>> lineCells;

  // Reads the table stored as the text asset at path (ResourceManager::LoadTextAsset, which
  // deciphers where the platform does). False after a warning when the asset is missing or its
  // text is empty; the stored rows are replaced either way.
  bool ReadConfig(const std::string& path);
  // The same for a table file on disk, path relative to the working folder, deciphered while
  // the editor's decode switch is set. A missing or unreadable file, or a path that leaves the
  // working folder, throws std::filesystem::filesystem_error.
  bool ReadConfig_Editor(const std::string& path);

  // The stored row (the reader's own array), or null after a warning when lineIdx is past the
  // end. A negative lineIdx throws std::out_of_range.
  std::vector<std::string>* GetLine(int lineIdx);
  // One cell; the empty string for a missing row (with GetLine's warning) or cell (silently).
  // A negative index throws std::out_of_range.
  std::string GetCell(int lineIdx, int cellIdx);
  int LineCount() const { return static_cast<int>(lineCells.size()); }
  // Forgets the rows; configPath stays.
  void Clear() {
    lineCells.clear();
    ++generation_;
  }
  // Changes whenever the stored rows are replaced or forgotten (every read clears them first),
  // so that what was handed out for a row can be handed out again until then.
  unsigned Generation() const { return generation_; }

  // List-cell splitters (double quotes are removed first; nothing is trimmed):
  // 1,2,3 -> {1, 2, 3}; the empty text gives one empty item.
  static std::vector<std::string> GetCellInfoCombine1(std::string_view s);
  // 1,2;3,4 -> {{1, 2}, {3, 4}}; empty groups dropped.
  static std::vector<std::vector<std::string>> GetCellInfoCombine2(std::string_view s);
  // [1,2][3,4] -> {{1, 2}, {3, 4}}; empty groups dropped; parentheses are kept.
  static std::vector<std::vector<std::string>> GetCellInfoCombine3(std::string_view s);
  // (1;2)(3;4) -> {{1, 2}, {3, 4}}; empty groups dropped; square brackets are kept.
  static std::vector<std::vector<std::string>> GetCellInfoCombine4(std::string_view s);
  // a;b;c -> {a, b, c}; the empty text gives one empty item.
  static std::vector<std::string> GetCellInfoCombine5(std::string_view s);

 private:
  // Steps shared by both reads once the text is in hand.
  bool ParseText(std::string_view text);

  unsigned generation_ = 0;
};
