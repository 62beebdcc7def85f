// ColliderEvent2D as scripts see it (Host.ColliderEvent2D), with the 2D colliders and contact
// records its actions receive (Host.Engine.Collider2D, Host.Engine.Collision2D).
#include "platform/script/LuaBind.h"
#include "presentation/ColliderEvent2D.h"

namespace {

engine::Collider2D* ColliderOf(engine::Collision2D& self) { return self.collider.get(); }
engine::Collider2D* OtherOf(engine::Collision2D& self) { return self.otherCollider.get(); }

}  // namespace

void Wrap_ColliderEvent2D() {
  script::ClassBuilder<engine::Collider2D>("Engine.Collider2D")
      .Base<engine::Component>()
      .Field<&engine::Collider2D::isTrigger>("isTrigger")
      .Register();
  script::ClassBuilder<engine::PolygonCollider2D>("Engine.PolygonCollider2D").Base<engine::Collider2D>().Register();
  script::ClassBuilder<engine::Collision2D>("Engine.Collision2D")
      .Property<&ColliderOf>("collider")
      .Property<&OtherOf>("otherCollider")
      .Register();
  script::ClassBuilder<ColliderEvent2D>("ColliderEvent2D")
      .Base<engine::Component>()
      .Field<&ColliderEvent2D::onTriggerEnter>("onTriggerEnter")
      .Field<&ColliderEvent2D::onTriggerExit>("onTriggerExit")
      .Field<&ColliderEvent2D::onTriggerStay>("onTriggerStay")
      .Field<&ColliderEvent2D::onCollisionEnter>("onCollisionEnter")
      .Field<&ColliderEvent2D::onCollisionExit>("onCollisionExit")
      .Field<&ColliderEvent2D::onCollisionStay>("onCollisionStay")
      .Register();
}
