#include "services/ServiceBindings.h"

#include <mutex>

#include "host/HostBindings.h"

void Wrap_PurchasingScript();
void Wrap_AdtimingScript();
void Wrap_GoogleScript();
void Wrap_GameCenterScript();
void Wrap_FacebookScript();
void Wrap_FirebaseObjectScript();
void Wrap_AppsFlyerScript();
void Wrap_Adjust();
void Wrap_MobileNotification();

void ServiceBindings::Register() {
  HostBindings::Register();
  static std::once_flag once;
  std::call_once(once, [] {
    Wrap_PurchasingScript();
    Wrap_AdtimingScript();
    Wrap_GoogleScript();
    Wrap_GameCenterScript();
    Wrap_FacebookScript();
    Wrap_FirebaseObjectScript();
    Wrap_AppsFlyerScript();
    Wrap_Adjust();
    Wrap_MobileNotification();
  });
}
