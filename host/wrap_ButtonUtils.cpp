// ButtonUtils as scripts see it (Host.ButtonUtils).
#include "platform/script/LuaBind.h"
#include "presentation/ButtonUtils.h"

void Wrap_ButtonUtils() {
  script::ClassBuilder<ButtonUtils>("ButtonUtils")
      .Base<engine::Component>()
      .Field<&ButtonUtils::onPointerDown>("onPointerDown")
      .Field<&ButtonUtils::onPointerUp>("onPointerUp")
      .Register();
}
