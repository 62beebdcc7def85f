/*
 * Runs the fade curtain as two routines that share transitionGo. CloseCurtainAnim creates the
 * curtain, fills in its tip and fades it in; OpenCurtainAnim needs that same object, fades it out
 * and destroys it. Each routine starts a tween through FadeAlpha and then waits for the same
 * duration, so the tween does the visible work while the wait decides when the routine continues.
 */
#include "presentation/FadeTransition.h"

#include <memory>
#include <stdexcept>

#include "platform/engine/Engine.h"
#include "platform/engine/Time.h"
#include "platform/engine/ui/ObjectPath.h"
#include "platform/engine/ui/RichText.h"
#include "presentation/PresentationHooks.h"
#include "presentation/SceneTransition.h"
#include "presentation/UIManager.h"

namespace {

constexpr double kTimeSlack = 1e-9;  // the same slack the routines' timed waits allow

// A linear fade of a group alpha to target over seconds of scaled time, stepped with the frame's
// tweens. It ends with the timed wait of the same length begun in the same frame, at the target.
void FadeAlpha(engine::CanvasGroup& group, float target, double seconds) {
  // A zero or negative duration lands at once and registers no tween.
  if (seconds <= 0) {
    group.alpha = target;
    return;
  }
  struct Fade {
    engine::ObjectRef<engine::CanvasGroup> group;
    float from, to;
    double start, until;
    int id = 0;
  };
  // The state is shared because the callback needs its own id to unregister, and that id is known
  // only after AddTweenUpdate returns.
  auto fade = std::make_shared<Fade>(
      Fade{&group, group.alpha, target, engine::Time::time(), engine::Time::time() + seconds});
  fade->id = engine::Engine::AddTweenUpdate([fade] {
    engine::CanvasGroup* g = fade->group.get();
    double now = engine::Time::time();
    // For a fade from 0 to 1 between times 10 and 10.5, time 10.25 gives alpha 0.5. The last step
    // uses exactly 1.0, so rounding cannot leave the alpha short of the target.
    bool done = now + kTimeSlack >= fade->until;
    if (g != nullptr) {
      double t = done ? 1.0 : (now - fade->start) / (fade->until - fade->start);
      g->alpha = static_cast<float>(fade->from + (fade->to - fade->from) * t);
    }
    // A curtain destroyed in mid-fade also ends the tween, which would otherwise stay registered
    // until its end time.
    if (done || g == nullptr) engine::Engine::RemoveTweenUpdate(fade->id);
  });
}

}  // namespace

FadeTransition::FadeTransition(bool showChild, float closeCurtainDuration, float openCurtainDuration,
                               bool dataReadyFlag)
    : ShowChild(showChild) {
  CloseCurtainDuration = closeCurtainDuration;
  OpenCurtainDuration = openCurtainDuration;
  this->dataReadyFlag = dataReadyFlag;
}

engine::CanvasGroup& FadeTransition::PrepareCurtain() {
  // Throws when opening is tried without a curtain from an earlier closing.
  engine::GameObject* curtain = transitionGo.get();
  if (curtain == nullptr) throw std::runtime_error("FadeTransition: no curtain object");
  auto* group = curtain->GetComponent<engine::CanvasGroup>();
  if (group == nullptr) throw std::runtime_error("FadeTransition: the curtain has no CanvasGroup");
  if (!ShowChild)
    if (engine::GameObject* child = engine::FindByPath(*curtain, "Child")) child->SetActive(false);
  return *group;
}

void FadeTransition::ShowTip() {
  auto& hooks = PresentationHooks::Get();
  // A missing hook, table, function or label each leaves the tip text as the template has it.
  luaCfgTips = hooks.globalTable ? hooks.globalTable("CfgTips") : script::LuaTable();
  if (!luaCfgTips) return;
  auto getTipsText = luaCfgTips.GetFunction<std::string(const std::string&)>("GetTipsText");
  if (!getTipsText) return;
  engine::GameObject* tips = engine::FindByPath(*transitionGo, "Child/Text_Tips");
  auto* label = tips ? tips->GetComponent<engine::RichText>() : nullptr;
  if (label != nullptr) label->text = getTipsText("");
}

engine::Routine FadeTransition::CloseCurtainAnim() {
  SceneTransition* owner = SceneTransition::Instance();
  if (owner == nullptr || !owner->FadeTransitionGo) {
    throw std::runtime_error("FadeTransition: no fade curtain template (SceneTransition.FadeTransitionGo)");
  }
  UIManager* ui = UIManager::Instance();
  engine::GameObject* canvas = ui ? ui->Canvas_SceneTransition.get() : nullptr;
  if (canvas == nullptr) throw std::runtime_error("FadeTransition: no scene-transition canvas");
  transitionGo = owner->FadeTransitionGo->Instantiate(canvas);
  // ShowTip dereferences transitionGo unchecked, so it has to follow the instantiation.
  ShowTip();
  engine::CanvasGroup& group = PrepareCurtain();
  // FadeAlpha takes the current alpha as its starting value, so this must come first.
  group.alpha = 0;
  FadeAlpha(group, 1, CloseCurtainDuration);
  co_await engine::WaitForSeconds(CloseCurtainDuration);
}

engine::Routine FadeTransition::OpenCurtainAnim() {
  FadeAlpha(PrepareCurtain(), 0, OpenCurtainDuration);
  co_await engine::WaitForSeconds(OpenCurtainDuration);
  // The curtain may already have been destroyed during the wait.
  if (transitionGo) engine::Object::Destroy(transitionGo.get());
}
