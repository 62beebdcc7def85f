// The log viewer's overlay as scripts see it (Host.LogViewerOverlay).
#include "platform/script/LuaBind.h"
#include "presentation/LogViewerOverlay.h"

namespace {

LogViewerOverlay* InstanceOf() { return LogViewerOverlay::Instance(); }

}  // namespace

void Wrap_LogViewerOverlay() {
  script::ClassBuilder<LogViewerOverlay>("LogViewerOverlay")
      .Base<engine::Component>()
      .Instance<&InstanceOf>()
      .Method<&LogViewerOverlay::ErrorShow_Normal>("ErrorShow_Normal")
      .Method<&LogViewerOverlay::ErrorShow_Error>("ErrorShow_Error")
      .Method<&LogViewerOverlay::OnClick_GM>("OnClick_GM")
      .Method<&LogViewerOverlay::OnClick_CLose>("OnClick_CLose")
      .Property<&LogViewerOverlay::isFullViewOpen>("isFullViewOpen")
      .Register();
}
