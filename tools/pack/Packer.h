#pragma once
// Builds the bundles of a folder of assets from a small JSON description:
//   {
//     "bundles": [
//       {"name": "ui.ab", "assets": ["Assets/UI", "Assets/Icons/a.png"],
//        "dependencies": ["common.ab"], "shipped": true}
//     ],
//     "encipher": ["*.lua.txt", "Assets/RawResources/Config/*.txt"],
//     "shipped": true
//   }
// "assets" lists files or folders (all files below) relative to the assets folder; an asset's
// path in its bundle is that relative path. "encipher" holds patterns (fnmatch, "*" also
// crossing "/") of the text assets stored enciphered; the default takes the scripts and the text
// tables: "*.lua.txt" and "Assets/RawResources/Config/*.txt". "shipped" (per
// bundle, else for the whole set, default true) is the version table's shipped flag.
//
// A sprite atlas source (".spriteatlas") is {"tag": "Battle", "packables": [files or folders of
// sprite descriptions]}; it is written as the atlas asset with its sprites by name, and its
// sprites and its tag + ".spriteatlas" go into the atlas map.
//
// Output: the content bundles, "abnameinfo.ab" ("Assets/ABNameInfo.txt"), "spriteatlasinfo.ab"
// ("Assets/SpriteAtlasInfo.txt"), the manifest bundle "AssetBundles" ("AssetBundleManifest"),
// each with its offset copy in front, and "versioninfo.ab" ("Assets/VersionInfo.txt") without.
#include <filesystem>
#include <string>
#include <vector>

struct PackOptions {
  std::filesystem::path assets;
  std::filesystem::path config;
  std::filesystem::path out;
};

struct PackedBundle {
  std::string name;
  std::uint32_t crc = 0;
  std::string hash;
  std::int64_t size = 0;
};

class Packer {
 public:
  // Throws std::runtime_error with a clear message for any fault of the input or the output.
  // The cipher key must be installed (ResEncoder::SetKey) when any asset is enciphered.
  static std::vector<PackedBundle> Pack(const PackOptions& options);
};
