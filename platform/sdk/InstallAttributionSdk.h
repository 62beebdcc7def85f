#pragma once
// Stand-in of the install-attribution SDK: initialised with the account's developer key, the
// application id of the build and a listener for conversion and deep-link data, then started; it
// sends named events with text values and writes its own log lines. Started with a developer key
// that is not 22 letters and digits it logs why (never the key) and stays stopped.
//
// Driving it: tests (or any thread) deliver conversion and deep-link data or their failures to
// the listener, at the next frame. With a script (boot configuration) it delivers the configured
// conversion data once it has started.
#include <map>
#include <string>
#include <vector>

namespace sdk {

class IConversionDataListener {
 public:
  virtual ~IConversionDataListener() = default;
  virtual void onConversionDataSuccess(const std::string& conversionData) = 0;
  virtual void onConversionDataFail(const std::string& error) = 0;
  virtual void onAppOpenAttribution(const std::string& attributionData) = 0;
  virtual void onAppOpenAttributionFailure(const std::string& error) = 0;
};

struct AttributionScript {
  bool enabled = false;
  std::string conversionData;  // delivered after start when not empty
  std::string deepLinkData;    // delivered after start when not empty
};

class InstallAttributionSdk {
 public:
  static bool IsWellFormedDevKey(const std::string& key);

  static void initSDK(const std::string& devKey, const std::string& appId, IConversionDataListener* listener);
  static void startSDK();
  static void sendEvent(const std::string& name, const std::map<std::string, std::string>& values);
  // The SDK's own log line: "AppsFlyer: " + callback name, then ": " + text when there is one.
  static void AFLog(const std::string& callbackName, const std::string& text);
  static void RemoveListener(IConversionDataListener* listener);

  // --- driving (any thread) ---
  static void DeliverConversionData(const std::string& data);
  static void FailConversionData(const std::string& error);
  static void DeliverAppOpenAttribution(const std::string& data);
  static void FailAppOpenAttribution(const std::string& error);
  static void SetScript(const AttributionScript& script);

  // --- what the SDK saw ---
  struct Event {
    std::string name;
    std::map<std::string, std::string> values;
  };
  static bool Started();
  static std::string AppId();
  static bool InitializedWith(const std::string& devKey);
  static std::vector<Event> Events();

  static void Reset();
};

}  // namespace sdk
