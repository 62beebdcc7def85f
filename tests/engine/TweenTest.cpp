// Tweens: the ease table, play and loop rules on engine frames, the manager's place in the frame,
// and splines closed and reversed.
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/EngineTestSupport.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/RoutineRunner.h"
#include "platform/engine/Time.h"
#include "platform/engine/tween/Spline.h"
#include "platform/engine/tween/SplineTween.h"
#include "platform/engine/tween/TweenManager.h"
#include "platform/engine/tween/ValueTween.h"

using engine::EaseType;
using engine::Engine;
using engine::FloatTween;
using engine::GameObject;
using engine::LoopType;
using engine::Spline;
using engine::Tween;
using engine::TweenManager;
using engine::Vector3;

namespace {

class TweenTest : public testsupport::EngineTest {};

// A plain float the tweens write, through a holder object whose life the adapter watches.
struct Holder : engine::Component {
  float value = 0;
};

std::shared_ptr<FloatTween> TweenOf(Holder* h, float to, float duration) {
  auto adapter = std::make_shared<engine::ObjectPropertyAdapter<float, Holder>>(
      h, [](Holder& o) { return o.value; }, [](Holder& o, const float& v) { o.value = v; });
  return FloatTween::Create()->Init(adapter, to, duration);
}

Holder* MakeHolder() { return GameObject::Create("holder")->AddComponent<Holder>(); }

TEST_F(TweenTest, EveryEaseStartsAtZeroAndEndsAtOne) {
  for (int i = 0; i < engine::kEaseTypeCount; ++i) {
    const auto type = static_cast<EaseType>(i);
    SCOPED_TRACE(i);
    EXPECT_NEAR(engine::Ease(type, 0), 0, 1e-6);
    EXPECT_NEAR(engine::Ease(type, 1), type == EaseType::Punch ? 0 : 1, 1e-6);
  }
}

TEST_F(TweenTest, EaseMidpoints) {
  struct Case {
    EaseType type;
    float t;
    float expected;
  } cases[] = {
      {EaseType::Linear, 0.5f, 0.5f},
      {EaseType::QuadIn, 0.5f, 0.25f},
      {EaseType::QuadOut, 0.5f, 0.75f},
      {EaseType::CubicIn, 0.5f, 0.125f},
      {EaseType::QuintInOut, 0.5f, 0.5f},
      {EaseType::SineIn, 0.5f, static_cast<float>(1 - std::cos(std::numbers::pi / 4))},
      {EaseType::ExpoOut, 0.5f, 1 - 1.0f / 32},
      {EaseType::CircOut, 0.5f, static_cast<float>(std::sqrt(0.75))},
      {EaseType::BounceOut, 1 / 2.75f, 1.0f},
      {EaseType::BackIn, 0.5f, 2.70158f * 0.125f - 1.70158f * 0.25f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    EXPECT_NEAR(engine::Ease(c.type, c.t), c.expected, 1e-5);
  }
}

TEST_F(TweenTest, AnEaseNumberOutsideTheTableIsLinear) {
  for (int n : {-1, 32, 40}) EXPECT_FLOAT_EQ(engine::Ease(static_cast<EaseType>(n), 0.3f), 0.3f);
}

TEST_F(TweenTest, AnUnstartedTweenDoesNothing) {
  Holder* h = MakeHolder();
  auto tween = TweenOf(h, 10, 1);
  for (int i = 0; i < 5; ++i) Engine::Tick(0.5);
  EXPECT_EQ(h->value, 0);
  EXPECT_EQ(tween->state(), Tween::State::Unstarted);
  EXPECT_EQ(TweenManager::Instance().tweenCount(), 0);
}

TEST_F(TweenTest, PlaysOverItsDurationOnScaledTimeAndCompletesOnce) {
  Holder* h = MakeHolder();
  h->value = 2;
  int completed = 0;
  auto tween = TweenOf(h, 10, 1);
  tween->OnComplete([&] { ++completed; });
  tween->Play();
  Engine::Tick(0.25);
  EXPECT_FLOAT_EQ(h->value, 4);  // the start was read when it first ran
  engine::Time::SetTimeScale(0.5);
  Engine::Tick(0.5);
  EXPECT_FLOAT_EQ(h->value, 6);
  engine::Time::SetTimeScale(1);
  Engine::Tick(1);
  EXPECT_FLOAT_EQ(h->value, 10);
  Engine::Tick(1);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(tween->state(), Tween::State::Complete);
  EXPECT_EQ(TweenManager::Instance().tweenCount(), 0);
}

TEST_F(TweenTest, DelayLoopsAndPingPong) {
  Holder* h = MakeHolder();
  int loopsDone = 0;
  auto tween = TweenOf(h, 1, 1);
  tween->SetDelay(0.5f)->SetLoops(2, LoopType::PingPong)->OnLoopComplete([&] { ++loopsDone; });
  tween->Play();
  Engine::Tick(0.25);
  EXPECT_EQ(h->value, 0);  // still in its delay
  Engine::Tick(1);         // the rest of the delay, then 0.75 of the way out
  EXPECT_FLOAT_EQ(h->value, 0.75f);
  Engine::Tick(1);         // out to the end and 0.75 of the way back
  EXPECT_FLOAT_EQ(h->value, 0.25f);
  EXPECT_EQ(loopsDone, 1);
  Engine::Tick(1);
  EXPECT_FLOAT_EQ(h->value, 0);  // an even ping-pong ends where it began
  EXPECT_EQ(tween->state(), Tween::State::Complete);

  auto restart = TweenOf(h, 1, 1);
  restart->SetLoops(-1, LoopType::RestartFromBeginning)->Play();
  Engine::Tick(2.5);
  EXPECT_FLOAT_EQ(h->value, 0.5f);
  EXPECT_TRUE(restart->isPlaying());
}

TEST_F(TweenTest, RunsAfterUpdateAndBeforeRoutines) {
  Holder* h = MakeHolder();
  std::vector<float> seen;
  struct Watcher : engine::Component {
    Holder* h;
    std::vector<float>* seen;
    void Update() override { seen->push_back(h->value); }
  };
  auto* watcher = h->gameObject().AddComponent<Watcher>();
  watcher->h = h;
  watcher->seen = &seen;
  struct Routines {
    static engine::Routine Watch(Holder* h, std::vector<float>* seen) {
      for (;;) {
        co_await engine::NextFrame();
        seen->push_back(h->value);
      }
    }
  };
  Engine::Tick(0.1);
  watcher->StartCoroutine(Routines::Watch(h, &seen));
  TweenOf(h, 1, 1)->Play();
  seen.clear();
  Engine::Tick(0.5);
  // Update saw the value before the tween moved it, the routine after.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], 0);
  EXPECT_FLOAT_EQ(seen[1], 0.5f);
}

TEST_F(TweenTest, ADestroyedTargetKillsTheTween) {
  Holder* h = MakeHolder();
  auto tween = TweenOf(h, 1, 1);
  bool completed = false;
  tween->OnComplete([&] { completed = true; });
  tween->Play();
  Engine::Tick(0.2);
  engine::Object::Destroy(&h->gameObject());
  Engine::Tick(0.2);
  Engine::Tick(0.2);
  EXPECT_EQ(tween->state(), Tween::State::Killed);
  EXPECT_FALSE(completed);
  EXPECT_EQ(TweenManager::Instance().tweenCount(), 0);
}

TEST_F(TweenTest, SplineClosesBeforeItIsReversed) {
  Spline spline({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}, false, true);
  spline.ClosePath();
  spline.ReverseNodes();
  const std::vector<Vector3> expected{{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 0, 0}};
  EXPECT_EQ(spline.nodes(), expected);
  // Straight lines walked by length: 2.83 + 2 + 2.
  const float total = 2 * std::sqrt(2.0f) + 4;
  EXPECT_NEAR(spline.length(), total, 1e-4);
  const Vector3 p = spline.GetPoint((2 * std::sqrt(2.0f) + 1) / total);
  EXPECT_NEAR(p.x, 2, 1e-3);
  EXPECT_NEAR(p.y, 1, 1e-3);
}

TEST_F(TweenTest, SplineTweenFollowsACurveThroughItsNodes) {
  GameObject* go = GameObject::Create("walker");
  auto spline = std::make_shared<Spline>(std::vector<Vector3>{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}});
  auto tween = engine::SplineTween::Create(go, spline, 1, false, engine::OrientToPath::TwoD);
  tween->Play();
  Engine::Tick(1);
  EXPECT_NEAR(go->transform().position().x, 3, 1e-4);
  EXPECT_NEAR(go->transform().position().y, 1, 1e-4);
  // A Catmull-Rom curve passes through its inner nodes.
  bool nearInner = false;
  for (int i = 0; i <= 100; ++i) {
    Vector3 p = spline->GetPoint(i / 100.0f);
    if (std::fabs(p.x - 1) < 0.03f && std::fabs(p.y - 1) < 0.03f) nearInner = true;
  }
  EXPECT_TRUE(nearInner);
}

}  // namespace
