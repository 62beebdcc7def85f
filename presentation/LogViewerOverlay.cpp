/*
 * Drives the on-screen part of the log viewer: frame rate and memory labels, a normal or error
 * marker, a script console field and a draggable button. Widgets are held as references and
 * checked before use, so a missing one only drops its own part. An error record switches the
 * marker through OnRecordAdded, and it stays that way until ErrorShow_Normal is called.
 */
#include "presentation/LogViewerOverlay.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Profiler.h"
#include "platform/engine/Time.h"

namespace {

void Show(const engine::ObjectRef<engine::Image>& image, bool shown) {
  if (engine::Image* i = image.get()) i->gameObject().SetActive(shown);
}

}  // namespace

void LogViewerOverlay::Awake() {
  instance = this;
  LogViewer::Awake();
}

void LogViewerOverlay::Update_ErrorShow() {
  // Counts calls, so the rate is right only if this runs once per frame.
  ++m_FrameUpdate;
  const float now = static_cast<float>(engine::Time::realtimeSinceStartup());
  if (now - m_LastUpdateShowTime >= m_UpdateShowDeltaTime) {
    // The rate is averaged over the real time elapsed, not the nominal interval: 30 frames in 0.51
    // s give 58.8, shown as 59.
    const double rate = m_FrameUpdate / static_cast<double>(now - m_LastUpdateShowTime);
    // Rounded up; the clock's own rounding (a steady 60 measured as 60.0000001) is not a frame.
    const long shown = static_cast<long>(std::ceil(rate - 1e-4));
    if (engine::RichText* label = Text_FPS.get()) label->text = "FPS: " + std::to_string(shown);
    // Count and start time are reset together, so the next window begins empty.
    m_FrameUpdate = 0;
    m_LastUpdateShowTime = now;
  }
  const double bytes = static_cast<double>(engine::Profiler::GetTotalAllocatedMemoryLong() +
                                           engine::Profiler::GetAllocatedMemoryForGraphicsDriver());
  // Bytes are divided by 1024 twice: 157286400 bytes show as 150.00.
  reservedMemMB = static_cast<float>(bytes * (1.0 / 1024) * (1.0 / 1024));
  if (engine::RichText* label = Text_Memery.get()) {
    char figure[64];
    std::snprintf(figure, sizeof figure, "%.2f", static_cast<double>(reservedMemMB));
    label->text = std::string("Mem: ") + figure + "MB";
  }
}

void LogViewerOverlay::ErrorShow_Normal() {
  Show(Image_ErrorShow_Normal, true);
  Show(Image_ErrorShow_Error, false);
}

void LogViewerOverlay::ErrorShow_Error() {
  Show(Image_ErrorShow_Normal, false);
  Show(Image_ErrorShow_Error, true);
}

void LogViewerOverlay::OnRecordAdded(engine::LogType type) {
  // Warnings and plain logs leave the marker as it is, so they cannot hide an earlier error.
  if (type == engine::LogType::Error || type == engine::LogType::Assert || type == engine::LogType::Exception)
    ErrorShow_Error();
}

bool LogViewerOverlay::CanOpen() {
  engine::Toggle* toggle = Toggle_OpenLog.get();
  // Without a toggle the viewer cannot be opened.
  return toggle != nullptr && toggle->isOn();
}

void LogViewerOverlay::OnClick_GM() {
  engine::InputField* field = InputField_GM.get();
  if (field == nullptr || field->text.empty()) return;
  // When the console is not built in, the input only produces a warning and the text stays in the
  // field.
  if constexpr (!kConsoleBuiltIn) {
    engine::Debug::LogWarning("LogViewerOverlay: the script console is not built into this client");
    return;
  } else {
    if (!consoleRunner) return;
    try {
      // The runner executes arbitrary script, so whatever it throws is caught here and does not
      // reach the click handler's caller.
      consoleRunner(field->text);
    } catch (...) {
      // The text stays in the field; the failure reaches the log as an exception entry.
      engine::Engine::ReportException(std::current_exception(), "script console");
      return;
    }
    field->text.clear();
    // The caret goes back to the start so that it does not point past the emptied text.
    field->caretPosition = 0;
  }
}

void LogViewerOverlay::OnClick_CLose() { gameObject().SetActive(false); }

void LogViewerButtonDrag::Start() { imgRect = &gameObject(); }

void LogViewerButtonDrag::OnDrag(const engine::PointerEventData& eventData) {
  engine::Camera* cam = camera.get();
  engine::GameObject* button = imgRect.get();
  if (cam == nullptr || button == nullptr) return;
  button->transform().SetPosition(cam->ScreenToWorldPoint({eventData.position.x, eventData.position.y, 0}));
  // The converted point brings its own depth, so local z is reset to 0 to keep the button in its
  // parent's plane.
  engine::Vector3 local = button->transform().localPosition();
  local.z = 0;
  button->transform().SetLocalPosition(local);
}
