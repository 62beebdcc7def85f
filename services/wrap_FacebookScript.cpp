// FacebookScript as scripts see it (Host.FacebookScript).
#include "platform/script/LuaBind.h"
#include "services/FacebookScript.h"
#include "services/LuaStringMap.h"

void Wrap_FacebookScript() {
  script::ClassBuilder<FacebookScript>("FacebookScript")
      .Base<engine::Component>()
      .Instance<&FacebookScript::Instance>()
      .Method<&FacebookScript::LogEvent>("LogEvent")
      .Register();
}
