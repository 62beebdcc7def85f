// The 2D physics as scripts see it: the colliders (Host.Engine.Collider2D, BoxCollider2D,
// CircleCollider2D, PolygonCollider2D), bodies (Host.Engine.Rigidbody2D with its bodyType
// enumeration RigidbodyType2D), contact records (Host.Engine.Collision2D), query filters
// (Host.Engine.ContactFilter2D(), and ContactFilter2D.NoFilter()) and cast hits
// (Host.Engine.RaycastHit2D). Points and vectors cross as {x=, y=} tables.
#include "platform/engine/GameObject.h"
#include "platform/engine/physics2d/Physics2D.h"
#include "platform/script/LuaBind.h"
#include "platform/script/LuaEngineValues.h"

namespace {

using namespace engine;

Collider2D* ColliderOf(Collision2D& self) { return self.collider.get(); }
Collider2D* OtherOf(Collision2D& self) { return self.otherCollider.get(); }
Rigidbody2D* BodyOf(Collision2D& self) { return self.rigidbody.get(); }
Rigidbody2D* OtherBodyOf(Collision2D& self) { return self.otherRigidbody.get(); }
GameObject* ObjectOf(Collision2D& self) { return self.collider ? &self.collider->gameObject() : nullptr; }
Rigidbody2D* AttachedOf(Collider2D& self) { return self.attachedRigidbody(); }
Collider2D* HitCollider(RaycastHit2D& self) { return self.collider.get(); }
Rigidbody2D* HitBody(RaycastHit2D& self) { return self.rigidbody(); }
int BodyType(Rigidbody2D& self) { return static_cast<int>(self.bodyType); }
void SetBodyType(Rigidbody2D& self, int type) {
  if (type < 0 || type > 2) throw std::invalid_argument("bodyType must be 0, 1 or 2");
  self.bodyType = static_cast<RigidbodyType2D>(type);
}
std::vector<Vector2> PathOf(PolygonCollider2D& self, int index) { return self.GetPath(index); }
std::shared_ptr<ContactFilter2D> NoFilter() { return std::make_shared<ContactFilter2D>(ContactFilter2D::NoFilter()); }

}  // namespace

void Wrap_Physics2D() {
  script::ClassBuilder<Rigidbody2D>("Engine.Rigidbody2D")
      .Base<Component>()
      .Property<&BodyType, &SetBodyType>("bodyType")
      .Field<&Rigidbody2D::simulated>("simulated")
      .Enum("RigidbodyType2D", {{"Dynamic", 0}, {"Kinematic", 1}, {"Static", 2}})
      .Register();
  script::ClassBuilder<Collider2D>("Engine.Collider2D")
      .Base<Component>()
      .Field<&Collider2D::isTrigger>("isTrigger")
      .Field<&Collider2D::offset>("offset")
      .Property<&AttachedOf>("attachedRigidbody")
      .Register();
  script::ClassBuilder<BoxCollider2D>("Engine.BoxCollider2D")
      .Base<Collider2D>()
      .Field<&BoxCollider2D::size>("size")
      .Register();
  script::ClassBuilder<CircleCollider2D>("Engine.CircleCollider2D")
      .Base<Collider2D>()
      .Field<&CircleCollider2D::radius>("radius")
      .Register();
  script::ClassBuilder<PolygonCollider2D>("Engine.PolygonCollider2D")
      .Base<Collider2D>()
      .Property<&PolygonCollider2D::pathCount>("pathCount")
      .Method<&PathOf>("GetPath")
      .Method<&PolygonCollider2D::SetPath>("SetPath")
      .Register();
  script::ClassBuilder<Collision2D>("Engine.Collision2D")
      .Property<&ColliderOf>("collider")
      .Property<&OtherOf>("otherCollider")
      .Property<&BodyOf>("rigidbody")
      .Property<&OtherBodyOf>("otherRigidbody")
      .Property<&ObjectOf>("gameObject")
      .Field<&Collision2D::relativeVelocity, true>("relativeVelocity")
      .Register();
  script::ClassBuilder<ContactFilter2D>("Engine.ContactFilter2D")
      .DefaultConstructor()
      .Static<&NoFilter>("NoFilter")
      .Field<&ContactFilter2D::useTriggers>("useTriggers")
      .Field<&ContactFilter2D::useLayerMask>("useLayerMask")
      .Field<&ContactFilter2D::layerMask>("layerMask")
      .Field<&ContactFilter2D::useDepth>("useDepth")
      .Field<&ContactFilter2D::useOutsideDepth>("useOutsideDepth")
      .Field<&ContactFilter2D::minDepth>("minDepth")
      .Field<&ContactFilter2D::maxDepth>("maxDepth")
      .Field<&ContactFilter2D::useNormalAngle>("useNormalAngle")
      .Field<&ContactFilter2D::useOutsideNormalAngle>("useOutsideNormalAngle")
      .Field<&ContactFilter2D::minNormalAngle>("minNormalAngle")
      .Field<&ContactFilter2D::maxNormalAngle>("maxNormalAngle")
      .Method<&ContactFilter2D::SetLayerMask>("SetLayerMask")
      .Method<&ContactFilter2D::SetDepth>("SetDepth")
      .Method<&ContactFilter2D::SetNormalAngle>("SetNormalAngle")
      .Register();
  script::ClassBuilder<RaycastHit2D>("Engine.RaycastHit2D")
      .Property<&HitCollider>("collider")
      .Property<&HitBody>("rigidbody")
      .Field<&RaycastHit2D::point, true>("point")
      .Field<&RaycastHit2D::normal, true>("normal")
      .Field<&RaycastHit2D::centroid, true>("centroid")
      .Field<&RaycastHit2D::distance, true>("distance")
      .Field<&RaycastHit2D::fraction, true>("fraction")
      .Register();
}
