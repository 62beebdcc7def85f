#pragma once
// A resource bundle: a zip archive whose entries are assets by their full path. A bundle file
// may carry bytes in front of the archive; it is opened at a byte offset and, when an expected
// CRC-32 is given (0 means no check), the archive bytes from that offset must match it. A failed
// check is logged as an error containing "CRC Mismatch", marked as the bundle check's own entry.
//
// Open bundles stay loaded until Unload or UnloadAllAssetBundles; unloading with its objects
// destroys every asset loaded from the bundle. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/engine/Assets.h"

typedef struct zip zip_t;

namespace engine {

class AssetBundle {
 public:
  // Null when the file is missing or unreadable, shorter than the offset, fails the CRC check or
  // is no archive at that offset.
  static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path, std::uint32_t crc = 0,
                                                   std::uint64_t offset = 0);
  // Every bundle loaded and not yet unloaded, in load order.
  static std::vector<std::shared_ptr<AssetBundle>> GetAllLoadedAssetBundles();
  static void UnloadAllAssetBundles(bool unloadAllObjects);

  ~AssetBundle();
  AssetBundle(const AssetBundle&) = delete;
  AssetBundle& operator=(const AssetBundle&) = delete;

  // The file name of the bundle ("ui.ab").
  const std::string& name() const { return name_; }
  bool isUnloaded() const { return zip_ == nullptr; }

  bool Contains(std::string_view assetPath) const;
  std::vector<std::string> GetAllAssetNames() const;

  // The asset at that path as the requested kind, or null (also after Unload).
  std::shared_ptr<Asset> LoadAsset(std::string_view assetPath, AssetKind kind = AssetKind::Any);
  template <class T>
  std::shared_ptr<T> LoadAsset(std::string_view assetPath) {
    return std::dynamic_pointer_cast<T>(LoadAsset(assetPath, KindOf<T>()));
  }
  // The stored bytes of an entry, or false. An entry that claims more than maxBytes (0: the
  // process-wide limit below) is refused before anything is read, with a warning; the bytes are
  // read in bounded steps, so a claim the data does not bear out costs nothing.
  bool ReadEntry(std::string_view assetPath, std::string& out, std::uint64_t maxBytes = 0) const;

  // Largest entry that ReadEntry and LoadAsset take (a setting of the boot configuration).
  static inline std::uint64_t maxEntryBytes = 256ull << 20;

  void Unload(bool unloadAllLoadedObjects);

 private:
  AssetBundle(std::string name, std::string data);
  bool OpenArchive(const std::string& path);
  void Close(bool unloadAllLoadedObjects);

  std::string name_;
  std::string data_;  // the archive bytes, from the offset on
  zip_t* zip_ = nullptr;
  std::unordered_map<std::string, std::uint64_t> index_;
  std::vector<std::weak_ptr<Asset>> loaded_;
  size_t pruneAt_ = 64;
};

}  // namespace engine
