#pragma once
// The UI components that object templates may name, with their properties:
//   "RectTransform": anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition ([x, y] each)
//   "Canvas": sortingOrder, scaleFactor, overrideSorting       "GraphicRaycaster":
//                                                  ignoreReversedGraphics
//   "CanvasGroup": alpha, interactable, blocksRaycasts, ignoreParentGroups
//   "Camera": orthographic, orthographicSize, fieldOfView, depth
//   "EventSystem"                              "ScrollRect": content, viewport (paths), horizontal,
//                                                  vertical
//   "Text", "RichText": text, fontSize, color ([r, g, b, a]), raycastTarget
//   "Image": sprite (asset path), color, raycastTarget, nativeSize (true: SetNativeSize)
//   "RawImage": color, raycastTarget
//   "SpriteRenderer": sprite, color, size, flipX, flipY, sortingOrder
//   "Dropdown", "RichDropdown": options ([{text, image (sprite path)}]), value, captionText and
//                                captionImage (paths), interactable
// A property of the wrong shape fails the instantiation with std::invalid_argument naming it.
#include <functional>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/engine/Assets.h"
#include "platform/engine/ui/UIMath.h"

namespace engine {

class UIComponentTypes {
 public:
  // Registers the factories (again is harmless).
  static void Register();

  // Where templates take their sprites from: built-in resources unless the host sets its own
  // loader (bundles first).
  using SpriteLoader = std::function<std::shared_ptr<Sprite>(std::string_view path)>;
  static void SetSpriteLoader(SpriteLoader loader);
  static std::shared_ptr<Sprite> LoadSprite(std::string_view path);

  // Property readers shared with other component factories.
  static Vector2 ReadVector2(const nlohmann::json& properties, const char* key, Vector2 fallback);
  static Color ReadColor(const nlohmann::json& properties, const char* key, Color fallback);
  template <class T>
  static T Read(const nlohmann::json& properties, const char* key, T fallback) {
    auto it = properties.find(key);
    if (it == properties.end()) return fallback;
    try {
      return it->get<T>();
    } catch (const nlohmann::json::exception&) {
      throw std::invalid_argument(std::string("property \"") + key + "\" has the wrong type");
    }
  }
};

}  // namespace engine
