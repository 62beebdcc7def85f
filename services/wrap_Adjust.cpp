// The Adjust component's additions as scripts see them (Host.Adjust).
#include "platform/script/LuaBind.h"
#include "services/Adjust.h"

void Wrap_Adjust() {
  script::ClassBuilder<Adjust>("Adjust")
      .Base<engine::Component>()
      .Instance<&Adjust::Instance>()
      .Method<&Adjust::TrackEvent>("TrackEvent")
      .Method<&Adjust::TrackEventPurchasing>("TrackEventPurchasing")
      .Register();
}
