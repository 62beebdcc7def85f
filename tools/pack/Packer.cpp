#include "tools/pack/Packer.h"

#include <fnmatch.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/engine/AssetBundle.h"
#include "platform/engine/AssetBundleManifest.h"
#include "platform/engine/Assets.h"
#include "platform/engine/SafePath.h"
#include "resources/BundleDownloader.h"
#include "resources/BundleVersion.h"
#include "resources/ResEncoder.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kAbNameBundle = "abnameinfo.ab";
constexpr const char* kAtlasBundle = "spriteatlasinfo.ab";
constexpr const char* kVersionBundle = "versioninfo.ab";
constexpr const char* kManifestBundle = "AssetBundles";
// A fixed entry time keeps the bundles, and so their hashes, the same from run to run.
constexpr time_t kEntryTime = 1577836800;  // 2020-01-01

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) Fail("cannot read " + path.string());
  return bytes;
}

json ReadJson(const fs::path& path) {
  try {
    return json::parse(ReadFile(path));
  } catch (const json::exception& e) {
    Fail(path.string() + ": " + e.what());
  }
}

// The version table and the asset maps are lines of tab-separated fields: a name holding a tab or
// a line break would write tables that no longer parse.
void CheckFieldText(const std::string& what, const std::string& name) {
  if (name.find_first_of("\t\n\r") != std::string::npos) {
    std::string shown;
    for (char c : name) shown += c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
    Fail(what + " \"" + shown + "\" holds a tab or a line break, which the version table and the asset maps cannot carry");
  }
}

// The relative asset paths an "assets" entry names: the file, or every file below the folder.
std::vector<std::string> Expand(const fs::path& root, const std::string& entry) {
  CheckFieldText("asset entry", entry);
  if (!engine::SafePath::IsInside(entry, true)) Fail("asset entry \"" + entry + "\" leaves the assets folder");
  const fs::path full = root / entry;
  std::vector<std::string> out;
  if (fs::is_regular_file(full)) {
    out.push_back(entry);
  } else if (fs::is_directory(full)) {
    for (const auto& e : fs::recursive_directory_iterator(full)) {
      if (!e.is_regular_file()) continue;
      out.push_back(fs::relative(e.path(), root).generic_string());
      CheckFieldText("asset file name", out.back());
    }
    std::sort(out.begin(), out.end());
  } else {
    Fail("no asset " + entry + " in " + root.string());
  }
  return out;
}

struct Entry {
  std::string path;
  std::string bytes;
};

void WriteZip(const fs::path& file, std::list<Entry>& entries) {
  if (entries.empty()) Fail("bundle " + file.filename().string() + " holds no asset");
  int error = 0;
  zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (za == nullptr) Fail("cannot create " + file.string());
  for (auto& entry : entries) {
    zip_source_t* src = zip_source_buffer(za, entry.bytes.data(), entry.bytes.size(), 0);
    const zip_int64_t index =
        src ? zip_file_add(za, entry.path.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
    if (index < 0) {
      if (src) zip_source_free(src);
      const std::string why = zip_strerror(za);
      zip_discard(za);
      Fail("cannot add " + entry.path + " to " + file.string() + ": " + why);
    }
    zip_file_set_mtime(za, static_cast<zip_uint64_t>(index), kEntryTime, 0);
  }
  if (zip_close(za) != 0) {
    const std::string why = zip_strerror(za);
    zip_discard(za);
    Fail("cannot write " + file.string() + ": " + why);
  }
}

std::uint32_t Crc32(std::string_view data) {
  return static_cast<std::uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uInt>(data.size())));
}

// The content hash that the client checks downloaded bundles against.
std::string HashHex(std::string_view data) { return BundleDownloader::ContentHash(data).ToString(); }

bool Enciphered(const std::string& path, const std::vector<std::string>& patterns) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
    return fnmatch(p.c_str(), path.c_str(), 0) == 0;
  });
}

std::string MapText(const char* header, const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string text = header;
  text += '\n';
  for (const auto& [key, value] : rows) text += key + "\t" + value + "\n";
  return text;
}

// Turns an atlas source into the atlas asset and adds its map rows.
std::string BuildAtlas(const fs::path& root, const std::string& atlasPath,
                       std::vector<std::pair<std::string, std::string>>& atlasRows) {
  const json source = ReadJson(root / atlasPath);
  const std::string tag = source.value("tag", engine::AssetNameOfPath(atlasPath));
  json atlas = {{"tag", tag}, {"sprites", json::array()}};
  std::set<std::string> names;
  for (const auto& packable : source.value("packables", json::array())) {
    for (const auto& spritePath : Expand(root, packable.get<std::string>())) {
      if (engine::KindOfPath(spritePath) != engine::AssetKind::Texture) continue;
      json sprite = ReadJson(root / spritePath);
      const std::string name = engine::AssetNameOfPath(spritePath);
      if (!names.insert(name).second) Fail("atlas " + atlasPath + " holds two sprites named " + name);
      sprite["name"] = name;
      atlas["sprites"].push_back(sprite);
      atlasRows.emplace_back(spritePath, atlasPath);
    }
  }
  atlasRows.emplace_back(tag + ".spriteatlas", atlasPath);
  return atlas.dump();
}

struct BundleSpec {
  std::string name;
  std::vector<std::string> assets;
  std::vector<std::string> dependencies;
  bool shipped = true;
};

bool IsReserved(const std::string& name) {
  return name == kAbNameBundle || name == kAtlasBundle || name == kVersionBundle ||
         name == kManifestBundle;
}

}  // namespace

std::vector<PackedBundle> Packer::Pack(const PackOptions& options) {
  const json config = ReadJson(options.config);
  if (!config.contains("bundles") || !config["bundles"].is_array()) {
    Fail(options.config.string() + ": \"bundles\" must be an array");
  }
  const bool defaultShipped = config.value("shipped", true);
  const auto patterns = config.value(
      "encipher", std::vector<std::string>{"*.lua.txt", "Assets/RawResources/Config/*.txt"});

  std::vector<BundleSpec> descs;
  std::set<std::string> bundleNames;
  std::map<std::string, std::string> owner;  // asset path -> bundle
  for (const auto& b : config["bundles"]) {
    BundleSpec desc;
    desc.name = b.at("name").get<std::string>();
    CheckFieldText("bundle name", desc.name);
    if (!engine::SafePath::IsInside(desc.name, false) || IsReserved(desc.name)) {
      Fail("bundle name \"" + desc.name + "\" is not allowed");
    }
    if (!bundleNames.insert(desc.name).second) Fail("bundle " + desc.name + " stands twice");
    for (const auto& a : b.value("assets", json::array())) {
      for (auto& path : Expand(options.assets, a.get<std::string>())) {
        if (auto [it, fresh] = owner.emplace(path, desc.name); !fresh) {
          Fail("asset " + path + " is in both " + it->second + " and " + desc.name);
        }
        desc.assets.push_back(std::move(path));
      }
    }
    desc.dependencies = b.value("dependencies", std::vector<std::string>{});
    desc.shipped = b.value("shipped", defaultShipped);
    descs.push_back(std::move(desc));
  }
  for (const auto& desc : descs) {
    for (const auto& dep : desc.dependencies) {
      if (!bundleNames.count(dep) || dep == desc.name) {
        Fail("bundle " + desc.name + " depends on unknown bundle " + dep);
      }
    }
  }

  fs::create_directories(options.out);
  const fs::path staging = options.out / (".pack-staging-" + std::to_string(::getpid()));
  fs::remove_all(staging);
  fs::create_directories(staging);
  struct StagingGuard {
    fs::path dir;
    ~StagingGuard() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } guard{staging};

  // Content bundles.
  std::vector<std::pair<std::string, std::string>> abRows;
  std::vector<std::pair<std::string, std::string>> atlasRows;
  for (const auto& desc : descs) {
    std::list<Entry> entries;
    for (const auto& path : desc.assets) {
      std::string bytes;
      if (engine::KindOfPath(path) == engine::AssetKind::SpriteAtlas) {
        bytes = BuildAtlas(options.assets, path, atlasRows);
      } else {
        bytes = ReadFile(options.assets / path);
        if (Enciphered(path, patterns)) {
          if (!ResEncoder::HasKey()) Fail("no cipher key for the enciphered asset " + path);
          std::string_view text = bytes;
          if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
          bytes = ResEncoder::EncodeTxt(text);
        }
      }
      entries.push_back({path, std::move(bytes)});
      abRows.emplace_back(path, desc.name);
    }
    WriteZip(staging / desc.name, entries);
  }

  // The asset maps and the manifest.
  {
    std::list<Entry> entries{{"Assets/ABNameInfo.txt", MapText("AssetPath\tBundleName", abRows)}};
    WriteZip(staging / kAbNameBundle, entries);
  }
  {
    std::list<Entry> entries{
        {"Assets/SpriteAtlasInfo.txt", MapText("SpritePath\tAtlasPath", atlasRows)}};
    WriteZip(staging / kAtlasBundle, entries);
  }
  {
    json bundles = json::object();
    for (const auto& desc : descs) bundles[desc.name] = desc.dependencies;
    bundles[kAbNameBundle] = json::array();
    bundles[kAtlasBundle] = json::array();
    // Each bundle's content hash, so that a changed bundle changes the manifest and its CRC,
    // which is what the client's version check compares.
    json hashes = json::object();
    for (const auto& [name, deps] : bundles.items()) hashes[name] = HashHex(ReadFile(staging / name));
    std::list<Entry> entries{{std::string(engine::AssetBundleManifest::kAssetName),
                              json{{"bundles", bundles}, {"hashes", hashes}}.dump(1)}};
    WriteZip(staging / kManifestBundle, entries);
  }

  // The offset copy in front of every bundle written so far (the version bundle comes later).
  ResEncoder::EncodeBundle(staging);

  std::vector<std::pair<std::string, bool>> rowsToWrite;
  for (const auto& desc : descs) rowsToWrite.emplace_back(desc.name, desc.shipped);
  rowsToWrite.emplace_back(kAbNameBundle, defaultShipped);
  rowsToWrite.emplace_back(kAtlasBundle, defaultShipped);
  rowsToWrite.emplace_back(kManifestBundle, defaultShipped);

  BundleVersion::Table table;
  std::vector<PackedBundle> packed;
  const std::uint64_t offset = ResEncoder::maingame;
  for (const auto& [name, shipped] : rowsToWrite) {
    const std::string bytes = ReadFile(staging / name);
    PackedBundle p;
    p.name = name;
    p.crc = Crc32(std::string_view(bytes).substr(offset));
    p.hash = HashHex(bytes);
    p.size = static_cast<std::int64_t>(bytes.size());
    BundleVersion::sVersion row;
    row.Hash = engine::Hash128::Parse(p.hash);
    row.CRC = p.crc;
    row.bLoadFromShippedData = shipped;
    row.Size = p.size;
    table.Add(name, row);
    packed.push_back(std::move(p));
  }
  {
    std::list<Entry> entries{
        {"Assets/VersionInfo.txt", "\xEF\xBB\xBF" + BundleVersion::FormatVersionInfo(table)}};
    WriteZip(staging / kVersionBundle, entries);
  }

  // Bundles of the version packed before into this folder that this one no longer has; files the
  // earlier version table does not name are not ours and stay.
  std::vector<std::string> stale;
  std::error_code noPrevious;
  std::string text;
  if (fs::exists(options.out / kVersionBundle, noPrevious) &&
      BundleVersion::ReadVersionBundle((options.out / kVersionBundle).string(), text)) {
    try {
      const BundleVersion::Table earlier = BundleVersion::GetVersionInfo(text);
      for (const auto& [name, row] : earlier.rows()) {
        if (!table.Contains(name) && engine::SafePath::IsInside(name, false)) stale.push_back(name);
      }
    } catch (const std::exception&) {
      // An unreadable earlier table names nothing to remove.
    }
  }

  // Into place, one rename per file, the version bundle last.
  rowsToWrite.emplace_back(kVersionBundle, false);
  for (const auto& [name, shipped] : rowsToWrite) {
    fs::rename(staging / name, options.out / name);
  }
  for (const auto& name : stale) {
    std::error_code ec;
    fs::remove(options.out / name, ec);
  }
  return packed;
}
