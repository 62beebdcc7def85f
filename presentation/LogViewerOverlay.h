#pragma once
// The client's overlay on the in-game log viewer: a frame-rate text refreshed every 0.5 s of real
// time, a memory text refreshed every frame, an error indicator (normal after every clear of the
// records, error after the next error, assert or exception record), an open-log switch without
// which the viewer's full view does not open, a close button and a script console. The console,
// which runs its text as a chunk in the client's Lua machine, is built in only with the build
// option QM_DEBUG_CONSOLE (off by default); without it the console's run control does nothing.
// Main thread only.
#include <functional>
#include <string>

#include "platform/engine/ObjectRef.h"
#include "platform/engine/logviewer/LogViewer.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/Camera.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/InputField.h"
#include "platform/engine/ui/EventHandlers.h"
#include "platform/engine/ui/RichText.h"
#include "platform/engine/ui/Toggle.h"

class LogViewerOverlay : public engine::LogViewer {
 public:
#ifdef QM_DEBUG_CONSOLE
  static constexpr bool kConsoleBuiltIn = true;
#else
  static constexpr bool kConsoleBuiltIn = false;
#endif

  static LogViewerOverlay* Instance() { return instance.get(); }

  // Runs console text in the client's Lua machine (the script bridge sets it).
  static inline std::function<void(const std::string&)> consoleRunner;

  engine::ObjectRef<engine::Button> Button_BG;
  engine::ObjectRef<engine::Image> Image_ErrorShow_Normal;
  engine::ObjectRef<engine::Image> Image_ErrorShow_Error;
  engine::ObjectRef<engine::RichText> Text_FPS;
  engine::ObjectRef<engine::RichText> Text_Memery;
  engine::ObjectRef<engine::InputField> InputField_GM;
  engine::ObjectRef<engine::Toggle> Toggle_OpenLog;
  engine::ObjectRef<engine::Button> Button_Close;

  int m_FrameUpdate = 0;
  float m_LastUpdateShowTime = 0;
  float m_UpdateShowDeltaTime = 0.5f;
  float reservedMemMB = 0;

  void Update_ErrorShow();
  void ErrorShow_Normal();
  void ErrorShow_Error();
  void OnClick_GM();
  void OnClick_CLose();

 protected:
  void Awake() override;
  void OnFrame() override { Update_ErrorShow(); }
  void OnRecordsCleared() override { ErrorShow_Normal(); }
  void OnRecordAdded(engine::LogType type) override;
  bool CanOpen() override;

 private:
  static inline engine::ObjectRef<LogViewerOverlay> instance;
};

// Lets the overlay's button be dragged: the button follows the pointer through the overlay's
// camera, at local depth 0.
class LogViewerButtonDrag : public engine::Component, public engine::IDragHandler {
 public:
  engine::ObjectRef<engine::Camera> camera;
  void OnDrag(const engine::PointerEventData& eventData) override;

 protected:
  void Start() override;

 private:
  engine::ObjectRef<engine::GameObject> imgRect;
};
