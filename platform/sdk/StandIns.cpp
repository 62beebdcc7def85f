#include "platform/sdk/AdMediationSdk.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/sdk/AppEventsSdk.h"
#include "platform/sdk/EventAttributionSdk.h"
#include "platform/sdk/InstallAttributionSdk.h"
#include "platform/sdk/NotificationCenter.h"
#include "platform/sdk/SdkTimers.h"
#include "platform/sdk/SocialPlatform.h"
#include "platform/sdk/StoreSdk.h"

namespace sdk {

void ResetAllStandIns() {
  // Dropping the timers first keeps scripted answers still waiting on a delay from reaching the
  // fresh state.
  SdkTimers::Reset();
  StoreSdk::Reset();
  AdMediationSdk::Reset();
  SocialPlatform::ResetAll();
  AppEventsSdk::Reset();
  AnalyticsSdk::Reset();
  InstallAttributionSdk::Reset();
  EventAttributionSdk::Reset();
  NotificationCenter::Reset();
}

}  // namespace sdk
