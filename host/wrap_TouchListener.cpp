// TouchListener as scripts see it (Host.TouchListener): the six actions and the six raisers.
#include "platform/script/LuaBind.h"
#include "platform/script/LuaEngineValues.h"
#include "presentation/TouchListener.h"

void Wrap_TouchListener() {
  script::ClassBuilder<TouchListener>("TouchListener")
      .Base<engine::Component>()
      .Field<&TouchListener::OnTouchPress>("OnTouchPress")
      .Field<&TouchListener::OnTouchDrag>("OnTouchDrag")
      .Field<&TouchListener::OnTouchRelease>("OnTouchRelease")
      .Field<&TouchListener::OnTouchCancel>("OnTouchCancel")
      .Field<&TouchListener::OnLongPress>("OnLongPress")
      .Field<&TouchListener::OnClick>("OnClick")
      .Method<&TouchListener::Press>("Press")
      .Method<&TouchListener::Drag>("Drag")
      .Method<&TouchListener::Release>("Release")
      .Method<&TouchListener::Cancel>("Cancel")
      .Method<&TouchListener::LongPress>("LongPress")
      .Method<&TouchListener::Click>("Click")
      .Register();
}
