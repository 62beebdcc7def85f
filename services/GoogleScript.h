#pragma once
// Sign-in to the games service: at start the adapter configures the service (saved games, a
// server authorisation code, the e-mail address and the id token), switches its debug log on
// and activates it as the social platform. Each SignIn's completion reports once to
// LuaMain.Login3rdUserInfo: (id token, e-mail address) after a success, ("", "") after a
// failure. Main thread.
#include <string>

#include "platform/engine/Component.h"
#include "services/SignInReport.h"

class GoogleScript : public engine::Component {
 public:
  static GoogleScript* Instance();

  void SignIn();
  void SignOut();
  bool IsSignIn() const;
  void onLoginSuccess(const std::string& tokenStr, const std::string& emailStr);

  services::SignInReport report;

 protected:
  void Start() override;
};
