// The log viewer's overlay: the frame-rate and memory texts, the error indicator fed from any
// thread, the open-log switch and the console gate.
#include <string>
#include <thread>

#include "engine/EngineTestSupport.h"
#include "host/Helper.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Profiler.h"
#include "platform/engine/Time.h"
#include "presentation/LogViewerOverlay.h"

using engine::Engine;
using engine::GameObject;

namespace {

// Runs the log overlay on a small tree of widgets with a clock the test moves by hand, and reads
// the results back from those widgets. SetUp builds the tree, switches its root off, wires the
// overlay's fields and only then switches the root on. Frame() is how time passes: texts and the
// error indicator change when the engine ticks, while button handlers are called directly.
class LogViewerOverlayTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Frame rates are measured against this member, so they do not depend on how fast the test
    // runs.
    engine::Time::SetClock([this] { return now; });
    auto* root = GameObject::Create("LogViewer");
    normal = GameObject::Create("Normal", root)->AddComponent<engine::Image>();
    error = GameObject::Create("Error", root)->AddComponent<engine::Image>();
    fps = GameObject::Create("FPS", root)->AddComponent<engine::RichText>();
    memory = GameObject::Create("Mem", root)->AddComponent<engine::RichText>();
    input = GameObject::Create("GM", root)->AddComponent<engine::InputField>();
    toggle = GameObject::Create("OpenLog", root)->AddComponent<engine::Toggle>();
    root->SetActive(false);  // wired before it wakes, as a scene would have it
    overlay = root->AddComponent<LogViewerOverlay>();
    overlay->Image_ErrorShow_Normal = normal;
    overlay->Image_ErrorShow_Error = error;
    overlay->Text_FPS = fps;
    overlay->Text_Memery = memory;
    overlay->InputField_GM = input;
    overlay->Toggle_OpenLog = toggle;
    root->SetActive(true);
  }
  void TearDown() override {
    // The memory source and the console runner are static and outlive the test; the runner may
    // still hold references to a finished test's locals.
    engine::Profiler::SetAllocatedMemorySource(nullptr);
    LogViewerOverlay::consoleRunner = nullptr;
    EngineTest::TearDown();
  }
  // The clock moves before the tick, so code running in the frame already sees the new time.
  void Frame(double seconds) {
    now += seconds;
    Engine::Tick(seconds);
  }
  // Needs the error image on and the normal image off; both on at once does not count as showing
  // an error.
  bool ShowsError() const { return error->gameObject().activeSelf() && !normal->gameObject().activeSelf(); }

  double now = 0;
  LogViewerOverlay* overlay = nullptr;
  engine::Image* normal = nullptr;
  engine::Image* error = nullptr;
  engine::RichText* fps = nullptr;
  engine::RichText* memory = nullptr;
  engine::InputField* input = nullptr;
  engine::Toggle* toggle = nullptr;
};

TEST_F(LogViewerOverlayTest, FrameRateAndMemoryTexts) {
  engine::Profiler::SetAllocatedMemorySource([] { return static_cast<std::int64_t>(123.456 * 1024 * 1024); });
  // 29 frames of 1/60 s make about 0.483 s; the 30th reaches 0.5 s, and 30 frames in 0.5 s give
  // 60.
  for (int i = 0; i < 29; ++i) Frame(1.0 / 60);
  EXPECT_EQ(fps->text, "");  // no sample before half a second
  Frame(1.0 / 60);
  EXPECT_EQ(fps->text, "FPS: 60");
  EXPECT_EQ(memory->text, "Mem: 123.46MB");
  // A measured 59.2 shows as 60.
  for (int i = 0; i < 37; ++i) Frame(0.625 / 37);
  // At 0.625 / 37 s a frame, half a second is passed on the 30th frame at about 0.507 s, which is
  // 59.2 frames a second. Rounding to the nearest whole number would show 59.
  EXPECT_EQ(fps->text, "FPS: 60");
}

TEST_F(LogViewerOverlayTest, ErrorIndicatorFollowsRecordsFromAnyThread) {
  EXPECT_FALSE(ShowsError());  // cleared when it was enabled without records
  engine::Debug::LogWarning("a warning");
  Frame(0.1);
  EXPECT_FALSE(ShowsError());
  // Joining at once guarantees the error has been logged before the next check, so the indicator
  // is still off because no frame has run, not because the thread was late.
  std::thread([] { engine::Debug::LogError("failed on a worker"); }).join();
  EXPECT_FALSE(ShowsError());  // taken in on the main thread, at the next frame
  Frame(0.1);
  EXPECT_TRUE(ShowsError());
  // Stops the test here when there are no records, since back() on an empty container is
  // undefined.
  ASSERT_FALSE(overlay->records().empty());
  EXPECT_EQ(overlay->records().back().condition, "failed on a worker");
  overlay->Clear();
  EXPECT_FALSE(ShowsError());
}

TEST_F(LogViewerOverlayTest, OpenLogSwitchGatesTheFullView) {
  overlay->RequestOpen();
  EXPECT_FALSE(overlay->isFullViewOpen());
  Helper::ShowLogViewer(true);
  overlay->RequestOpen();
  EXPECT_TRUE(overlay->isFullViewOpen());
  // Closing switches off the overlay's whole object, not just the full view.
  overlay->OnClick_CLose();
  EXPECT_FALSE(overlay->gameObject().activeSelf());
}

TEST_F(LogViewerOverlayTest, ConsoleRunsOnlyWhenBuiltIn) {
  std::string ran;
  LogViewerOverlay::consoleRunner = [&](const std::string& text) { ran = text; };
  overlay->OnClick_GM();  // empty text: nothing
  EXPECT_EQ(ran, "");
  input->text = "print('hi')";
  overlay->OnClick_GM();
  // The constant is fixed at compile time, so a given build checks one branch; both must still
  // compile, as this is not a template.
  if constexpr (LogViewerOverlay::kConsoleBuiltIn) {
    EXPECT_EQ(ran, "print('hi')");
    EXPECT_EQ(input->text, "");
    // An exception from the runner must not leave OnClick_GM, and the text stays in the field,
    // whereas a successful run clears it.
    LogViewerOverlay::consoleRunner = [](const std::string&) { throw std::runtime_error("bad chunk"); };
    input->text = "oops(";
    overlay->OnClick_GM();
    EXPECT_EQ(input->text, "oops(");
  } else {
    EXPECT_EQ(ran, "");
    EXPECT_EQ(input->text, "print('hi')");
  }
}

}  // namespace
