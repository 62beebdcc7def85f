/*
 * Start has to run first: it configures and activates the games service, and SignIn and IsSignIn
 * then reach it through the active social platform. SignIn's callback fetches the token and
 * address from the service itself and hands them to onLoginSuccess, the single way into `report`.
 * SignOut goes to the service directly.
 */
#include "services/GoogleScript.h"

#include <memory>

#include "platform/engine/Debug.h"
#include "platform/engine/ObjectRef.h"
#include "platform/sdk/SocialPlatform.h"

namespace {

engine::ObjectRef<GoogleScript> g_instance;

}  // namespace

GoogleScript* GoogleScript::Instance() { return g_instance.get(); }

void GoogleScript::Start() {
  g_instance = this;
  engine::Object::DontDestroyOnLoad(&gameObject());
  engine::Debug::Log("GoogleScript Start");
  sdk::GamesClientConfiguration config;
  config.enableSavedGames = true;
  config.requestServerAuthCode = true;
  config.forceRefresh = false;
  config.requestEmail = true;
  config.requestIdToken = true;
  sdk::GamesService::InitializeInstance(config);
  sdk::GamesService::SetDebugLogEnabled(true);
  sdk::GamesService::Activate();
}

void GoogleScript::SignIn() {
  engine::Debug::Log("GoogleScript SignIn");
  // One report per sign-in, however often the service calls back.
  auto done = std::make_shared<bool>(false);
  // The callback can outlive this call and the object, hence the checked reference and the shared
  // flag, which is new for each SignIn.
  engine::ObjectRef<GoogleScript> self(this);
  sdk::SocialPlatform::Active().localUser().Authenticate([self, done](bool success, const std::string& error) {
    if (*done || !self) return;
    *done = true;
    if (success) {
      engine::Debug::Log("SignIn Success");
      auto& service = sdk::GamesService::Instance();
      std::string email = service.GetUserEmail();
      self->onLoginSuccess(service.GetIdToken(), email);
    } else {
      engine::Debug::Log("SignIn Fail" + error);
      // A failure takes the same path with empty texts, so the scripts get an answer in both
      // cases.
      self->onLoginSuccess("", "");
    }
  });
}

void GoogleScript::SignOut() { sdk::GamesService::Instance().SignOut(); }

bool GoogleScript::IsSignIn() const { return sdk::SocialPlatform::Active().localUser().authenticated(); }

void GoogleScript::onLoginSuccess(const std::string& tokenStr, const std::string& emailStr) {
  report.Report("GoogleScript", tokenStr, emailStr);
}
