// AdtimingScript as scripts see it (Host.AdtimingScript).
#include "platform/script/LuaBind.h"
#include "services/AdtimingScript.h"

void Wrap_AdtimingScript() {
  script::ClassBuilder<AdtimingScript>("AdtimingScript")
      .Base<engine::Component>()
      .Instance<&AdtimingScript::Instance>()
      .Method<&AdtimingScript::CanShowAds>("CanShowAds")
      .Method<&AdtimingScript::ShowAds>("ShowAds")
      .Method<&AdtimingScript::GetAds>("GetAds")
      .Method<&AdtimingScript::InitRewardedVideo>("InitRewardedVideo")
      .Register();
}
