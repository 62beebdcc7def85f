// The dropdowns: the value stays on the list, the caption shows the chosen option, and a copy
// owns its options and finds its own caption.
#include <memory>
#include <string>
#include <vector>

#include "engine/EngineTestSupport.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/engine/ui/Dropdown.h"

namespace {

using namespace engine;

class DropdownTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    root = GameObject::Create("Dropdown");
    dropdown = root->AddComponent<Dropdown>();
    caption = GameObject::Create("Label", root)->AddComponent<Text>();
    image = GameObject::Create("Image", root)->AddComponent<Image>();
    dropdown->SetCaptionText(caption);
    dropdown->SetCaptionImage(image);
    dropdown->onValueChanged = [this](int v) { changes.push_back(v); };
  }
  GameObject* root = nullptr;
  Dropdown* dropdown = nullptr;
  Text* caption = nullptr;
  Image* image = nullptr;
  std::vector<int> changes;
};

TEST_F(DropdownTest, ValueIsClampedToTheListAndShownInTheCaption) {
  auto flag = std::make_shared<Sprite>("flag.png", "flag");
  dropdown->AddOptions(std::vector<std::string>{"low", "mid"});
  dropdown->AddOptions(Dropdown::OptionList{std::make_shared<Dropdown::OptionData>(Dropdown::OptionData{"high", flag})});
  EXPECT_EQ(caption->text, "low");
  EXPECT_FALSE(image->enabled());  // the first option has no image

  struct Case {
    int set;
    int value;
    std::string shown;
  };
  for (const Case& c : {Case{2, 2, "high"}, Case{7, 2, "high"}, Case{-3, 0, "low"}, Case{1, 1, "mid"}}) {
    dropdown->SetValue(c.set);
    EXPECT_EQ(dropdown->value(), c.value) << c.set;
    EXPECT_EQ(caption->text, c.shown) << c.set;
  }
  // Setting 7 while on 2 clamps to 2 again and still reports it; setting the current value does not.
  EXPECT_EQ(changes, (std::vector<int>{2, 2, 0, 1}));
  dropdown->SetValue(1);
  EXPECT_EQ(changes.size(), 4u);

  dropdown->SetValueWithoutNotify(2);
  EXPECT_EQ(changes.size(), 4u);
  EXPECT_EQ(image->sprite, flag);
  EXPECT_TRUE(image->enabled());
}

TEST_F(DropdownTest, AnEmptyListKeepsValueZeroAndAnEmptyCaption) {
  dropdown->AddOptions(std::vector<std::string>{"a", "b"});
  dropdown->SetValue(1);
  dropdown->ClearOptions();
  EXPECT_EQ(dropdown->value(), 0);
  EXPECT_EQ(caption->text, "");
  dropdown->SetValue(3);
  EXPECT_EQ(dropdown->value(), 0);
  EXPECT_EQ(changes, (std::vector<int>{1}));
}

TEST_F(DropdownTest, ACopyOwnsItsOptionsAndItsCaption) {
  dropdown->AddOptions(std::vector<std::string>{"a", "b"});
  GameObject* copy = Object::Instantiate(*root);
  auto* copied = copy->GetComponent<Dropdown>();
  ASSERT_NE(copied, nullptr);
  copied->options()[0]->text = "changed";
  EXPECT_EQ(dropdown->options()[0]->text, "a");
  ASSERT_NE(copied->captionText(), nullptr);
  EXPECT_NE(copied->captionText(), caption);
  EXPECT_EQ(&copied->captionText()->gameObject(), copy->GetChild(0));
}

}  // namespace
