// The two dropdowns as scripts see them: Host.Engine.Dropdown (caption in a plain label) and
// Host.Engine.RichDropdown (caption in a rich-text label), each with its option type
// (Host.Engine.Dropdown.OptionData(text, image), either argument optional). options reads as a
// sequence of the dropdown's own option objects and is replaced by assigning a sequence;
// AddOptions takes a sequence of options, of texts or of sprites.
#include <stdexcept>
#include <string>

#include "platform/engine/ui/Dropdown.h"
#include "host/LuaStringArrays.h"
#include "platform/script/LuaBind.h"
#include "platform/script/LuaObjectLists.h"

namespace {

using namespace engine;

template <class D>
struct Bind {
  using Option = typename D::OptionData;
  using List = typename D::OptionList;

  static const List& Options(D& self) { return self.options(); }
  static void SetOptions(D& self, List options) { self.SetOptions(std::move(options)); }
  static auto* CaptionText(D& self) { return self.captionText(); }
  static void SetCaptionText(D& self, decltype(self.captionText()) label) { self.SetCaptionText(label); }
  static Image* CaptionImage(D& self) { return self.captionImage(); }
  static void SetCaptionImage(D& self, Image* image) { self.SetCaptionImage(image); }

  // (text), (image) or (text, image).
  static int MakeOption(lua_State* L) {
    return script::detail::Guarded(L, [L] {
      auto option = std::make_shared<Option>();
      int at = 1;
      if (lua_type(L, at) == LUA_TSTRING || lua_type(L, at) == LUA_TNUMBER) {
        option->text = script::Stack<std::string>::Get(L, at);
        ++at;
      }
      if (!lua_isnoneornil(L, at)) option->image = script::Stack<std::shared_ptr<Sprite>>::Get(L, at);
      script::PushValue(L, option);
      return 1;
    });
  }

  static bool IsSprite(lua_State* L, int index) {
    try {
      return script::Stack<Sprite*>::Get(L, index) != nullptr;
    } catch (const std::invalid_argument&) {
      return false;
    }
  }

  static int AddOptions(lua_State* L) {
    return script::detail::Guarded(L, [L] {
      D& self = script::Stack<D&>::Get(L, 1);
      if (lua_type(L, 2) != LUA_TTABLE) script::detail::ThrowArgType(L, 2, "table");
      lua_rawgeti(L, 2, 1);
      const int first = lua_type(L, -1);
      const bool isSprite = first == LUA_TUSERDATA && IsSprite(L, -1);
      lua_pop(L, 1);
      if (first == LUA_TSTRING || first == LUA_TNUMBER) {
        self.AddOptions(script::Stack<std::vector<std::string>>::Get(L, 2));
      } else if (isSprite) {
        List options;
        for (auto& sprite : script::Stack<std::vector<std::shared_ptr<Sprite>>>::Get(L, 2))
          options.push_back(std::make_shared<Option>(Option{std::string(), std::move(sprite)}));
        self.AddOptions(options);
      } else {
        self.AddOptions(script::Stack<List>::Get(L, 2));
      }
      return 0;
    });
  }

  static void Register(const std::string& path) {
    script::ClassBuilder<Option>(path + ".OptionData")
        .RawConstructor(&MakeOption)
        .template Field<&Option::text>("text")
        .template Field<&Option::image>("image")
        .Register();
    script::ClassBuilder<D>(path)
        .template Base<Component>()
        .template Property<&Options, &SetOptions>("options")
        .template Property<&D::value, &D::SetValue>("value")
        .template Method<&D::SetValueWithoutNotify>("SetValueWithoutNotify")
        .template Method<&D::RefreshShownValue>("RefreshShownValue")
        .template Method<&D::ClearOptions>("ClearOptions")
        .Raw("AddOptions", &AddOptions)
        .template Property<&CaptionText, &SetCaptionText>("captionText")
        .template Property<&CaptionImage, &SetCaptionImage>("captionImage")
        .template Field<&D::interactable>("interactable")
        .template Field<&D::onValueChanged>("onValueChanged")
        .Register();
  }
};

}  // namespace

void Wrap_Dropdown() {
  Bind<Dropdown>::Register("Engine.Dropdown");
  Bind<RichDropdown>::Register("Engine.RichDropdown");
}
