// ScrollViewUtils as scripts see it (Host.ScrollViewUtils).
#include "platform/script/LuaBind.h"
#include "presentation/ScrollViewUtils.h"

void Wrap_ScrollViewUtils() {
  script::ClassBuilder<ScrollViewUtils>("ScrollViewUtils")
      .Base<engine::Component>()
      .Field<&ScrollViewUtils::onBeginDrag>("onBeginDrag")
      .Field<&ScrollViewUtils::onEndDrag>("onEndDrag")
      .Field<&ScrollViewUtils::onDrag>("onDrag")
      .Register();
}
