#pragma once
// Stand-in of the social network SDK's app events. The game initialises it (with a completion
// handler), reports app activations, switches automatic app-event logging on and logs named app
// events with parameters. Its application id and client token are its own settings (the boot
// configuration gives them); the client token is never shown.
//
// Driving it: an initialisation completes at the next frame, successfully when an application
// id and a client token are set, unless a test forces the outcome with SetInitOutcome or holds
// the completion back (HoldInitialization / ReleaseInitialization).
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sdk {

class AppEventsSdk {
 public:
  static constexpr const char* kGraphApiVersion = "v16.0";

  static bool IsInitialized();
  static void Init(std::function<void()> onInitComplete);
  static void ActivateApp();
  static void SetAutoLogAppEventsEnabled(bool enabled);
  static std::string AppId();
  static std::string GraphApiVersion();
  static void LogAppEvent(const std::string& name, std::optional<float> valueToSum,
                          const std::map<std::string, std::string>& parameters);

  // --- settings and driving ---
  static void SetSettings(const std::string& appId, const std::string& clientToken);
  static void SetInitOutcome(std::optional<bool> succeeds);  // nothing: from the settings
  static void HoldInitialization(bool hold);
  static void ReleaseInitialization();

  // --- what the SDK saw ---
  struct Event {
    std::string name;
    std::optional<float> valueToSum;
    std::map<std::string, std::string> parameters;
  };
  static int Initializations();
  static int Activations();
  static bool AutoLogAppEvents();
  static std::vector<Event> Events();

  static void Reset();
};

}  // namespace sdk
