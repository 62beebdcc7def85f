#pragma once
// Stand-ins of the sign-in services: the engine's active social platform (the device's own
// platform until another is activated) and the games service, which the game initialises with a
// client configuration and activates as the social platform. Both authenticate a local user and
// complete on the main thread with a success flag and an error text.
//
// Driving them: tests (or any thread) set the account and finish the pending authentications
// (FinishAuthentication); RepeatLastCompletion calls the last completion once more, as a
// misbehaving service may. With a script (boot configuration) every authentication finishes by
// itself after a delay with the configured outcome.
#include <functional>
#include <string>
#include <vector>

namespace sdk {

struct SignInScript {
  bool enabled = false;
  bool succeeds = true;
  double seconds = 0.5;
  std::string error = "sign-in cancelled";
};

struct SocialAccount {
  std::string userName;
  std::string userId;
  std::string email;    // games service only
  std::string idToken;  // games service only
};

using AuthenticateCallback = std::function<void(bool success, const std::string& error)>;

class LocalUser {
 public:
  void Authenticate(AuthenticateCallback callback);
  bool authenticated() const { return authenticated_; }
  const std::string& userName() const;
  const std::string& id() const;

 private:
  friend class SocialPlatform;
  friend class GamesService;
  bool authenticated_ = false;
  const SocialAccount* account_ = nullptr;
  std::vector<AuthenticateCallback> pending_;
  AuthenticateCallback last_;
  int authentications_ = 0;
};

class SocialPlatform {
 public:
  // The active platform: the device's own until a games service activates itself.
  static SocialPlatform& Active();
  static SocialPlatform& Device();
  virtual ~SocialPlatform() = default;
  LocalUser& localUser() { return user_; }

  // --- driving (any thread; delivered at the next frame) ---
  void SetAccount(const SocialAccount& account);
  void FinishAuthentication(bool success, const std::string& error = {});
  void RepeatLastCompletion();
  void SetScript(const SignInScript& script);
  int Authentications() const { return user_.authentications_; }

  static void ResetAll();

 protected:
  SocialPlatform();
  void Reset();
  static void SetActive(SocialPlatform* platform);
  friend class LocalUser;
  LocalUser user_;
  SocialAccount account_;
  SignInScript script_;
};

// What the game asks of the games service client.
struct GamesClientConfiguration {
  bool enableSavedGames = false;
  bool requestServerAuthCode = false;
  bool forceRefresh = false;
  bool requestEmail = false;
  bool requestIdToken = false;
  bool hidePopups = false;
  std::string accountName;
  std::vector<std::string> scopes;
};

class GamesService : public SocialPlatform {
 public:
  static GamesService& Instance();
  static void InitializeInstance(const GamesClientConfiguration& configuration);
  static void SetDebugLogEnabled(bool enabled);
  // Makes the games service the engine's active social platform.
  static void Activate();

  // E-mail address and id token of the signed-in user; empty before a sign-in, and when the
  // configuration did not ask for them.
  std::string GetUserEmail() const;
  std::string GetIdToken() const;
  void SignOut();

  static const GamesClientConfiguration& Configuration();
  static bool Initialized();
  static bool DebugLogEnabled();
  static bool IsActive();

 private:
  GamesService() = default;
  friend class SocialPlatform;
};

}  // namespace sdk
