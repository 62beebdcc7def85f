#pragma once
// Hands named objects of a scene to a script table: the scene sets the injection list, the
// scripts call Injection with their table.
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/engine/ObjectRef.h"
#include "platform/script/LuaTable.h"

class LuaBehaviour : public engine::Component {
 public:
  // The kind of component an injected object holds; chosen in the scene, never read at run time.
  enum class eInjectionType : int {
    GameObject = 0,
    Transform,
    RectTransform,
    Image,
    RawImage,
    Text,
    TextMeshPro,
    Button,
    Toggle,
    ToggleGroup,
    Slider,
    Scrollbar,
    ScrollRect,
    InputField,
    Dropdown,
    Canvas,
    CanvasGroup,
    Camera,
    AudioSource,
    Animator,
    Animation,
    SpriteRenderer,
    ParticleSystem,
    Collider2D,
    Rigidbody2D,
    LayoutGroup,
    ContentSizeFitter,
    Mask,
    TableView,
    LuaBehaviour,
  };

  struct InjectionInfo {
    InjectionInfo() = default;
    InjectionInfo(eInjectionType t, std::string n, engine::Object* o)
        : type(t), name(std::move(n)), obj(o) {}
    eInjectionType type = eInjectionType::GameObject;
    std::string name;
    engine::ObjectRef<engine::Object> obj;
  };

  // For each entry in order whose name is not empty and whose object is set and not destroyed:
  // table[name] = object. Then LuaInst = table.
  void Injection(const script::LuaTable& table);
  const script::LuaTable& LuaInst() const { return luaInst; }

  std::vector<InjectionInfo> injectionList;

 private:
  script::LuaTable luaInst;
};
