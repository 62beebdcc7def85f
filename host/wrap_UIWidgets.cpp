// The engine's UI widgets as scripts see them: Host.Engine.RectTransform, Canvas, CanvasGroup,
// Camera, EventSystem, ScrollRect, Graphic (Text, RichText, Image) and SpriteRenderer. Positions, sizes and
// colours cross as tables ({x=, y=}, {r=, g=, b=, a=}).
#include "platform/engine/ui/Camera.h"
#include "platform/engine/ui/Canvas.h"
#include "platform/engine/ui/CanvasGroup.h"
#include "platform/engine/ui/EventSystem.h"
#include "platform/engine/ui/Graphic.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/RichText.h"
#include "platform/engine/ui/ScrollRect.h"
#include "platform/engine/ui/SpriteRenderer.h"
#include "platform/engine/ui/Text.h"
#include "platform/script/LuaBind.h"
#include "platform/script/LuaEngineValues.h"

namespace {

using namespace engine;

Vector2 RectSize(RectTransform& self) { return self.size(); }
Vector3 LocalPositionOf(RectTransform& self) { return self.localPosition(); }
void SetLocalPositionOf(RectTransform& self, Vector3 p) { self.SetLocalPosition(p); }
void SetAnchored(RectTransform& self, Vector2 p) { self.SetAnchoredPosition(p); }
void SetSize(RectTransform& self, int axis, float size) {
  self.SetSizeWithCurrentAnchors(axis == 0 ? RectTransform::Axis::Horizontal : RectTransform::Axis::Vertical,
                                 size);
}
RectTransform* ContentOf(ScrollRect& self) { return self.content(); }
void SetContentOf(ScrollRect& self, RectTransform* c) { self.SetContent(c); }
void SetNormalizedOf(ScrollRect& self, Vector2 p) { self.SetNormalizedPosition(p); }
bool PointerInputOn() { return EventSystem::PointerInputOn(); }

template <class Label>
void WrapLabel(const char* path) {
  script::ClassBuilder<Label>(path)
      .template Base<Graphic>()
      .template Field<&Label::text>("text")
      .template Field<&Label::fontSize>("fontSize")
      .template Field<&Label::color>("color")
      .Register();
}

}  // namespace

void Wrap_UIWidgets() {
  script::ClassBuilder<RectTransform>("Engine.RectTransform")
      .Base<Component>()
      .Field<&RectTransform::anchorMin>("anchorMin")
      .Field<&RectTransform::anchorMax>("anchorMax")
      .Field<&RectTransform::pivot>("pivot")
      .Field<&RectTransform::sizeDelta>("sizeDelta")
      .Property<&RectTransform::anchoredPosition, &SetAnchored>("anchoredPosition")
      .Property<&LocalPositionOf, &SetLocalPositionOf>("localPosition")
      .Property<&RectSize>("size")
      .Method<&SetSize>("SetSizeWithCurrentAnchors")
      .Enum("Axis", {{"Horizontal", 0}, {"Vertical", 1}})
      .Register();
  script::ClassBuilder<Canvas>("Engine.Canvas")
      .Base<Component>()
      .Field<&Canvas::sortingOrder>("sortingOrder")
      .Field<&Canvas::scaleFactor>("scaleFactor")
      .Register();
  script::ClassBuilder<CanvasGroup>("Engine.CanvasGroup")
      .Base<Component>()
      .Field<&CanvasGroup::alpha>("alpha")
      .Field<&CanvasGroup::interactable>("interactable")
      .Field<&CanvasGroup::blocksRaycasts>("blocksRaycasts")
      .Register();
  script::ClassBuilder<Camera>("Engine.Camera")
      .Base<Component>()
      .Field<&Camera::orthographic>("orthographic")
      .Field<&Camera::orthographicSize>("orthographicSize")
      .Field<&Camera::fieldOfView>("fieldOfView")
      .Field<&Camera::depth>("depth")
      .Register();
  script::ClassBuilder<EventSystem>("Engine.EventSystem")
      .Base<Component>()
      .StaticProperty<&EventSystem::current>("current")
      .StaticProperty<&PointerInputOn>("pointerInputOn")
      .Register();
  script::ClassBuilder<ScrollRect>("Engine.ScrollRect")
      .Base<Component>()
      .Field<&ScrollRect::horizontal>("horizontal")
      .Field<&ScrollRect::vertical>("vertical")
      .Property<&ContentOf, &SetContentOf>("content")
      .Property<&ScrollRect::normalizedPosition, &SetNormalizedOf>("normalizedPosition")
      .Register();
  WrapLabel<Text>("Engine.Text");
  WrapLabel<RichText>("Engine.RichText");
  script::ClassBuilder<Graphic>("Engine.Graphic")
      .Base<Component>()
      .Field<&Graphic::raycastTarget>("raycastTarget")
      .Register();
  script::ClassBuilder<Image>("Engine.Image")
      .Base<Graphic>()
      .Field<&Image::sprite, true>("sprite")
      .Field<&Image::color>("color")
      .Method<&Image::SetNativeSize>("SetNativeSize")
      .Register();
  script::ClassBuilder<SpriteRenderer>("Engine.SpriteRenderer")
      .Base<Component>()
      .Field<&SpriteRenderer::sprite, true>("sprite")
      .Field<&SpriteRenderer::color>("color")
      .Field<&SpriteRenderer::size>("size")
      .Register();
}
