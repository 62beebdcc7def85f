#pragma once
// The fade curtain: closing puts a copy of SceneTransition's FadeTransitionGo template on the
// scene-transition canvas, shows the scripts' tip (CfgTips.GetTipsText("")) on its
// "Child/Text_Tips" rich-text label, and fades its group alpha from 0 to 1; opening fades it back
// to 0 and destroys the curtain. The template carries a CanvasGroup at its root and may carry a
// child "Child" (the tip area), hidden when ShowChild is false.
#include "platform/engine/ui/CanvasGroup.h"
#include "platform/script/LuaTable.h"
#include "presentation/TransitionBase.h"

class FadeTransition : public TransitionBase {
 public:
  explicit FadeTransition(bool showChild = true, float closeCurtainDuration = 0.5f,
                          float openCurtainDuration = 0.5f, bool dataReadyFlag = true);

  bool ShowChild = true;
  // The global script table CfgTips, fetched again at each closing.
  script::LuaTable luaCfgTips;

  engine::Routine CloseCurtainAnim() override;
  engine::Routine OpenCurtainAnim() override;

 private:
  // The curtain's group alpha (throws without one), its "Child" hidden unless ShowChild.
  engine::CanvasGroup& PrepareCurtain();
  void ShowTip();
};
