#pragma once
// An object template (".prefab"): a JSON description of an object tree that Instantiate turns
// into game objects.
//   {"name": "Cell", "active": true,
//    "position": [0, 0, 0], "rotation": [0, 0, 0], "scale": [1, 1, 1],
//    "components": [{"type": "Image", "properties": {...}}],
//    "children": [ ...nodes of the same shape... ]}
// Every key may be left out. "position", "rotation" (Euler angles in degrees) and "scale" are the
// node's local placement, each three numbers; missing ones are 0, 0, 0 and 1, 1, 1.
// A component type is made by the factory registered under its name, which also applies the
// properties; a type with no factory is kept in the template and left off the instances (a
// warning names it once per instantiation).
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/engine/Assets.h"

namespace engine {

class Component;
class GameObject;

class ObjectTemplate : public Asset {
 public:
  static constexpr AssetKind kKind = AssetKind::Template;
  using Factory = std::function<Component*(GameObject& object, const nlohmann::json& properties)>;

  ObjectTemplate(std::string path, nlohmann::json root);
  // Throws std::invalid_argument for a tree that is not of the shape above.
  static std::shared_ptr<ObjectTemplate> FromJson(const std::string& path, const nlohmann::json& j);
  AssetKind Kind() const override { return kKind; }

  static void RegisterComponent(std::string type, Factory factory);
  static void UnregisterComponent(std::string_view type);

  // The root node of the description.
  const nlohmann::json& root() const { return root_; }
  // Builds the tree under parent (or as a root of the active scene); components wake once the
  // whole tree is built with its properties. A factory's exception is passed on and the partly
  // built tree destroyed.
  GameObject* Instantiate(GameObject* parent = nullptr) const;

 private:
  nlohmann::json root_;
};

}  // namespace engine
