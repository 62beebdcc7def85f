#include "resources/BundleVersion.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "platform/engine/AssetBundle.h"
#include "platform/engine/AtomicFile.h"
#include "platform/engine/Caching.h"
#include "platform/engine/Debug.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/SafePath.h"
#include "platform/engine/Time.h"
#include "platform/engine/WebRequest.h"
#include "resources/BundleDownloader.h"
#include "resources/BundleLoader.h"
#include "resources/ResConfig.h"

namespace {

constexpr std::string_view kHeader = "包名\tHash\tCRC\t是否ShippedData读取\tSize";
constexpr const char* kManifestBundle = "AssetBundles";
constexpr const char* kVersionAsset = "Assets/VersionInfo.txt";
// Longest single wait on a request before the clock is read again.
constexpr double kWaitSliceSeconds = 0.05;

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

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

// The text asset "Assets/VersionInfo.txt" of a version bundle opened without CRC and offset;
// false when the bundle cannot be opened or lacks it.
// The table is read under the version table's own limit.
bool BundleVersion::ReadVersionBundle(const std::string& path, std::string& text) {
  auto bundle = engine::AssetBundle::LoadFromFile(path);
  if (!bundle) return false;
  std::string bytes;
  const bool read = bundle->ReadEntry(kVersionAsset, bytes, ResConfig::maxVersionTableBytes);
  bundle->Unload(true);
  if (!read) return false;
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);  // read as a text asset reads it
  text = std::move(bytes);
  return true;
}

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
    if (row.Size < 0 || static_cast<std::uint64_t>(row.Size) > ResConfig::maxBundleBytes) {
      throw std::runtime_error("VersionInfo: size " + std::to_string(row.Size) + " for bundle " +
                               name + " is outside 0 to " +
                               std::to_string(ResConfig::maxBundleBytes));
    }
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


std::string BundleVersion::VersionInfoFileText(const Table& table) {
  const auto platform = engine::DeviceProfile::Platform();
  const bool windows = platform == engine::RuntimePlatform::WindowsEditor ||
                       platform == engine::RuntimePlatform::WindowsPlayer;
  return "\xEF\xBB\xBF" + FormatVersionInfo(table, windows ? "\r\n" : "\n");
}

std::string BundleVersion::HotUpdateURL() {
  return hostSettings.HotUpdateURL ? hostSettings.HotUpdateURL() : std::string();
}

std::string BundleVersion::HotUpdateURL_CDN() {
  return hostSettings.HotUpdateURL_CDN ? hostSettings.HotUpdateURL_CDN() : std::string();
}

int BundleVersion::GameVersion() {
  return hostSettings.GameVersion ? hostSettings.GameVersion() : 1;
}

bool BundleVersion::UseEditorHotUpdateTest() {
  return hostSettings.UseEditorHotUpdateTest ? hostSettings.UseEditorHotUpdateTest() : false;
}

BundleVersion::~BundleVersion() {
  if (instance == this) instance = nullptr;
}

void BundleVersion::Awake() { instance = this; }

void BundleVersion::OnDestroy() {
  if (instance == this) instance = nullptr;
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
    if (!ReadVersionBundle(shipped, text)) return {};
  }
  return GetVersionInfo(text);
}

void BundleVersion::Init() {
  BundleDownloader::FinishInterruptedUpgrade();
  bundleVersionDic.clear();
  std::error_code ec;
  const bool persistent = std::filesystem::exists(PersistentVersionInfoPath(), ec);
  try {
    bundleVersionDic = GetVersionInfo();
    // The writer never saves a table without rows: a persistent copy without any is damaged.
    if (bundleVersionDic.empty() && persistent) throw std::runtime_error("VersionInfo: no rows");
  } catch (const std::runtime_error& e) {
    if (!persistent) throw;
    // As a bundle that fails its CRC check: the local state goes, the shipped table stands in,
    // and the next check updates again.
    engine::Debug::LogError("BundleVersion: the local version table " + PersistentVersionInfoPath() +
                            " is damaged (" + e.what() +
                            "); it and the downloaded bundles are deleted and the shipped table "
                            "is read");
    DeleteVersionInfo();
    BundleDownloader::DeleteDownloadFiles();
    bundleVersionDic = GetVersionInfo();
  }
  SaveVersionInfo();
}

bool BundleVersion::SaveVersionInfo() {
  if (bundleVersionDic.empty()) {
    engine::Debug::Log("BundleVersion.SaveVersionInfo bundleVersionDic is empty!");
    return true;
  }
  std::string error;
  if (!engine::AtomicFile::Write(PersistentVersionInfoPath(), VersionInfoFileText(bundleVersionDic),
                                 &error)) {
    engine::Debug::LogError("BundleVersion.SaveVersionInfo: " + error);
    return false;
  }
  return true;
}

void BundleVersion::DeleteVersionInfo() {
  std::error_code ec;
  std::filesystem::remove(PersistentVersionInfoPath(), ec);
  std::filesystem::remove(BundleDownloader::PendingVersionInfoPath(), ec);
}

bool BundleVersion::HasBundleVersion() { return !bundleVersionDic.empty(); }

std::uint32_t BundleVersion::GetMainCRC() { return GetMainCRC(bundleVersionDic); }

std::uint32_t BundleVersion::GetMainCRC(const Table& table) {
  const sVersion* row = table.Find(kManifestBundle);
  if (row == nullptr) throw std::out_of_range("VersionInfo: the table has no row \"AssetBundles\"");
  return row->CRC;
}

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

void BundleVersion::CheckBundleNames(const Table& table) {
  for (const auto& [name, row] : table.rows()) {
    bool plain = engine::SafePath::IsInside(name, false);
    for (const char c : name) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) plain = false;
    }
    if (!plain) {
      std::string shown;
      for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
          shown += escaped;
        } else {
          shown += c;
        }
      }
      throw std::runtime_error("VersionInfo: the bundle name \"" + shown +
                               "\" is not a plain file name");
    }
  }
}

bool BundleVersion::WaitForRequest(engine::WebRequest& request,
                                   const std::function<double()>& limit) {
  const double started = engine::Time::realtimeSinceStartup();
  while (!request.isDone()) {
    const double elapsed = engine::Time::realtimeSinceStartup() - started;
    const double timeOut = limit();
    if (elapsed >= timeOut) {
      request.Dispose();
      return false;
    }
    const double wait = std::clamp(timeOut - elapsed, 0.001, kWaitSliceSeconds);
    request.Wait(std::chrono::milliseconds(static_cast<long long>(wait * 1000.0 + 0.5)));
  }
  return true;
}

engine::WebRequestOptions BundleVersion::VersionBundleRequestOptions() {
  engine::WebRequestOptions options = engine::WebRequest::DefaultOptions();
  options.maxBodyBytes = ResConfig::maxVersionTableBytes;
  return options;
}

bool BundleVersion::ReadServerVersionBundle(const std::string& bytes, Table& table) {
  const std::string folder = BundleDownloader::DownloadFolder();
  const std::string path = folder + "/versioninfo.ab";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::string error;
  if (!engine::AtomicFile::Write(path, bytes, &error)) {
    engine::Debug::LogWarning("BundleVersion: the server's version bundle was not stored: " + error);
    return false;
  }
  std::string text;
  if (!ReadVersionBundle(path, text)) return false;
  table = GetVersionInfo(text);
  return true;
}

BundleVersion::sCheckVersionResult BundleVersion::CheckVersion(bool isFix) {
  if (bundleVersionDic.empty()) {
    UpgradingVersion = false;
    return {false, false};
  }
  Table server;
  try {
    const std::string folder = BundleDownloader::BundleFolderURL(HotUpdateURL());
    const std::string url = folder.empty() ? folder : folder + "versioninfo.ab";
    auto request = engine::WebRequest::Get(url, VersionBundleRequestOptions());
    request->SendWebRequest();
    // What went wrong is said once here; the result only tells the scripts that it did.
    const bool answered = WaitForRequest(*request, [this] { return static_cast<double>(TimeOut); });
    if (!answered || request->IsError()) {
      engine::Debug::LogWarning("BundleVersion.CheckVersion: " + url + ": " +
                                (answered ? request->error()
                                          : "no answer within " + SecondsText(TimeOut)));
      UpgradingVersion = false;
      return {true, false};
    }
    const bool read = ReadServerVersionBundle(request->data(), server);
    request.reset();
    if (!read) {
      engine::Debug::LogWarning("BundleVersion.CheckVersion: " + url + ": the version bundle does not read");
      UpgradingVersion = false;
      return {true, false};
    }
    CheckBundleNames(server);
    UpgradingVersion = GetMainCRC(server) != GetMainCRC();
  } catch (...) {
    // The update path never leaves UpgradingVersion standing.
    UpgradeVersionError();
    throw;
  }
  if (!UpgradingVersion) return {false, false};

  engine::Debug::Log("UpgradeVersionStart");
  IsUpgradeVersionError = false;
  BundleDownloader* downloader = BundleDownloader::Instance();
  if (downloader == nullptr) {
    UpgradeVersionError();
    throw std::logic_error("BundleVersion.CheckVersion: no BundleDownloader in the scene");
  }
  downloader->UpgradeVersion(server, bundleVersionDic, isFix);
  return {false, true};
}

BundleVersion::Table BundleVersion::MergeVersionInfo(const Table& local, const Table& server,
                                                     std::vector<std::string>* changed) {
  Table merged = local;
  for (const auto& [name, serverRow] : server.rows()) {
    const sVersion* localRow = local.Find(name);
    if (localRow != nullptr && localRow->CRC == serverRow.CRC) continue;
    if (changed) changed->push_back(name);
    sVersion row;
    row.Hash = serverRow.Hash;
    row.CRC = serverRow.CRC;
    row.bLoadFromShippedData = false;
    row.Size = localRow != nullptr ? localRow->Size : 0;
    merged.Set(name, row);
  }
  return merged;
}

void BundleVersion::UpgradeVersionComplete(const Table& serverBundleVersionDic) {
  std::vector<std::string> changed;
  Table merged = MergeVersionInfo(bundleVersionDic, serverBundleVersionDic, &changed);
  for (const std::string& name : changed) {
    const sVersion* old = bundleVersionDic.Find(name);
    if (old != nullptr && name != kManifestBundle) engine::Caching::ClearCachedVersion(name, old->Hash);
  }
  bundleVersionDic = std::move(merged);
  if (SaveVersionInfo()) {
    std::error_code ec;
    std::filesystem::remove(BundleDownloader::PendingVersionInfoPath(), ec);
  }
  UpgradingVersion = false;
  engine::Debug::Log("UpgradeVersionComplete");
  BundleLoader::Init();
}

void BundleVersion::UpgradeVersionError() {
  IsUpgradeVersionError = true;
  UpgradingVersion = false;
  engine::Debug::Log("UpgradeVersionFailed");
}
