// PurchasingScript as scripts see it (Host.PurchasingScript).
#include "host/LuaStringArrays.h"
#include "platform/script/LuaBind.h"
#include "services/PurchasingScript.h"

void Wrap_PurchasingScript() {
  script::ClassBuilder<PurchasingScript>("PurchasingScript")
      .Base<engine::Component>()
      .Instance<&PurchasingScript::Instance>()
      .Method<&PurchasingScript::InitPurchasing>("InitPurchasing")
      .Method<&PurchasingScript::GetProductPrice>("GetProductPrice")
      .Method<&PurchasingScript::GetProductPriceString>("GetProductPriceString")
      .Method<&PurchasingScript::PurchaseProduct>("PurchaseProduct")
      .Register();
}
