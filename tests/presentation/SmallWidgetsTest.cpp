// Small screen widgets: number glyphs, the name filter, the safe-area shift, link opening and the
// background colour's alternation.
#include <string>

#include "engine/EngineTestSupport.h"
#include "platform/engine/Application.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Random.h"
#include "platform/engine/ui/Camera.h"
#include "platform/engine/ui/RectTransform.h"
#include "presentation/InputValidator_Name.h"
#include "presentation/TextLinkWeb.h"
#include "presentation/TextSprite.h"
#include "presentation/UIAutoInSafeArea.h"
#include "presentation/UIComponent_BGColor.h"
#include "presentation/UIManager.h"

using engine::GameObject;

namespace {

// Drives small screen widgets one at a time: each test builds the objects it needs, calls the
// widget directly or runs a frame, and compares the result with a table of cases. The engine
// fixture supplies the scene, but several inputs are global rather than per object: the device
// profile, the main camera, the random seed and the background colour's index. A test that depends
// on one of these sets it before the widget reads it. The tests do not depend on one another's
// order.
class SmallWidgetsTest : public testsupport::EngineTest {};

// Builds the expected markup in list order, so G({13, 9}) gives "<sprite=13><sprite=9>" and an
// empty list gives an empty string.
std::string G(std::initializer_list<int> glyphs) {
  std::string out;
  for (int g : glyphs) out += "<sprite=" + std::to_string(g) + ">";
  return out;
}

// The cases fix where the number is shortened. Up to 99999 the digits are written out; from 100000
// the value is divided by 1000 with glyph 12 after it, and from 100000000 by 1000000 with glyph
// 11. The division truncates: 99999999 gives 99999 and 2147483647 gives 2147. Glyph 13 leads when
// crit is set, except that a negative number gives glyph 10 alone.
TEST_F(SmallWidgetsTest, ShowNum) {
  struct Case {
    int num;
    bool crit;
    std::string text;
  } cases[] = {
      {-5, true, G({10})},
      {0, false, G({0})},
      {99999, true, G({13, 9, 9, 9, 9, 9})},
      {100000, false, G({1, 0, 0, 12})},
      {99999999, false, G({9, 9, 9, 9, 9, 12})},
      {100000000, false, G({1, 0, 0, 11})},
      {2147483647, true, G({13, 2, 1, 4, 7, 11})},
  };
  auto* label = GameObject::Create("num")->AddComponent<engine::RichText>();
  auto* sprite = label->gameObject().AddComponent<TextSprite>();
  sprite->textMesh = label;
  // One label serves all the cases, so ShowNum has to replace the text; appending would fail from
  // the second case on.
  for (const auto& c : cases) {
    sprite->ShowNum(c.num, c.crit);
    EXPECT_EQ(label->text, c.text) << c.num;
  }
  sprite->textMesh = nullptr;
  sprite->ShowNum(5);  // no label: nothing, no failure
}

// Validate takes the text and the caret by reference and gets one UTF-16 unit per call. A
// character outside the 16-bit range would arrive as two surrogates, such as 0xD83D and 0xDE00,
// and each half is refused on its own.
TEST_F(SmallWidgetsTest, NameFilterAppendsAcceptedCharactersAtTheEnd) {
  InputValidator_Name filter;
  struct Case {
    char16_t ch;
    bool accepted;
  } cases[] = {{u'x', true}, {u'é', true}, {u'勇', true}, {u'7', true}, {u'_', true},
               {u' ', false}, {u'-', false}, {u'!', false}, {0xD83D, false}, {0xDE00, false}};
  for (const auto& c : cases) {
    std::string text = "ab";
    int pos = 0;
    // A result of zero means refused; in that case neither the text nor the caret may change.
    const char16_t got = filter.Validate(text, pos, c.ch);
    EXPECT_EQ(got != 0, c.accepted) << static_cast<int>(c.ch);
    EXPECT_EQ(pos, c.accepted ? 1 : 0);
    if (!c.accepted) EXPECT_EQ(text, "ab");
  }
  std::string text = "ab";
  // The caret stands at the front, yet the character goes to the end: "ab" with the caret at 0
  // becomes "abx", and the caret still moves on by just one.
  int pos = 0;
  filter.Validate(text, pos, u'x');
  EXPECT_EQ(text, "abx");
  EXPECT_EQ(pos, 1);
}

TEST_F(SmallWidgetsTest, SafeAreaMovesTheRectangleInsideTheBottomEdgeFirst) {
  engine::DeviceProfileData device;
  device.screenWidth = 1280;
  device.screenHeight = 720;
  // Given as x, y, width and height, so the safe area runs from y 50 to y 670 on a screen 720
  // high.
  device.safeArea = {0, 50, 1280, 620};
  engine::DeviceProfile::Set(device);
  // One world unit per pixel, the screen's centre at the world origin.
  auto* camera = GameObject::Create("Main Camera")->AddComponent<engine::Camera>();
  // The orthographic size is half the visible height, so 360 units cover the 360 pixels above the
  // centre.
  camera->orthographicSize = 360;
  camera->gameObject().transform().SetPosition({0, 0, -10});
  engine::Camera::SetMain(camera);
  auto* uiRoot = GameObject::Create("UI");
  // The root stays inactive until Canvas_Top is assigned, so the manager becomes active with its
  // canvas already in place.
  uiRoot->SetActive(false);
  auto* ui = uiRoot->AddComponent<UIManager>();
  ui->Canvas_Top = GameObject::Create("Canvas_Top", uiRoot);
  uiRoot->SetActive(true);

  struct Case {
    float height;
    float centreY;  // screen pixels
    float expectedY;
  } cases[] = {
      {100, 60, 100},   // bottom at 10, 40 below the safe area's bottom: up by 40
      {100, 650, 620},  // top at 700, 30 above the safe area's top: down by 30
      {700, 360, 400},  // sticks out at both ends: only moved up
      {100, 360, 360},  // inside: stays
  };
  for (const auto& c : cases) {
    auto* go = GameObject::Create("panel");
    auto* rect = go->AddComponent<engine::RectTransform>();
    rect->sizeDelta = {100, c.height};
    // Screen y counts from the bottom and world y from the centre, hence the 360: a centre at
    // pixel 60 lies at world y -300. The check below adds the 360 back.
    go->transform().SetPosition({0, c.centreY - 360, 0});
    auto* fit = go->AddComponent<UIAutoInSafeArea>();
    // Called directly, without a frame. For the 700 high panel centred at 360 the span is 10 to
    // 710; the bottom edge needs 40 up, which gives 400, and the top is then left sticking out.
    fit->DoIt();
    EXPECT_NEAR(go->transform().position().y + 360, c.expectedY, 1e-3) << c.centreY;
    EXPECT_NEAR(go->transform().position().x, 0, 1e-3);
  }
}

TEST_F(SmallWidgetsTest, LinksOpenOnlyWebAddresses) {
  auto* label = GameObject::Create("links")->AddComponent<engine::RichText>();
  label->links = {{"https://example.org/help", {0, 0, 100, 20}},
                  {"file:///etc/passwd", {200, 0, 100, 20}},
                  {"javascript:alert(1)", {400, 0, 100, 20}}};
  auto* link = label->gameObject().AddComponent<TextLinkWeb>();
  // The four clicks land in the first link, in the gap between 100 and 200, in the second link and
  // in the third. At y 10 they are inside the links' height of 20, so x alone decides which one is
  // hit.
  for (float x : {50.0f, 150.0f, 250.0f, 450.0f}) link->OnPointerClick({{x, 10}, {}, {}, 0});
  EXPECT_EQ(engine::Application::OpenedURLs(), (std::vector<std::string>{"https://example.org/help"}));
  // The scheme is matched without regard to case, and a scheme with nothing after it is not an
  // address.
  EXPECT_TRUE(TextLinkWeb::IsWebAddress("HTTP://a"));
  EXPECT_FALSE(TextLinkWeb::IsWebAddress("https://"));
}

TEST_F(SmallWidgetsTest, BackgroundColoursAlternate) {
  const engine::Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  // A fixed seed makes the run repeatable; the test still accepts either colour as the first.
  engine::Random::InitState(7);
  // The index is static and shared by all backgrounds, which is how a new one can avoid the colour
  // of the one before. Setting it to -1 here and again at the end keeps this test and later ones
  // independent of each other.
  UIComponent_BGColor::curIdx = -1;
  auto make = [](std::vector<engine::Color> colors) {
    auto* image = GameObject::Create("bg")->AddComponent<engine::Image>();
    auto* bg = image->gameObject().AddComponent<UIComponent_BGColor>();
    bg->target = image;
    bg->colors = std::move(colors);
    // The target and the colours are assigned after AddComponent, so the image's colour is read
    // only once a frame has run with both in place.
    engine::Engine::Tick(0.01);
    return image->color;
  };
  const engine::Color first = make({red, blue});
  ASSERT_TRUE(first == red || first == blue);
  engine::Color previous = first;
  for (int i = 0; i < 6; ++i) {
    const engine::Color next = make({red, blue});
    EXPECT_FALSE(next == previous) << i;
    previous = next;
  }
  // With a single colour there is nothing to alternate with, so the same one must come back rather
  // than none.
  EXPECT_EQ(make({red}), red);
  EXPECT_EQ(make({red}), red);
  UIComponent_BGColor::curIdx = -1;
}

}  // namespace
