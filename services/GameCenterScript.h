#pragma once
// Sign-in through the active social platform: a successful sign-in reports (user name, user id)
// to LuaMain.Login3rdUserInfo once; a failed one is only logged. Lives as long as its scene;
// Instance is null once the object is destroyed. Main thread.
#include <string>

#include "platform/engine/Component.h"
#include "services/SignInReport.h"

class GameCenterScript : public engine::Component {
 public:
  static GameCenterScript* Instance();

  void SignIn();
  void onLoginSuccess(const std::string& tokenStr, const std::string& emailStr);

  services::SignInReport report;

 protected:
  void Awake() override;
  void Start() override;
  void OnDestroy() override;
};
