#include "platform/engine/Assets.h"

#include "platform/engine/AssetBundleManifest.h"
#include "platform/engine/Debug.h"
#include "platform/engine/ObjectTemplate.h"

namespace engine {
namespace {

std::string_view LastSegment(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

template <size_t N>
std::array<float, N> FloatArray(const nlohmann::json& j, const char* key, std::array<float, N> def) {
  auto it = j.find(key);
  if (it == j.end()) return def;
  if (!it->is_array() || it->size() != N) throw std::invalid_argument(std::string(key));
  std::array<float, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = it->at(i).get<float>();
  return out;
}

void ReadSpriteShape(const nlohmann::json& j, Rect& rect, std::array<float, 2>& pivot,
                     std::array<float, 4>& border) {
  rect = Rect{0, 0, j.value("width", 0.0f), j.value("height", 0.0f)};
  pivot = FloatArray<2>(j, "pivot", {0.5f, 0.5f});
  border = FloatArray<4>(j, "border", {0, 0, 0, 0});
}

}  // namespace

std::shared_ptr<Asset> FromAtlasDescription(const std::string& path, const nlohmann::json& j) {
  auto atlas = std::make_shared<SpriteAtlas>(path);
  atlas->tag_ = j.value("tag", AssetNameOfPath(path));
  for (const auto& entry : j.value("sprites", nlohmann::json::array())) {
    SpriteAtlas::Packed packed;
    ReadSpriteShape(entry, packed.rect, packed.pivot, packed.border);
    atlas->sprites_[entry.at("name").get<std::string>()] = packed;
  }
  return atlas;
}

namespace {

std::shared_ptr<Asset> FromDescription(AssetKind kind, const std::string& path,
                                       const std::string& bytes) {
  const nlohmann::json j = nlohmann::json::parse(bytes);
  if (!j.is_object()) throw std::invalid_argument("not an object");
  switch (kind) {
    case AssetKind::Texture:
      return std::make_shared<Texture>(path, j.value("width", 0), j.value("height", 0));
    case AssetKind::Sprite: {
      auto sprite = std::make_shared<Sprite>(path, AssetNameOfPath(path));
      ReadSpriteShape(j, sprite->rect, sprite->pivot, sprite->border);
      sprite->texture = std::make_shared<Texture>(path, j.value("width", 0), j.value("height", 0));
      return sprite;
    }
    case AssetKind::SpriteAtlas:
      return FromAtlasDescription(path, j);
    case AssetKind::Material: {
      auto material = std::make_shared<Material>(path);
      material->shader = j.value("shader", std::string());
      material->properties = j.value("properties", nlohmann::json::object());
      return material;
    }
    case AssetKind::AudioClip: {
      auto clip = std::make_shared<AudioClip>(path);
      clip->length = j.value("length", 0.0f);
      clip->frequency = j.value("frequency", 0);
      clip->channels = j.value("channels", 0);
      return clip;
    }
    case AssetKind::Template:
      return ObjectTemplate::FromJson(path, j);
    case AssetKind::Manifest:
      return AssetBundleManifest::FromJson(path, j);
    default:
      return nullptr;
  }
}

}  // namespace

Asset::Asset(std::string path) : path_(std::move(path)), name_(AssetNameOfPath(path_)) {}
Asset::Asset(std::string path, std::string name) : path_(std::move(path)), name_(std::move(name)) {}

std::string AssetNameOfPath(std::string_view path) {
  const std::string_view last = LastSegment(path);
  const size_t dot = last.find_last_of('.');
  return std::string(dot == std::string_view::npos ? last : last.substr(0, dot));
}

AssetKind KindOfPath(std::string_view path) {
  const std::string_view last = LastSegment(path);
  if (last == AssetBundleManifest::kAssetName) return AssetKind::Manifest;
  const std::string lower = Lower(last);
  for (const char* ext : {".png", ".jpg", ".jpeg", ".tga"}) {
    if (EndsWith(lower, ext)) return AssetKind::Texture;
  }
  if (EndsWith(lower, ".spriteatlas")) return AssetKind::SpriteAtlas;
  if (EndsWith(lower, ".mat")) return AssetKind::Material;
  for (const char* ext : {".wav", ".ogg", ".mp3"}) {
    if (EndsWith(lower, ext)) return AssetKind::AudioClip;
  }
  for (const char* ext : {".template", ".prefab"}) {
    if (EndsWith(lower, ext)) return AssetKind::Template;
  }
  return AssetKind::Text;
}

std::shared_ptr<Asset> CreateAsset(AssetKind requested, const std::string& path,
                                   std::string bytes) {
  const AssetKind stored = KindOfPath(path);
  const AssetKind kind = requested == AssetKind::Any ? stored : requested;
  // A picture file serves both as a texture and as a sprite covering it.
  const AssetKind needs = kind == AssetKind::Sprite ? AssetKind::Texture : kind;
  if (needs != stored) return nullptr;
  if (kind == AssetKind::Text) return std::make_shared<TextAsset>(path, std::move(bytes));
  try {
    return FromDescription(kind, path, bytes);
  } catch (const std::exception& e) {
    Debug::LogWarning("Asset '" + path + "' has a bad description: " + e.what());
    return nullptr;
  }
}

TextAsset::TextAsset(std::string path, std::string bytes)
    : Asset(std::move(path)), bytes_(std::move(bytes)) {}

std::shared_ptr<TextAsset> TextAsset::FromText(std::string name, std::string text) {
  auto asset = std::make_shared<TextAsset>(std::string(), std::move(text));
  asset->SetName(std::move(name));
  return asset;
}

std::string_view TextAsset::text() const {
  std::string_view v = bytes_;
  if (v.size() >= 3 && v.substr(0, 3) == "\xEF\xBB\xBF") v.remove_prefix(3);
  return v;
}

Texture::Texture(std::string path, int w, int h) : Asset(std::move(path)), width(w), height(h) {}

Sprite::Sprite(std::string path, std::string name) : Asset(std::move(path), std::move(name)) {}

SpriteAtlas::SpriteAtlas(std::string path) : Asset(std::move(path)) {}

std::shared_ptr<Sprite> SpriteAtlas::GetSprite(std::string_view name) const {
  auto it = sprites_.find(name);
  if (it == sprites_.end()) return nullptr;
  auto sprite = std::make_shared<Sprite>(path(), std::string(name));
  sprite->rect = it->second.rect;
  sprite->pivot = it->second.pivot;
  sprite->border = it->second.border;
  sprite->atlasTag = tag_;
  return sprite;
}

std::vector<std::string> SpriteAtlas::SpriteNames() const {
  std::vector<std::string> names;
  for (const auto& [name, packed] : sprites_) names.push_back(name);
  return names;
}

Material::Material(std::string path) : Asset(std::move(path)) {}

namespace {

// The numbers of a property held as an array, padded with fallback.
template <size_t N>
std::array<float, N> Numbers(const nlohmann::json& value, float fallback) {
  std::array<float, N> out;
  out.fill(fallback);
  if (!value.is_array()) return out;
  for (size_t i = 0; i < N && i < value.size(); ++i)
    if (value[i].is_number()) out[i] = value[i].get<float>();
  return out;
}

const nlohmann::json& Property(const nlohmann::json& properties, const std::string& name) {
  static const nlohmann::json kNone;
  auto it = properties.find(name);
  return it == properties.end() ? kNone : *it;
}

nlohmann::json& TextureOf(nlohmann::json& properties, const std::string& name) {
  nlohmann::json& texture = properties[name];
  if (!texture.is_object()) texture = nlohmann::json::object();
  return texture;
}

const nlohmann::json& TextureField(const nlohmann::json& properties, const std::string& name, const char* field) {
  static const nlohmann::json kNone;
  const nlohmann::json& texture = Property(properties, name);
  if (!texture.is_object()) return kNone;
  auto it = texture.find(field);
  return it == texture.end() ? kNone : *it;
}

}  // namespace

Color Material::GetColor(const std::string& name) const {
  auto v = Numbers<4>(Property(properties, name), 1);
  return {v[0], v[1], v[2], v[3]};
}

void Material::SetColor(const std::string& name, const Color& c) { properties[name] = {c.r, c.g, c.b, c.a}; }

float Material::GetFloat(const std::string& name) const {
  const auto& v = Property(properties, name);
  return v.is_number() ? v.get<float>() : 0.0f;
}

void Material::SetFloat(const std::string& name, float value) { properties[name] = value; }

Vector4 Material::GetVector(const std::string& name) const {
  auto v = Numbers<4>(Property(properties, name), 0);
  return {v[0], v[1], v[2], v[3]};
}

void Material::SetVector(const std::string& name, const Vector4& v) { properties[name] = {v.x, v.y, v.z, v.w}; }

Vector2 Material::GetTextureOffset(const std::string& name) const {
  auto v = Numbers<2>(TextureField(properties, name, "offset"), 0);
  return {v[0], v[1]};
}

void Material::SetTextureOffset(const std::string& name, const Vector2& offset) {
  TextureOf(properties, name)["offset"] = {offset.x, offset.y};
}

Vector2 Material::GetTextureScale(const std::string& name) const {
  auto v = Numbers<2>(TextureField(properties, name, "scale"), 1);
  return {v[0], v[1]};
}

void Material::SetTextureScale(const std::string& name, const Vector2& scale) {
  TextureOf(properties, name)["scale"] = {scale.x, scale.y};
}

AudioClip::AudioClip(std::string path) : Asset(std::move(path)) {}

}  // namespace engine
