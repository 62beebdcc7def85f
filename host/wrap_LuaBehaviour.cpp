// LuaBehaviour as scripts see it (Host.LuaBehaviour).
#include "host/LuaBehaviour.h"
#include "platform/script/LuaBind.h"

namespace {

int InjectionCount(LuaBehaviour& self) { return static_cast<int>(self.injectionList.size()); }

}  // namespace

void Wrap_LuaBehaviour() {
  script::ClassBuilder<LuaBehaviour>("LuaBehaviour")
      .Base<engine::Component>()
      .Method<&LuaBehaviour::Injection>("Injection")
      .Property<&LuaBehaviour::LuaInst>("LuaInst")
      .Property<&InjectionCount>("injectionCount")
      .Enum("eInjectionType", {{"GameObject", 0}, {"Transform", 1}, {"RectTransform", 2},
                               {"Image", 3}, {"RawImage", 4}, {"Text", 5}, {"TextMeshPro", 6},
                               {"Button", 7}, {"Toggle", 8}, {"ToggleGroup", 9}, {"Slider", 10},
                               {"Scrollbar", 11}, {"ScrollRect", 12}, {"InputField", 13},
                               {"Dropdown", 14}, {"Canvas", 15}, {"CanvasGroup", 16},
                               {"Camera", 17}, {"AudioSource", 18}, {"Animator", 19},
                               {"Animation", 20}, {"SpriteRenderer", 21}, {"ParticleSystem", 22},
                               {"Collider2D", 23}, {"Rigidbody2D", 24}, {"LayoutGroup", 25},
                               {"ContentSizeFitter", 26}, {"Mask", 27}, {"TableView", 28},
                               {"LuaBehaviour", 29}})
      .Register();
}
