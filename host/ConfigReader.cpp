#include "host/ConfigReader.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "host/Helper.h"
#include "host/Logger.h"
#include "platform/engine/SafePath.h"
#include "resources/FileHelper.h"
#include "resources/ResConfig.h"
#include "resources/ResEncoder.h"
#include "resources/ResourceManager.h"

namespace {

// The one place a table's text asset is fetched.
std::optional<std::string> LoadTableAsset(const std::string& path) {
  auto asset = ResourceManager::LoadTextAsset(path);
  if (!engine::IsAlive(asset)) return std::nullopt;
  return std::string(asset->text());
}

std::string ReadTableFile(const std::string& path) {
  if (!engine::SafePath::IsInside(path, true))
    throw std::filesystem::filesystem_error(
        "table file outside the working folder", path,
        std::make_error_code(std::errc::permission_denied));
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::filesystem::filesystem_error("cannot open table file", path,
                                            std::error_code(errno, std::generic_category()));
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad())
    throw std::filesystem::filesystem_error("cannot read table file", path,
                                            std::make_error_code(std::errc::io_error));
  return bytes;
}

std::string Without(std::string_view s, char removed) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != removed) out.push_back(c);
  return out;
}

// Cuts at groupEnd, drops empty groups, cuts each group at itemSeparator.
std::vector<std::vector<std::string>> Groups(std::string_view s, char groupEnd,
                                             char itemSeparator) {
  std::vector<std::vector<std::string>> groups;
  for (const std::string& group : Helper::Split(s, groupEnd))
    if (!group.empty()) groups.push_back(Helper::Split(group, itemSeparator));
  return groups;
}

void CheckIndex(int index, const char* what) {
  if (index < 0) throw std::out_of_range(std::string("ConfigReader: negative ") + what);
}

}  // namespace

bool ConfigReader::ReadConfig(const std::string& path) {
  Clear();
  configPath = path;
  std::optional<std::string> text = LoadTableAsset(path);
  if (!text) {
    Logger::LogWarning("配置表读取 失败：" + path);
    return false;
  }
  return ParseText(*text);
}

bool ConfigReader::ReadConfig_Editor(const std::string& path) {
  Clear();
  configPath = path;
  std::string text = FileHelper::DecodeText(ReadTableFile(path), TextEncoding::UTF8);
  if (ResConfig::bUseEditorResDecodeTest) text = ResEncoder::DecodeTxt(text);
  return ParseText(text);
}

bool ConfigReader::ParseText(std::string_view text) {
  if (text.empty()) {
    Logger::LogWarning("配置表读取 内容为空：" + configPath);
    return false;
  }
  const std::vector<std::string> lines = Helper::GetLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) {
      if (i + 1 < lines.size())
        Logger::LogWarning("配置表读取 第 " + std::to_string(i + 1) + " 行 数据为空：" +
                           configPath);
      continue;
    }
    lineCells.push_back(Helper::GetCells(lines[i]));
  }
  return true;
}

std::vector<std::string>* ConfigReader::GetLine(int lineIdx) {
  CheckIndex(lineIdx, "line index");
  if (lineIdx >= LineCount()) {
    Logger::LogWarning("配置表读取 获取Line内容 lineIdx错误：path=" + configPath +
                       " lineIdx=" + std::to_string(lineIdx));
    return nullptr;
  }
  return &lineCells[static_cast<size_t>(lineIdx)];
}

std::string ConfigReader::GetCell(int lineIdx, int cellIdx) {
  const std::vector<std::string>* line = GetLine(lineIdx);
  if (!line) return {};
  CheckIndex(cellIdx, "cell index");
  if (static_cast<size_t>(cellIdx) >= line->size()) return {};
  return (*line)[static_cast<size_t>(cellIdx)];
}

std::vector<std::string> ConfigReader::GetCellInfoCombine1(std::string_view s) {
  return Helper::Split(Without(s, '"'), ',');
}

std::vector<std::vector<std::string>> ConfigReader::GetCellInfoCombine2(std::string_view s) {
  return Groups(Without(s, '"'), ';', ',');
}

std::vector<std::vector<std::string>> ConfigReader::GetCellInfoCombine3(std::string_view s) {
  if (s.empty()) return {};
  return Groups(Without(Without(s, '['), '"'), ']', ',');
}

std::vector<std::vector<std::string>> ConfigReader::GetCellInfoCombine4(std::string_view s) {
  if (s.empty()) return {};
  return Groups(Without(Without(s, '('), '"'), ')', ';');
}

std::vector<std::string> ConfigReader::GetCellInfoCombine5(std::string_view s) {
  return Helper::Split(Without(s, '"'), ';');
}
