#pragma once
// Stand-in of the second attribution SDK: started from its component's settings (application
// token, environment), it tracks events created from the service's event token, optionally
// with a revenue and currency. Events tracked before the start are kept and sent once it starts.
#include <optional>
#include <string>
#include <vector>

namespace sdk {

struct AttributionEvent {
  explicit AttributionEvent(std::string token) : eventToken(std::move(token)) {}
  void setRevenue(double amount, const std::string& currencyCode) {
    revenue = amount;
    currency = currencyCode;
  }
  std::string eventToken;
  std::optional<double> revenue;
  std::string currency;
};

struct AttributionConfig {
  std::string appToken;
  std::string environment = "sandbox";  // "sandbox" or "production"
};

class EventAttributionSdk {
 public:
  static void start(const AttributionConfig& config);
  static void trackEvent(const AttributionEvent& event);

  static bool Started();
  static AttributionConfig Config();
  static std::vector<AttributionEvent> Tracked();  // every event tracked, in order
  static int Sent();                               // how many of them went out

  static void Reset();
};

}  // namespace sdk
