#include "resources/BundleVersion.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "platform/engine/AssetBundle.h"
#include "platform/engine/AtomicFile.h"
#include "platform/engine/Debug.h"
#include "platform/engine/DeviceProfile.h"

namespace {

constexpr std::string_view kHeader = "包名\tHash\tCRC\t是否ShippedData读取\tSize";

std::string_view Trim(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  const size_t start = s.find_first_not_of(ws);
  if (start == std::string_view::npos) return {};
  return s.substr(start, s.find_last_not_of(ws) - start + 1);
}

template <class T>
T ParseNumber(std::string_view field, std::string_view what, std::string_view name) {
  field = Trim(field);
  T value{};
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (field.empty() || ec != std::errc() || end != field.data() + field.size()) {
    throw std::runtime_error("VersionInfo: bad " + std::string(what) + " \"" + std::string(field) +
                             "\" for bundle " + std::string(name));
  }
  return value;
}

bool ParseBool(std::string_view field, std::string_view name) {
  field = Trim(field);
  auto equalsNoCase = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      char c = a[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != b[i]) return false;
    }
    return true;
  };
  if (equalsNoCase(field, "true")) return true;
  if (equalsNoCase(field, "false")) return false;
  throw std::runtime_error("VersionInfo: bad shipped flag \"" + std::string(field) +
                           "\" for bundle " + std::string(name));
}

}  // namespace

bool BundleVersion::Table::Contains(std::string_view name) const { return Find(name) != nullptr; }

const BundleVersion::sVersion* BundleVersion::Table::Find(std::string_view name) const {
  auto it = index_.find(std::string(name));
  return it == index_.end() ? nullptr : &rows_[it->second].second;
}

void BundleVersion::Table::Set(const std::string& name, const sVersion& row) {
  auto it = index_.find(name);
  if (it != index_.end()) {
    rows_[it->second].second = row;
    return;
  }
  index_.emplace(name, rows_.size());
  rows_.emplace_back(name, row);
}

bool BundleVersion::Table::Add(const std::string& name, const sVersion& row) {
  if (index_.count(name) != 0) return false;
  index_.emplace(name, rows_.size());
  rows_.emplace_back(name, row);
  return true;
}

void BundleVersion::Table::clear() {
  rows_.clear();
  index_.clear();
}

BundleVersion::Table BundleVersion::GetVersionInfo(std::string_view data) {
  Table table;
  size_t start = data.find('\n');  // the header line is dropped whatever it holds
  while (start != std::string_view::npos) {
    ++start;
    size_t end = data.find('\n', start);
    const std::string_view line =
        data.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end;

    std::vector<std::string_view> fields;
    size_t f = 0;
    while (fields.size() < 5) {
      const size_t tab = line.find('\t', f);
      fields.push_back(line.substr(f, tab == std::string_view::npos ? std::string_view::npos
                                                                    : tab - f));
      if (tab == std::string_view::npos) break;
      f = tab + 1;
    }
    if (fields.size() < 5) continue;

    const std::string name(fields[0]);
    sVersion row;
    row.Hash = engine::Hash128::Parse(Trim(fields[1]));
    row.CRC = ParseNumber<std::uint32_t>(fields[2], "CRC", name);
    row.bLoadFromShippedData = ParseBool(fields[3], name);
    row.Size = ParseNumber<std::int64_t>(fields[4], "size", name);
    if (!table.Add(name, row)) {
      throw std::runtime_error("VersionInfo: bundle " + name + " stands twice");
    }
  }
  return table;
}

std::string BundleVersion::FormatVersionInfo(const Table& table, std::string_view lineEnd) {
  std::string text(kHeader);
  text.append(lineEnd);
  for (const auto& [name, row] : table.rows()) {
    text += name;
    text += '\t';
    text += row.Hash.ToString();
    text += '\t';
    text += std::to_string(row.CRC);
    text += '\t';
    text += row.bLoadFromShippedData ? "True" : "False";
    text += '\t';
    text += std::to_string(row.Size);
    text.append(lineEnd);
  }
  return text;
}

std::string BundleVersion::PersistentVersionInfoPath() {
  return engine::DeviceProfile::PersistentDataPath() + "/VersionInfo.txt";
}

BundleVersion::Table BundleVersion::GetVersionInfo() {
  const std::string persistent = PersistentVersionInfoPath();
  std::string text;
  std::error_code ec;
  if (std::filesystem::exists(persistent, ec)) {
    engine::Debug::Log("BundleVersion.GetVersionInfo 读取持久化目录版本表: " + persistent);
    std::ifstream in(persistent, std::ios::binary);
    if (!in) throw std::runtime_error("VersionInfo: cannot read " + persistent);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  } else {
    const std::string shipped = engine::DeviceProfile::StreamingAssetsPath() + "/versioninfo.ab";
    engine::Debug::Log("BundleVersion.GetVersionInfo 读取包内版本表: " + shipped);
    auto bundle = engine::AssetBundle::LoadFromFile(shipped);
    if (!bundle) return {};
    auto asset = bundle->LoadAsset<engine::TextAsset>("Assets/VersionInfo.txt");
    if (asset) text = asset->text();
    bundle->Unload(false);
    if (!asset) return {};
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  }
  return GetVersionInfo(text);
}

void BundleVersion::Init() {
  bundleVersionDic.clear();
  bundleVersionDic = GetVersionInfo();
  SaveVersionInfo();
}

void BundleVersion::SaveVersionInfo() {
  if (bundleVersionDic.empty()) {
    engine::Debug::Log("BundleVersion.SaveVersionInfo bundleVersionDic is empty!");
    return;
  }
  const auto platform = engine::DeviceProfile::Platform();
  const bool windows = platform == engine::RuntimePlatform::WindowsEditor ||
                       platform == engine::RuntimePlatform::WindowsPlayer;
  const std::string text = "\xEF\xBB\xBF" + FormatVersionInfo(bundleVersionDic, windows ? "\r\n" : "\n");
  std::string error;
  if (!engine::AtomicFile::Write(PersistentVersionInfoPath(), text, &error)) {
    engine::Debug::LogError("BundleVersion.SaveVersionInfo: " + error);
  }
}

void BundleVersion::DeleteVersionInfo() {
  std::error_code ec;
  std::filesystem::remove(PersistentVersionInfoPath(), ec);
}

bool BundleVersion::HasBundleVersion() { return !bundleVersionDic.empty(); }

std::uint32_t BundleVersion::GetBundleCRC(std::string_view abName) {
  const sVersion* row = bundleVersionDic.Find(abName);
  return row ? row->CRC : 0;
}

engine::Hash128 BundleVersion::GetBundleHash(std::string_view abName) {
  const sVersion* row = bundleVersionDic.Find(abName);
  return row ? row->Hash : engine::Hash128{};
}

bool BundleVersion::IsStreamingAsstesData(std::string_view abName) {
  const sVersion* row = bundleVersionDic.Find(abName);
  return row ? row->bLoadFromShippedData : false;
}
