// BasicCameraFollow as scripts see it (Host.BasicCameraFollow).
#include "platform/script/LuaBind.h"
#include "presentation/BasicCameraFollow.h"

namespace {

engine::GameObject* TargetOf(BasicCameraFollow& self) { return self.followTarget.get(); }
void SetTargetOf(BasicCameraFollow& self, engine::GameObject* target) { self.followTarget = target; }

}  // namespace

void Wrap_BasicCameraFollow() {
  script::ClassBuilder<BasicCameraFollow>("BasicCameraFollow")
      .Base<engine::Component>()
      .Method<&BasicCameraFollow::Init>("Init")
      .Property<&TargetOf, &SetTargetOf>("followTarget")
      .Field<&BasicCameraFollow::moveSpeed>("moveSpeed")
      .Register();
}
