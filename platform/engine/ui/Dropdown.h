#pragma once
// A drop-down list: a list of options (a text and an image each), the chosen one's index and the
// caption that shows it. Dropdown shows its caption in a plain text label, RichDropdown in a
// label of the rich-text renderer; their option types are kept apart. Nothing is drawn: the
// list is opened and a choice made by setting the value (the game, or a test in the user's
// place).
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Assets.h"
#include "platform/engine/Component.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/ObjectPath.h"
#include "platform/engine/ui/RichText.h"
#include "platform/engine/ui/Text.h"

namespace engine {

template <class Label>
class BasicDropdown : public Component {
 public:
  // One option. Options are shared: a list handed out and the dropdown's own list hold the same
  // option objects.
  struct OptionData {
    std::string text;
    std::shared_ptr<Sprite> image;
  };
  using OptionList = std::vector<std::shared_ptr<OptionData>>;

  BasicDropdown() = default;
  // A copy (Instantiate) holds copies of the options; captions below the original's object are
  // found again below the copy's.
  BasicDropdown(const BasicDropdown& other)
      : Component(other),
        captionTextPath(other.captionTextPath),
        captionImagePath(other.captionImagePath),
        interactable(other.interactable),
        onValueChanged(other.onValueChanged),
        value_(other.value_) {
    for (const auto& option : other.options_) options_.push_back(std::make_shared<OptionData>(*option));
    captionText_ = CopyReferenceBelow(other, other.captionText_, captionTextPath);
    captionImage_ = CopyReferenceBelow(other, other.captionImage_, captionImagePath);
  }

  // The caption's label and image, also given as paths below the dropdown's object (templates do).
  std::string captionTextPath;
  std::string captionImagePath;
  Label* captionText() { return ResolveReferenceBelow(*this, captionText_, captionTextPath); }
  void SetCaptionText(Label* label) {
    captionText_ = label;
    captionTextPath.clear();
  }
  Image* captionImage() { return ResolveReferenceBelow(*this, captionImage_, captionImagePath); }
  void SetCaptionImage(Image* image) {
    captionImage_ = image;
    captionImagePath.clear();
  }

  bool interactable = true;
  // Called with the new index when the value changes through SetValue.
  std::function<void(int)> onValueChanged;

  const OptionList& options() const { return options_; }
  void SetOptions(OptionList options) {
    options_ = Present(std::move(options));
    RefreshShownValue();
  }

  int value() const { return value_; }
  // Picks option value (clamped to the list); nothing happens when it is the current one or the
  // list is empty.
  void SetValue(int value) { Set(value, true); }
  void SetValueWithoutNotify(int value) { Set(value, false); }

 protected:
  void Start() override { RefreshShownValue(); }

 public:

  void AddOptions(const OptionList& options) {
    OptionList added = Present(options);
    options_.insert(options_.end(), added.begin(), added.end());
    RefreshShownValue();
  }
  void AddOptions(const std::vector<std::string>& texts) {
    for (const auto& text : texts) options_.push_back(std::make_shared<OptionData>(OptionData{text, nullptr}));
    RefreshShownValue();
  }
  void ClearOptions() {
    options_.clear();
    value_ = 0;
    RefreshShownValue();
  }

  // Shows the chosen option in the caption: its text in the label, its image in the caption
  // image, which is enabled only while it has one. An empty list shows an empty text.
  void RefreshShownValue() {
    const OptionData* shown = nullptr;
    if (!options_.empty()) shown = options_[static_cast<size_t>(std::clamp(value_, 0, LastIndex()))].get();
    if (Label* label = captionText()) label->text = shown ? shown->text : std::string();
    if (Image* image = captionImage()) {
      image->sprite = shown ? shown->image : nullptr;
      image->SetEnabled(image->sprite != nullptr);
    }
  }

 private:
  int LastIndex() const { return static_cast<int>(options_.size()) - 1; }
  void Set(int value, bool notify) {
    if (value == value_ || options_.empty()) return;
    value_ = std::clamp(value, 0, LastIndex());
    RefreshShownValue();
    if (notify && onValueChanged) onValueChanged(value_);
  }
  // A missing option (a hole in a list from a script) becomes an empty one.
  static OptionList Present(OptionList options) {
    for (auto& option : options)
      if (!option) option = std::make_shared<OptionData>();
    return options;
  }

  ObjectRef<Label> captionText_;
  ObjectRef<Image> captionImage_;
  OptionList options_;
  int value_ = 0;
};

class Dropdown : public BasicDropdown<Text> {};
class RichDropdown : public BasicDropdown<RichText> {};

}  // namespace engine
