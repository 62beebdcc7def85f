// ColliderEvent2D as scripts see it (Host.ColliderEvent2D).
#include "platform/script/LuaBind.h"
#include "presentation/ColliderEvent2D.h"

void Wrap_ColliderEvent2D() {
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
