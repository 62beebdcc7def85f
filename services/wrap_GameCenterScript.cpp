// GameCenterScript as scripts see it (Host.GameCenterScript).
#include "platform/script/LuaBind.h"
#include "services/GameCenterScript.h"

void Wrap_GameCenterScript() {
  script::ClassBuilder<GameCenterScript>("GameCenterScript")
      .Base<engine::Component>()
      .Instance<&GameCenterScript::Instance>()
      .Method<&GameCenterScript::SignIn>("SignIn")
      .Method<&GameCenterScript::onLoginSuccess>("onLoginSuccess")
      .Register();
}
