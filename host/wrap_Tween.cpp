// The tween library as scripts see it: Host.Tween (every tween: settings, callbacks, play
// control), its kinds, Host.Spline and Host.TweenManager.
#include "platform/engine/tween/SplineTween.h"
#include "platform/engine/tween/TweenManager.h"
#include "platform/engine/tween/ValueTween.h"
#include "platform/script/LuaBind.h"
#include "platform/script/LuaEngineValues.h"

namespace {

using engine::Tween;
using TweenPtr = std::shared_ptr<Tween>;
using script::Stack;

TweenPtr SetEase(Tween& self, int ease) { return self.SetEase(static_cast<engine::EaseType>(ease)); }
TweenPtr SetDelay(Tween& self, float seconds) { return self.SetDelay(seconds); }
TweenPtr SetDuration(Tween& self, float seconds) { return self.SetDuration(seconds); }
TweenPtr OnStart(Tween& self, std::function<void()> fn) { return self.OnStart(std::move(fn)); }
TweenPtr OnLoopComplete(Tween& self, std::function<void()> fn) { return self.OnLoopComplete(std::move(fn)); }
TweenPtr OnComplete(Tween& self, std::function<void()> fn) { return self.OnComplete(std::move(fn)); }
int StateOf(Tween& self) { return static_cast<int>(self.state()); }
int EaseOf(Tween& self) { return static_cast<int>(self.easeType()); }

// SetLoops(count [, loopType = RestartFromBeginning])
int SetLoops(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    Tween& self = Stack<Tween&>::Get(L, 1);
    const int count = Stack<int>::Get(L, 2);
    const int type = lua_isnoneornil(L, 3) ? static_cast<int>(engine::LoopType::RestartFromBeginning)
                                           : Stack<int>::Get(L, 3);
    Stack<TweenPtr>::Push(L, self.SetLoops(count, static_cast<engine::LoopType>(type)));
    return 1;
  });
}

template <class T>
void Kind(const char* path) {
  script::ClassBuilder<engine::ValueTween<T>>(path).template Base<Tween>().Register();
}

engine::TweenManager* ManagerInstance() { return &engine::TweenManager::Instance(); }
std::vector<engine::Vector3> NodesOf(engine::Spline& self) { return self.nodes(); }

}  // namespace


void Wrap_Tween() {
  script::ClassBuilder<Tween>("Tween")
      .Method<&SetEase>("SetEase")
      .Raw("SetLoops", &SetLoops)
      .Method<&SetDelay>("SetDelay")
      .Method<&SetDuration>("SetDuration")
      .Method<&OnStart>("OnStart")
      .Method<&OnLoopComplete>("OnLoopComplete")
      .Method<&OnComplete>("OnComplete")
      .Method<&Tween::Play>("Play")
      .Method<&Tween::Pause>("Pause")
      .Method<&Tween::Resume>("Resume")
      .Method<&Tween::Kill>("Kill")
      .Method<&Tween::Complete>("Complete")
      .Property<&StateOf>("state")
      .Property<&Tween::isPlaying>("isPlaying")
      .Property<&Tween::duration>("duration")
      .Property<&Tween::delay>("delay")
      .Property<&Tween::elapsed>("elapsed")
      .Property<&Tween::loops>("loops")
      .Property<&Tween::completedLoops>("completedLoops")
      .Property<&EaseOf>("easeType")
      .Enum("State", {{"Unstarted", 0}, {"Running", 1}, {"Paused", 2}, {"Complete", 3}, {"Killed", 4}})
      .Register();
  Kind<float>("Tween.FloatTween");
  Kind<engine::Vector2>("Tween.Vector2Tween");
  Kind<engine::Vector3>("Tween.Vector3Tween");
  Kind<engine::Vector4>("Tween.Vector4Tween");
  Kind<engine::Quaternion>("Tween.QuaternionTween");
  Kind<engine::Color>("Tween.ColorTween");
  Kind<engine::Rect>("Tween.RectTween");
  script::ClassBuilder<engine::TransformTween>("Tween.TransformTween").Base<engine::ValueTween<engine::Vector3>>().Register();
  script::ClassBuilder<engine::SplineTween>("Tween.SplineTween").Base<Tween>().Register();
  script::ClassBuilder<engine::Spline>("Spline")
      .Method<&engine::Spline::ClosePath>("ClosePath")
      .Method<&engine::Spline::ReverseNodes>("ReverseNodes")
      .Method<&engine::Spline::GetPoint>("GetPoint")
      .Property<&NodesOf>("nodes")
      .Property<&engine::Spline::length>("length")
      .Register();
  script::ClassBuilder<engine::TweenManager>("TweenManager")
      .Instance<&ManagerInstance>()
      .Property<&engine::TweenManager::tweenCount>("tweenCount")
      .Method<&engine::TweenManager::PauseAll>("PauseAll")
      .Method<&engine::TweenManager::ResumeAll>("ResumeAll")
      .Method<&engine::TweenManager::KillAll>("KillAll")
      .Register();
}
