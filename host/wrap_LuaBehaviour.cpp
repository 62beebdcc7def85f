// LuaBehaviour as scripts see it (Host.LuaBehaviour, Host.LuaBehaviour.InjectionInfo).
#include "host/LuaBehaviour.h"
#include "platform/script/LuaBind.h"

namespace {

using InjectionInfo = LuaBehaviour::InjectionInfo;

int InjectionCount(LuaBehaviour& self) { return static_cast<int>(self.injectionList.size()); }

std::shared_ptr<InjectionInfo> MakeInfo(LuaBehaviour::eInjectionType type, std::string name,
                                        engine::Object* obj) {
  return std::make_shared<InjectionInfo>(type, std::move(name), obj);
}

// The list as a sequence of its entries (copies: changing one changes the list only when the
// sequence is assigned back).
int GetInjectionList(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    const LuaBehaviour& self = script::Stack<LuaBehaviour&>::Get(L, 1);
    lua_createtable(L, static_cast<int>(self.injectionList.size()), 0);
    lua_Integer i = 0;
    for (const InjectionInfo& entry : self.injectionList) {
      script::Stack<std::shared_ptr<InjectionInfo>>::Push(L, std::make_shared<InjectionInfo>(entry));
      lua_rawseti(L, -2, ++i);
    }
    return 1;
  });
}

// Replaces the list with a sequence of entries (nil empties it).
int SetInjectionList(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    LuaBehaviour& self = script::Stack<LuaBehaviour&>::Get(L, 1);
    std::vector<InjectionInfo> list;
    if (!lua_isnoneornil(L, 2)) {
      if (!lua_istable(L, 2)) script::detail::ThrowArgType(L, 2, "table");
      const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, 2));
      for (lua_Integer k = 1; k <= n; ++k) {
        lua_rawgeti(L, 2, k);
        list.push_back(script::Stack<InjectionInfo&>::Get(L, -1));
        lua_pop(L, 1);
      }
    }
    self.injectionList = std::move(list);
    return 0;
  });
}

}  // namespace

void Wrap_LuaBehaviour() {
  script::ClassBuilder<LuaBehaviour>("LuaBehaviour")
      .Base<engine::Component>()
      .Method<&LuaBehaviour::Injection>("Injection")
      .Property<&LuaBehaviour::LuaInst>("LuaInst")
      .RawProperty("injectionList", &GetInjectionList, &SetInjectionList)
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
  script::ClassBuilder<InjectionInfo>("LuaBehaviour.InjectionInfo")
      .Constructor<&MakeInfo>()
      .Field<&InjectionInfo::type>("type")
      .Field<&InjectionInfo::name>("name")
      .Field<&InjectionInfo::obj>("obj")
      .Register();
}
