#include "platform/engine/AssetBundle.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/engine/Debug.h"

namespace engine {
namespace {

std::mutex g_loadedMutex;
std::vector<std::shared_ptr<AssetBundle>> g_loaded;

std::uint32_t Crc32(std::string_view data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const auto* p = reinterpret_cast<const Bytef*>(data.data());
  size_t left = data.size();
  while (left > 0) {
    const uInt chunk = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
    crc = crc32(crc, p, chunk);
    p += chunk;
    left -= chunk;
  }
  return static_cast<std::uint32_t>(crc);
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

AssetBundle::AssetBundle(std::string name, std::string data)
    : name_(std::move(name)), data_(std::move(data)) {}

AssetBundle::~AssetBundle() { Close(false); }

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path, std::uint32_t crc,
                                                       std::uint64_t offset) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  const std::uint64_t size = std::filesystem::file_size(path, ec);
  if (ec || size < offset) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::string data(size - offset, '\0');
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in.read(data.data(), static_cast<std::streamsize>(data.size()))) return nullptr;

  if (crc != 0) {
    const std::uint32_t actual = Crc32(data);
    if (actual != crc) {
      Debug::Write(LogType::Error,
                   "CRC Mismatch: bundle '" + path + "' expected CRC " + std::to_string(crc) +
                       ", the file gives " + std::to_string(actual) + "; the bundle is not loaded",
                   {}, LogFlag_BundleCheck);
      return nullptr;
    }
  }

  std::shared_ptr<AssetBundle> bundle(new AssetBundle(FileNameOf(path), std::move(data)));
  if (!bundle->OpenArchive(path)) return nullptr;
  std::lock_guard lock(g_loadedMutex);
  g_loaded.push_back(bundle);
  return bundle;
}

bool AssetBundle::OpenArchive(const std::string& path) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data_.data(), data_.size(), 0, &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return false;
  }
  zip_ = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (zip_ == nullptr) {
    Debug::LogWarning("Bundle '" + path + "' is no archive at its offset: " +
                      zip_error_strerror(&error));
    zip_source_free(source);
    zip_error_fini(&error);
    return false;
  }
  zip_error_fini(&error);
  const zip_int64_t count = zip_get_num_entries(zip_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* entry = zip_get_name(zip_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (entry != nullptr) index_.emplace(entry, static_cast<std::uint64_t>(i));
  }
  return true;
}

std::vector<std::shared_ptr<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() {
  std::lock_guard lock(g_loadedMutex);
  return g_loaded;
}

void AssetBundle::UnloadAllAssetBundles(bool unloadAllObjects) {
  std::vector<std::shared_ptr<AssetBundle>> bundles;
  {
    std::lock_guard lock(g_loadedMutex);
    bundles.swap(g_loaded);
  }
  for (auto& bundle : bundles) bundle->Close(unloadAllObjects);
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  Close(unloadAllLoadedObjects);
  std::lock_guard lock(g_loadedMutex);
  std::erase_if(g_loaded, [this](const std::shared_ptr<AssetBundle>& b) { return b.get() == this; });
}

void AssetBundle::Close(bool unloadAllLoadedObjects) {
  if (unloadAllLoadedObjects) {
    for (auto& weak : loaded_) {
      if (auto asset = weak.lock()) asset->Destroy();
    }
  }
  loaded_.clear();
  if (zip_ != nullptr) {
    zip_discard(zip_);
    zip_ = nullptr;
  }
  index_.clear();
  data_.clear();
  data_.shrink_to_fit();
}

bool AssetBundle::Contains(std::string_view assetPath) const {
  return index_.find(std::string(assetPath)) != index_.end();
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  std::vector<std::string> names;
  names.reserve(index_.size());
  for (const auto& [name, i] : index_) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

bool AssetBundle::ReadEntry(std::string_view assetPath, std::string& out,
                            std::uint64_t maxBytes) const {
  if (zip_ == nullptr) return false;
  auto it = index_.find(std::string(assetPath));
  if (it == index_.end()) return false;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_, it->second, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return false;
  const std::uint64_t limit = maxBytes != 0 ? maxBytes : maxEntryBytes;
  if (st.size > limit) {
    Debug::LogWarning("Bundle '" + name_ + "': entry '" + std::string(assetPath) + "' claims " +
                      std::to_string(st.size) + " bytes, more than the limit of " +
                      std::to_string(limit) + "; not read");
    return false;
  }
  zip_file_t* file = zip_fopen_index(zip_, it->second, 0);
  if (file == nullptr) return false;
  // In steps, so that memory follows the bytes that really come out of the archive.
  constexpr zip_uint64_t kStep = 1 << 20;
  out.clear();
  bool ok = true;
  while (out.size() < st.size) {
    const size_t done = out.size();
    const zip_uint64_t want = std::min<zip_uint64_t>(kStep, st.size - done);
    out.resize(done + static_cast<size_t>(want));
    const zip_int64_t n = zip_fread(file, out.data() + done, want);
    if (n <= 0) {
      ok = false;
      break;
    }
    out.resize(done + static_cast<size_t>(n));
  }
  zip_fclose(file);
  if (!ok) out.clear();
  return ok;
}

std::shared_ptr<Asset> AssetBundle::LoadAsset(std::string_view assetPath, AssetKind kind) {
  std::string bytes;
  if (!ReadEntry(assetPath, bytes)) return nullptr;
  auto asset = CreateAsset(kind, std::string(assetPath), std::move(bytes));
  if (asset) {
    if (loaded_.size() >= pruneAt_) {
      std::erase_if(loaded_, [](const std::weak_ptr<Asset>& w) { return w.expired(); });
      pruneAt_ = std::max<size_t>(64, 2 * loaded_.size());
    }
    loaded_.push_back(asset);
  }
  return asset;
}

}  // namespace engine
