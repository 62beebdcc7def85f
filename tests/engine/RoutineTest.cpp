// Routines: every wait kind under chosen frame times and an injected clock.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/EngineTestSupport.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/RoutineRunner.h"
#include "platform/engine/Time.h"

using engine::Coroutine;
using engine::Engine;
using engine::GameObject;
using engine::NextFrame;
using engine::Routine;
using engine::Time;
using engine::WaitForSeconds;
using engine::WaitForSecondsRealtime;
using engine::WaitUntil;

namespace {

class Host : public engine::Component {};

using Marks = std::vector<std::string>;

void Mark(Marks* marks, const std::string& what) {
  marks->push_back(what + "@" + std::to_string(Time::frameCount()));
}

Routine NextFrames(Marks* m) {
  Mark(m, "begin");
  co_await NextFrame();
  Mark(m, "next");
  co_yield nullptr;
  Mark(m, "yield");
}

Routine Seconds(Marks* m, double s) {
  co_await WaitForSeconds(s);
  Mark(m, "scaled");
}

Routine Realtime(Marks* m, double s) {
  co_await WaitForSecondsRealtime(s);
  Mark(m, "real");
}

Routine Until(Marks* m, const bool* flag) {
  co_await WaitUntil([flag] { return *flag; });
  Mark(m, "until");
}

Routine Inner(Marks* m) {
  Mark(m, "inner begin");
  co_await NextFrame();
  co_await NextFrame();
  Mark(m, "inner end");
}

Routine Outer(Marks* m) {
  co_await Inner(m);
  Mark(m, "outer after inner");
}

Routine Failing(Marks* m) {
  co_await NextFrame();
  Mark(m, "throwing");
  throw std::runtime_error("routine failed");
}

Routine CatchesInner(Marks* m) {
  try {
    co_await Failing(m);
  } catch (const std::exception& e) {
    Mark(m, std::string("caught ") + e.what());
  }
}

Routine AwaitHandle(Marks* m, Coroutine other) {
  co_await other;
  Mark(m, "other ended");
}

struct Guard {
  Marks* m;
  ~Guard() { Mark(m, "frame freed"); }
};

Routine Forever(Marks* m) {
  Guard guard{m};
  for (;;) co_await NextFrame();
}

struct RoutineCase {
  const char* name;
  // Starts what the case needs on host; may return a per-frame action.
  std::function<std::function<void(int frame)>(Host& host, Marks* marks)> start;
  std::vector<double> frames;  // delta time of each frame
  Marks expected;
};

void PrintTo(const RoutineCase& c, std::ostream* os) { *os << c.name; }

double g_clock = 0;  // the injected real-time clock

std::vector<RoutineCase> Cases() {
  return {
      {"NextFrameAndYieldNullWaitOneFrameEach",
       [](Host& h, Marks* m) {
         h.StartCoroutine(NextFrames(m));
         return nullptr;
       },
       {0.1, 0.1, 0.1},
       {"begin@0", "next@1", "yield@2"}},
      {"ScaledSecondsFollowTheTimeScale",
       [](Host& h, Marks* m) {
         Time::SetTimeScale(0.5);
         h.StartCoroutine(Seconds(m, 0.5));  // 0.1 scaled a frame
         return nullptr;
       },
       {0.2, 0.2, 0.2, 0.2, 0.2, 0.2},
       {"scaled@5"}},
      {"RealSecondsIgnoreTheTimeScale",
       [](Host& h, Marks* m) {
         Time::SetTimeScale(0);
         h.StartCoroutine(Realtime(m, 0.5));
         return [](int) { g_clock += 0.25; };
       },
       {0.01, 0.01, 0.01, 0.01},
       {"real@2"}},
      {"UntilResumesInTheFrameTheConditionHolds",
       [](Host& h, Marks* m) {
         static bool flag;
         flag = false;
         h.StartCoroutine(Until(m, &flag));
         return [](int frame) { flag = frame == 3; };
       },
       {0.01, 0.01, 0.01, 0.01},
       {"until@3"}},
      {"AwaitedRoutineRunsInPlaceAndTheCallerGoesOnAtItsEnd",
       [](Host& h, Marks* m) {
         h.StartCoroutine(Outer(m));
         return nullptr;
       },
       {0.01, 0.01, 0.01},
       {"inner begin@0", "inner end@2", "outer after inner@2"}},
      {"AwaitingAStartedRoutineWaitsForItsEnd",
       [](Host& h, Marks* m) {
         Coroutine inner = h.StartCoroutine(Inner(m));
         h.StartCoroutine(AwaitHandle(m, inner));
         return nullptr;
       },
       {0.01, 0.01, 0.01, 0.01},
       {"inner begin@0", "inner end@2", "other ended@2"}},
      {"ExceptionInAnAwaitedRoutineReachesTheCaller",
       [](Host& h, Marks* m) {
         h.StartCoroutine(CatchesInner(m));
         return nullptr;
       },
       {0.01, 0.01},
       {"throwing@1", "caught routine failed@1"}},
      {"DestroyingTheOwnerStopsTheRoutine",
       [](Host& h, Marks* m) {
         h.StartCoroutine(Forever(m));
         return [&h](int frame) {
           if (frame == 2) engine::Object::Destroy(&h.gameObject());
         };
       },
       {0.01, 0.01, 0.01},
       {"frame freed@2"}},
      {"DeactivatingTheObjectStopsTheRoutine",
       [](Host& h, Marks* m) {
         h.StartCoroutine(Forever(m));
         return [&h](int frame) {
           if (frame == 2) h.gameObject().SetActive(false);  // at once, before frame 2
         };
       },
       {0.01, 0.01, 0.01},
       {"frame freed@1"}},
      {"StopCoroutineEndsOnlyThatRoutine",
       [](Host& h, Marks* m) {
         Coroutine forever = h.StartCoroutine(Forever(m));
         h.StartCoroutine(NextFrames(m));
         return [&h, forever](int frame) {
           if (frame == 1) h.StopCoroutine(forever);
         };
       },
       {0.01, 0.01, 0.01},
       {"begin@0", "frame freed@0", "next@1", "yield@2"}},
  };
}

class EngineRoutines : public testsupport::EngineTest,
                       public ::testing::WithParamInterface<RoutineCase> {};

TEST_P(EngineRoutines, ResumeWhenTheirWaitIsOver) {
  g_clock = 0;
  Time::SetClock([] { return g_clock; });
  auto* host = GameObject::Create("host")->AddComponent<Host>();
  Marks marks;
  auto perFrame = GetParam().start(*host, &marks);
  int frame = 0;
  for (double dt : GetParam().frames) {
    ++frame;
    if (perFrame) perFrame(frame);  // before the frame's Tick: frameCount is still frame - 1
    Engine::Tick(dt);
  }
  EXPECT_EQ(marks, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Waits, EngineRoutines, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Hooks that act inside a frame, before the routine step.
class Starter : public engine::Component {
 public:
  std::function<void(Starter&)> onUpdate;

 protected:
  void Update() override {
    if (onUpdate) onUpdate(*this);
  }
};

class EngineRoutine : public testsupport::EngineTest {};

TEST_F(EngineRoutine, StartedInUpdateWaitsForTheNextFrame) {
  auto* s = GameObject::Create("s")->AddComponent<Starter>();
  Marks marks;
  s->onUpdate = [&marks](Starter& self) {
    if (Time::frameCount() == 1) self.StartCoroutine(NextFrames(&marks));
  };
  for (int i = 0; i < 3; ++i) Engine::Tick(0.01);
  EXPECT_EQ(marks, (Marks{"begin@1", "next@2", "yield@3"}));
}

TEST_F(EngineRoutine, ExceptionIsLoggedAndEndsOnlyThatRoutine) {
  testsupport::LogCapture log;
  auto* host = GameObject::Create("host")->AddComponent<Host>();
  Marks marks;
  host->StartCoroutine(Failing(&marks));
  host->StartCoroutine(Forever(&marks));
  Engine::Tick(0.01);
  Engine::Tick(0.01);
  auto exceptions = log.OfType(engine::LogType::Exception);
  ASSERT_EQ(exceptions.size(), 1u);
  EXPECT_EQ(exceptions[0].condition, "routine failed");
  EXPECT_NE(exceptions[0].stackTrace.find("routine of host"), std::string::npos);
  EXPECT_EQ(engine::RoutineRunner::Count(), 1);
  host->StopAllCoroutines();  // before marks goes
}

TEST_F(EngineRoutine, OnAnInactiveObjectDoesNotStart) {
  testsupport::LogCapture log;
  auto* go = GameObject::Create("off");
  auto* host = go->AddComponent<Host>();
  go->SetActive(false);
  Marks marks;
  Coroutine c = host->StartCoroutine(NextFrames(&marks));
  EXPECT_FALSE(c.valid());
  EXPECT_TRUE(marks.empty());
  EXPECT_EQ(log.OfType(engine::LogType::Error).size(), 1u);
}

}  // namespace
