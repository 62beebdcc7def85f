// FirebaseObjectScript as scripts see it (Host.FirebaseObjectScript).
#include "platform/script/LuaBind.h"
#include "services/FirebaseObjectScript.h"

void Wrap_FirebaseObjectScript() {
  script::ClassBuilder<FirebaseObjectScript>("FirebaseObjectScript")
      .Base<engine::Component>()
      .Instance<&FirebaseObjectScript::Instance>()
      .Method<&FirebaseObjectScript::TrackEvent>("TrackEvent")
      .Register();
}
