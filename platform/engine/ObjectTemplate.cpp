#include "platform/engine/ObjectTemplate.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "platform/engine/Debug.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"

namespace engine {
namespace {

std::map<std::string, ObjectTemplate::Factory, std::less<>>& Factories() {
  static std::map<std::string, ObjectTemplate::Factory, std::less<>> factories;
  return factories;
}

void CheckNode(const nlohmann::json& node) {
  if (!node.is_object()) throw std::invalid_argument("a node is not an object");
  if (auto it = node.find("name"); it != node.end() && !it->is_string()) {
    throw std::invalid_argument("\"name\" is not a string");
  }
  if (auto it = node.find("active"); it != node.end() && !it->is_boolean()) {
    throw std::invalid_argument("\"active\" is not a boolean");
  }
  for (const char* key : {"position", "rotation", "scale"}) {
    auto it = node.find(key);
    if (it == node.end()) continue;
    if (!it->is_array() || it->size() != 3 ||
        !std::all_of(it->begin(), it->end(), [](const auto& v) { return v.is_number(); })) {
      throw std::invalid_argument(std::string("\"") + key + "\" is not three numbers");
    }
  }
  if (auto it = node.find("components"); it != node.end()) {
    if (!it->is_array()) throw std::invalid_argument("\"components\" is not an array");
    for (const auto& c : *it) {
      if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) {
        throw std::invalid_argument("a component has no \"type\"");
      }
    }
  }
  if (auto it = node.find("children"); it != node.end()) {
    if (!it->is_array()) throw std::invalid_argument("\"children\" is not an array");
    for (const auto& child : *it) CheckNode(child);
  }
}

Vector3 ToVector3(const nlohmann::json& a) {
  return {a[0].get<float>(), a[1].get<float>(), a[2].get<float>()};
}

// The node's own state: active switch and local placement.
void Apply(const nlohmann::json& node, GameObject& object) {
  Transform& t = object.transform();
  if (auto it = node.find("position"); it != node.end()) t.SetLocalPosition(ToVector3(*it));
  if (auto it = node.find("rotation"); it != node.end()) t.SetLocalEulerAngles(ToVector3(*it));
  if (auto it = node.find("scale"); it != node.end()) t.SetLocalScale(ToVector3(*it));
  object.SetActive(node.value("active", true));
}

void Build(const nlohmann::json& node, GameObject* object, std::set<std::string>& missing) {
  static const nlohmann::json kNoProperties = nlohmann::json::object();
  for (const auto& c : node.value("components", nlohmann::json::array())) {
    const std::string type = c["type"].get<std::string>();
    auto& factories = Factories();
    auto it = factories.find(type);
    if (it == factories.end()) {
      missing.insert(type);
      continue;
    }
    auto props = c.find("properties");
    it->second(*object, props == c.end() ? kNoProperties : *props);
  }
  for (const auto& childNode : node.value("children", nlohmann::json::array())) {
    GameObject* child = GameObject::Create(childNode.value("name", std::string("GameObject")), object);
    Apply(childNode, *child);
    Build(childNode, child, missing);
  }
}

}  // namespace

ObjectTemplate::ObjectTemplate(std::string path, nlohmann::json root)
    : Asset(std::move(path)), root_(std::move(root)) {}

std::shared_ptr<ObjectTemplate> ObjectTemplate::FromJson(const std::string& path,
                                                         const nlohmann::json& j) {
  CheckNode(j);
  return std::make_shared<ObjectTemplate>(path, j);
}

void ObjectTemplate::RegisterComponent(std::string type, Factory factory) {
  Factories()[std::move(type)] = std::move(factory);
}

void ObjectTemplate::UnregisterComponent(std::string_view type) {
  auto& factories = Factories();
  if (auto it = factories.find(type); it != factories.end()) factories.erase(it);
}

GameObject* ObjectTemplate::Instantiate(GameObject* parent) const {
  std::set<std::string> missing;
  GameObject* root = nullptr;
  {
    // Every object of the tree exists, with its properties, before the first Awake.
    Engine::WakeScope wakes;
    root = GameObject::Create(root_.value("name", name()), parent);
    try {
      Apply(root_, *root);
      Build(root_, root, missing);
    } catch (...) {
      // A component that refuses its properties leaves no half-built tree behind.
      Object::Destroy(root);
      throw;
    }
  }
  for (const auto& type : missing) {
    Debug::LogWarning("ObjectTemplate '" + path() + "': no component type \"" + type + "\"");
  }
  return root;
}

}  // namespace engine
