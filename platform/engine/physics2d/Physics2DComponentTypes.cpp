/*
 * Registers one factory for each 2D physics component name, which builds the component from a
 * template's JSON properties. A factory adds the component to the object first and then overwrites
 * its fields, so the defaults come from the component classes. The collider factories share one
 * helper for their common properties, and malformed paths or body types throw
 * std::invalid_argument.
 */
#include "platform/engine/physics2d/Physics2DComponentTypes.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/engine/GameObject.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/engine/physics2d/Collider2D.h"
#include "platform/engine/physics2d/Rigidbody2D.h"
#include "platform/engine/ui/UIComponentTypes.h"

namespace engine {
namespace {

using json = nlohmann::json;
using Types = UIComponentTypes;

// Passes each field's current value as the fallback, so no default is repeated here.
template <class C>
C* AddCollider(GameObject& o, const json& p) {
  auto* c = o.AddComponent<C>();
  c->offset = Types::ReadVector2(p, "offset", c->offset);
  c->isTrigger = Types::Read<bool>(p, "isTrigger", c->isTrigger);
  return c;
}

// Checks the form of a path, not its length: one with fewer than three points is accepted here and
// skipped when the world shape is built.
std::vector<Vector2> PathOf(const json& path) {
  if (!path.is_array()) throw std::invalid_argument("property \"paths\" is not a list of paths");
  std::vector<Vector2> points;
  for (const json& point : path) {
    // The array and size tests come first because the indexing after them relies on both. [1, 2]
    // passes, while [1, 2, 3] and [1, "2"] throw.
    if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number())
      throw std::invalid_argument("property \"paths\" has a point that is not [x, y]");
    points.push_back({point[0].get<float>(), point[1].get<float>()});
  }
  return points;
}

}  // namespace

void Physics2DComponentTypes::Register() {
  ObjectTemplate::RegisterComponent("BoxCollider2D", [](GameObject& o, const json& p) -> Component* {
    auto* c = AddCollider<BoxCollider2D>(o, p);
    c->size = Types::ReadVector2(p, "size", c->size);
    return c;
  });
  ObjectTemplate::RegisterComponent("CircleCollider2D", [](GameObject& o, const json& p) -> Component* {
    auto* c = AddCollider<CircleCollider2D>(o, p);
    c->radius = Types::Read<float>(p, "radius", c->radius);
    return c;
  });
  ObjectTemplate::RegisterComponent("PolygonCollider2D", [](GameObject& o, const json& p) -> Component* {
    auto* c = AddCollider<PolygonCollider2D>(o, p);
    // Without this property the collider keeps the paths it was created with.
    if (p.contains("paths")) {
      const json& paths = p.at("paths");
      if (!paths.is_array()) throw std::invalid_argument("property \"paths\" is not a list of paths");
      // The position in the list becomes the path index.
      for (size_t i = 0; i < paths.size(); ++i) c->SetPath(static_cast<int>(i), PathOf(paths[i]));
    }
    return c;
  });
  ObjectTemplate::RegisterComponent("Rigidbody2D", [](GameObject& o, const json& p) -> Component* {
    auto* body = o.AddComponent<Rigidbody2D>();
    const int type = Types::Read<int>(p, "bodyType", static_cast<int>(body->bodyType));
    // Checked before the cast so that bodyType can only hold a declared enumerator: 2 becomes
    // Static, 3 throws.
    if (type < 0 || type > 2) throw std::invalid_argument("property \"bodyType\" is not 0, 1 or 2");
    body->bodyType = static_cast<RigidbodyType2D>(type);
    body->simulated = Types::Read<bool>(p, "simulated", body->simulated);
    return body;
  });
}

}  // namespace engine
