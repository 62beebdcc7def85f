#pragma once
// A component that fills the label of type Label on its object with the display text of
// LanguageId when it wakes, once: a later language change shows on objects created after it.
// While the scripts' text function is not bound the label keeps its authored text. Main thread
// only.
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "presentation/LanguageSelection.h"

template <class Label>
class LocalisedLabel : public engine::Component {
 public:
  std::string LanguageId;
  void SetText() {
    if (auto* label = GetComponent<Label>()) LanguageSelection::ApplyText(LanguageId, label->text);
  }

 protected:
  void Awake() override { SetText(); }
};
