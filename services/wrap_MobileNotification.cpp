// MobileNotification as scripts see it (Host.MobileNotification).
#include "platform/script/LuaBind.h"
#include "services/MobileNotification.h"

void Wrap_MobileNotification() {
  script::ClassBuilder<MobileNotification>("MobileNotification")
      .Base<engine::Component>()
      .Instance<&MobileNotification::Instance>()
      .Method<&MobileNotification::SendNotification>("SendNotification")
      .Method<&MobileNotification::CancelAllNotification>("CancelAllNotification")
      .Register();
}
