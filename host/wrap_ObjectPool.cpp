// The object pool as scripts see it (Host.ObjectPool).
#include "platform/engine/GameObject.h"
#include "platform/script/LuaBind.h"
#include "resources/ObjectPool.h"

void Wrap_ObjectPool() {
  script::ClassBuilder<ObjectPool>("ObjectPool")
      .Base<engine::Component>()
      .Instance<&ObjectPool::Instance>()
      .Method<&ObjectPool::GetGo>("GetGo")
      .Method<&ObjectPool::RecoveryGo>("RecoveryGo")
      .Method<&ObjectPool::SetCountControl>("SetCountControl")
      .Method<&ObjectPool::ClearPool>("ClearPool")
      .Register();
}
