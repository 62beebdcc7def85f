/*
 * SignIn authenticates the active platform's local user and passes the result through
 * onLoginSuccess to `report`, while Awake publishes the object for Instance before Start has run.
 */
#include "services/GameCenterScript.h"

#include <memory>

#include "platform/engine/Debug.h"
#include "platform/engine/ObjectRef.h"
#include "platform/sdk/SocialPlatform.h"

namespace {

engine::ObjectRef<GameCenterScript> g_instance;

}  // namespace

GameCenterScript* GameCenterScript::Instance() { return g_instance.get(); }

void GameCenterScript::Awake() { g_instance = this; }
void GameCenterScript::Start() { engine::Debug::Log("GameCenter Start"); }
void GameCenterScript::OnDestroy() {
  // A newer object may already have taken the reference in its Awake; destroying the older one
  // must not clear it.
  if (g_instance.get() == this) g_instance.reset();
}

void GameCenterScript::SignIn() {
  engine::Debug::Log("GameCenterScript SignIn");
  auto done = std::make_shared<bool>(false);
  engine::ObjectRef<GameCenterScript> self(this);
  sdk::SocialPlatform::Active().localUser().Authenticate([self, done](bool success, const std::string&) {
    if (*done || !self) return;
    *done = true;
    if (!success) {
      engine::Debug::Log("Authentication failed");
      return;
    }
    engine::Debug::Log("Authentication successful");
    auto& user = sdk::SocialPlatform::Active().localUser();
    // The user name travels as `tokenStr` and the user id as `emailStr`, whatever the parameter
    // names say.
    self->onLoginSuccess(user.userName(), user.id());
  });
}

void GameCenterScript::onLoginSuccess(const std::string& tokenStr, const std::string& emailStr) {
  report.Report("GameCenterScript", tokenStr, emailStr);
}
