#pragma once
// Asset kinds that bundles and the built-in resources hold. Each asset is addressed by its full
// path ("Assets/UI/Main.prefab"); its name is the file name without the last extension. Besides
// text assets, every kind is a small JSON description of what the engine would hold:
//   texture / sprite (".png", ".jpg", ".jpeg", ".tga"): {"width", "height", "pivot": [x, y],
//       "border": [l, b, r, t]}; loaded as a sprite it covers the whole texture.
//   sprite atlas (".spriteatlas"): {"tag", "sprites": [{"name", "width", "height", "pivot",
//       "border"}]}; sprites are asked for by name.
//   material (".mat"): {"shader", "properties": {...}}.
//   audio clip (".wav", ".ogg", ".mp3"): {"length" seconds, "frequency", "channels"}.
//   object template (".template" or ".prefab", ObjectTemplate.h) and bundle manifest (AssetBundleManifest.h).
// Any other file is a text asset.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/engine/DeviceProfile.h"
#include "platform/engine/Vector4.h"
#include "platform/engine/ui/UIMath.h"

namespace engine {

enum class AssetKind : int {
  Any = 0,  // whatever kind the path names
  Text,
  Texture,
  Sprite,
  SpriteAtlas,
  Material,
  AudioClip,
  Template,
  Manifest,
};

class Asset {
 public:
  virtual ~Asset() = default;
  virtual AssetKind Kind() const = 0;

  const std::string& path() const { return path_; }
  const std::string& name() const { return name_; }

  // An asset unloaded with its bundle is destroyed: it stays in memory for whoever holds it,
  // but counts as no asset.
  bool IsDestroyed() const { return destroyed_; }
  void Destroy() { destroyed_ = true; }

 protected:
  void SetName(std::string name) { name_ = std::move(name); }
  explicit Asset(std::string path);
  Asset(std::string path, std::string name);

 private:
  std::string path_;
  std::string name_;
  bool destroyed_ = false;
};

// True for an asset that exists and was not destroyed.
inline bool IsAlive(const Asset* asset) { return asset != nullptr && !asset->IsDestroyed(); }
inline bool IsAlive(const std::shared_ptr<Asset>& asset) { return IsAlive(asset.get()); }

// The file name of a path without its last extension ("a/gold.coin.png" gives "gold.coin"; a
// name without a dot is kept whole).
std::string AssetNameOfPath(std::string_view path);
// The kind a path holds, by its extension (or the manifest's fixed name).
AssetKind KindOfPath(std::string_view path);

// The kind a C++ asset type stands for: its kKind, or Any for the base class.
template <class T>
constexpr AssetKind KindOf() {
  if constexpr (requires { T::kKind; }) {
    return T::kKind;
  } else {
    return AssetKind::Any;
  }
}

// Makes the asset of the requested kind from a stored file. Yields null when the file does not
// hold that kind or its description does not parse (a warning is logged for the latter).
std::shared_ptr<Asset> CreateAsset(AssetKind requested, const std::string& path, std::string bytes);

class TextAsset : public Asset {
 public:
  static constexpr AssetKind kKind = AssetKind::Text;
  TextAsset(std::string path, std::string bytes);
  // A new text asset that did not come from a file, holding text as UTF-8.
  static std::shared_ptr<TextAsset> FromText(std::string name, std::string text);

  AssetKind Kind() const override { return kKind; }
  // The stored bytes, as they are.
  const std::string& bytes() const { return bytes_; }
  // The text as UTF-8, without a leading UTF-8 byte-order mark.
  std::string_view text() const;

 private:
  std::string bytes_;
};

class Texture : public Asset {
 public:
  static constexpr AssetKind kKind = AssetKind::Texture;
  Texture(std::string path, int width, int height);
  AssetKind Kind() const override { return kKind; }
  int width = 0;
  int height = 0;
};

class Sprite : public Asset {
 public:
  static constexpr AssetKind kKind = AssetKind::Sprite;
  Sprite(std::string path, std::string name);
  AssetKind Kind() const override { return kKind; }
  Rect rect;
  std::array<float, 2> pivot{0.5f, 0.5f};
  std::array<float, 4> border{0, 0, 0, 0};
  std::shared_ptr<Texture> texture;
  std::string atlasTag;  // empty unless the sprite came from an atlas
};

class SpriteAtlas : public Asset {
 public:
  static constexpr AssetKind kKind = AssetKind::SpriteAtlas;
  explicit SpriteAtlas(std::string path);
  AssetKind Kind() const override { return kKind; }

  const std::string& tag() const { return tag_; }
  int spriteCount() const { return static_cast<int>(sprites_.size()); }
  // A new sprite object for the packed sprite of that name, or null.
  std::shared_ptr<Sprite> GetSprite(std::string_view name) const;
  std::vector<std::string> SpriteNames() const;

 private:
  friend std::shared_ptr<Asset> FromAtlasDescription(const std::string&, const nlohmann::json&);
  struct Packed {
    Rect rect;
    std::array<float, 2> pivot{0.5f, 0.5f};
    std::array<float, 4> border{0, 0, 0, 0};
  };
  std::string tag_;
  std::map<std::string, Packed, std::less<>> sprites_;
};

class Material : public Asset {
 public:
  static constexpr AssetKind kKind = AssetKind::Material;
  explicit Material(std::string path);
  AssetKind Kind() const override { return kKind; }
  std::string shader;
  // Shader properties by name: a colour or vector as [x, y, z, w], a float as a number, a texture
  // as {"offset": [x, y], "scale": [x, y]} (besides whatever else it holds). A property that is
  // missing or of another shape reads as zero (a colour as white, a texture scale as 1, 1).
  nlohmann::json properties = nlohmann::json::object();

  Color GetColor(const std::string& name) const;
  void SetColor(const std::string& name, const Color& color);
  float GetFloat(const std::string& name) const;
  void SetFloat(const std::string& name, float value);
  Vector4 GetVector(const std::string& name) const;
  void SetVector(const std::string& name, const Vector4& value);
  Vector2 GetTextureOffset(const std::string& name) const;
  void SetTextureOffset(const std::string& name, const Vector2& offset);
  Vector2 GetTextureScale(const std::string& name) const;
  void SetTextureScale(const std::string& name, const Vector2& scale);
};

class AudioClip : public Asset {
 public:
  static constexpr AssetKind kKind = AssetKind::AudioClip;
  explicit AudioClip(std::string path);
  AssetKind Kind() const override { return kKind; }
  float length = 0;
  int frequency = 0;
  int channels = 0;
};

}  // namespace engine
