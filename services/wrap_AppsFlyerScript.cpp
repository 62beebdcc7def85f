// AppsFlyerScript as scripts see it (Host.AppsFlyerScript).
#include "platform/script/LuaBind.h"
#include "services/AppsFlyerScript.h"
#include "services/LuaStringMap.h"

void Wrap_AppsFlyerScript() {
  script::ClassBuilder<AppsFlyerScript>("AppsFlyerScript")
      .Base<engine::Component>()
      .Instance<&AppsFlyerScript::Instance>()
      .Method<&AppsFlyerScript::TrackEvent>("TrackEvent")
      .Method<&AppsFlyerScript::TrackEventPurchasing>("TrackEventPurchasing")
      .Register();
}
