// GoogleScript as scripts see it (Host.GoogleScript).
#include "platform/script/LuaBind.h"
#include "services/GoogleScript.h"

void Wrap_GoogleScript() {
  script::ClassBuilder<GoogleScript>("GoogleScript")
      .Base<engine::Component>()
      .Instance<&GoogleScript::Instance>()
      .Method<&GoogleScript::SignIn>("SignIn")
      .Method<&GoogleScript::SignOut>("SignOut")
      .Method<&GoogleScript::IsSignIn>("IsSignIn")
      .Method<&GoogleScript::onLoginSuccess>("onLoginSuccess")
      .Register();
}
