/*
 * Records tracked events in order and counts those sent, in one static state. Until start accepts
 * a configuration, events only pile up; afterwards trackEvent counts each one at once.
 */
#include "platform/sdk/EventAttributionSdk.h"

namespace sdk {

namespace {

struct State {
  bool started = false;
  AttributionConfig config;
  std::vector<AttributionEvent> tracked;
  int sent = 0;
};

State& S() {
  static State state;
  return state;
}

}  // namespace

void EventAttributionSdk::start(const AttributionConfig& config) {
  auto& s = S();
  if (s.started || config.appToken.empty()) return;
  s.started = true;
  s.config = config;
  // With 3 events tracked before the start, sent goes from 0 to 3 here, and the next event makes
  // it 4.
  s.sent = static_cast<int>(s.tracked.size());
}

void EventAttributionSdk::trackEvent(const AttributionEvent& event) {
  auto& s = S();
  s.tracked.push_back(event);
  if (s.started) ++s.sent;
}

bool EventAttributionSdk::Started() { return S().started; }
AttributionConfig EventAttributionSdk::Config() { return S().config; }
std::vector<AttributionEvent> EventAttributionSdk::Tracked() { return S().tracked; }
int EventAttributionSdk::Sent() { return S().sent; }

void EventAttributionSdk::Reset() { S() = State(); }

}  // namespace sdk
