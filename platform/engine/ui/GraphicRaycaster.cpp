#include "platform/engine/ui/GraphicRaycaster.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/DeviceProfile.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/ui/Camera.h"
#include "platform/engine/ui/Canvas.h"
#include "platform/engine/ui/CanvasGroup.h"
#include "platform/engine/ui/Graphic.h"
#include "platform/engine/ui/RectTransform.h"

namespace engine {
namespace {

std::vector<ObjectRef<GraphicRaycaster>>& Registered() {
  static std::vector<ObjectRef<GraphicRaycaster>> list;
  return list;
}

Canvas* EnabledCanvasOn(const GameObject& object) {
  for (Canvas* c : object.GetComponents<Canvas>())
    if (c->enabled()) return c;
  return nullptr;
}

// The canvas a graphic belongs to: the nearest enabled one on its object or above.
Canvas* OwnCanvas(const GameObject& object) {
  for (const GameObject* at = &object; at != nullptr; at = at->parent())
    if (Canvas* c = EnabledCanvasOn(*at)) return c;
  return nullptr;
}

Canvas* RootCanvas(Canvas* canvas) {
  Canvas* root = canvas;
  for (const GameObject* at = canvas->gameObject().parent(); at != nullptr; at = at->parent())
    if (Canvas* c = EnabledCanvasOn(*at)) root = c;
  return root;
}

int SortingOrderOf(Canvas* canvas) {
  for (const GameObject* at = &canvas->gameObject(); at != nullptr; at = at->parent()) {
    Canvas* c = EnabledCanvasOn(*at);
    if (c != nullptr && (c->overrideSorting || RootCanvas(c) == c)) return c->sortingOrder;
  }
  return canvas->sortingOrder;
}

// The canvas groups from the graphic up: one that does not block raycasts hides it, up to and
// including the first group that ignores its parents; a canvas with its own sorting ends the
// walk after its object.
bool GroupsLetThrough(const GameObject& object) {
  bool ignoreParents = false;
  for (const GameObject* at = &object; at != nullptr; at = at->parent()) {
    bool stop = false;
    for (const auto& component : at->components()) {
      if (component->IsDestroying()) continue;
      if (auto* canvas = dynamic_cast<Canvas*>(component.get()); canvas && canvas->overrideSorting) stop = true;
      auto* group = dynamic_cast<CanvasGroup*>(component.get());
      if (group == nullptr || !group->enabled()) continue;
      if (!ignoreParents && group->ignoreParentGroups) {
        ignoreParents = true;
        if (!group->blocksRaycasts) return false;
      } else if (!ignoreParents && !group->blocksRaycasts) {
        return false;
      }
    }
    if (stop) break;
  }
  return true;
}

// Whether the screen ray (along +z in the root canvas's space, from the point p there) meets the
// graphic's rectangle: inside from its left and bottom edges up to, not including, its right and
// top ones.
bool RectangleContains(const RectTransform& rect, const Transform& root, const Vector3& p, bool skipReversed) {
  const Transform& t = rect.gameObject().transform();
  if (skipReversed) {
    const Vector3 facing = (root.rotation().Inverse() * t.rotation()) * Vector3{0, 0, 1};
    if (facing.z <= 0) return false;
  }
  Vector3 origin, direction;
  if (!t.InverseTransformPoint(root.TransformPoint(p), origin)) return false;
  if (!t.InverseTransformVector(root.TransformVector({0, 0, 1}), direction)) return false;
  if (std::abs(direction.z) < 1e-12f) return false;  // seen edge on
  const float along = -origin.z / direction.z;
  const float x = origin.x + direction.x * along;
  const float y = origin.y + direction.y * along;
  const Rect r = rect.rect();
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

}  // namespace

void GraphicRaycaster::OnEnable() {
  auto& list = Registered();
  std::erase_if(list, [this](const ObjectRef<GraphicRaycaster>& r) { return r == nullptr || r.get() == this; });
  list.emplace_back(this);
}

void GraphicRaycaster::OnDisable() {
  std::erase_if(Registered(), [this](const ObjectRef<GraphicRaycaster>& r) { return r == nullptr || r.get() == this; });
}

std::vector<GraphicRaycaster*> GraphicRaycaster::Active() {
  std::vector<GraphicRaycaster*> active;
  for (const auto& r : Registered())
    if (r && r->isActiveAndEnabled() && !r->IsDestroying()) active.push_back(r.get());
  return active;
}

void GraphicRaycaster::Raycast(const Vector2& screen, std::vector<RaycastResult>& results) const {
  Canvas* canvas = EnabledCanvasOn(gameObject());
  if (canvas == nullptr || !isActiveAndEnabled()) return;
  Canvas* root = RootCanvas(canvas);
  Camera* camera = root->worldCamera.get();
  if (camera != nullptr && !camera->isActiveAndEnabled()) camera = nullptr;
  const Rect area = camera ? camera->pixelRect()
                           : Rect{0, 0, static_cast<float>(DeviceProfile::ScreenWidth()),
                                  static_cast<float>(DeviceProfile::ScreenHeight())};
  if (camera && (screen.x < area.x || screen.x > area.x + area.width || screen.y < area.y ||
                 screen.y > area.y + area.height))
    return;
  const float scale = root->scaleFactor != 0 ? root->scaleFactor : 1;
  const Vector3 p{(screen.x - (area.x + area.width / 2)) / scale, (screen.y - (area.y + area.height / 2)) / scale, 0};
  const Transform& rootTransform = root->gameObject().transform();
  const int sortingOrder = SortingOrderOf(canvas);

  // Depth first in drawing order over the root canvas's active tree; depth counts every graphic
  // drawn, so that a later one (on top) has the greater depth.
  int depth = 0;
  std::vector<const GameObject*> stack{&root->gameObject()};
  while (!stack.empty()) {
    const GameObject* at = stack.back();
    stack.pop_back();
    if (!at->activeInHierarchy()) continue;
    for (Graphic* graphic : at->GetComponents<Graphic>()) {
      if (!graphic->isActiveAndEnabled()) continue;
      const int d = depth++;
      if (!graphic->raycastTarget || OwnCanvas(*at) != canvas) continue;
      const RectTransform* rect = RectTransform::Of(*at);
      if (rect == nullptr || !RectangleContains(*rect, rootTransform, p, ignoreReversedGraphics)) continue;
      if (!GroupsLetThrough(*at)) continue;
      results.push_back({graphic, const_cast<GameObject*>(at), canvas, sortingOrder, d,
                         camera ? camera->depth : 0.0f, camera == nullptr, screen});
    }
    for (int i = at->childCount() - 1; i >= 0; --i) {
      const GameObject* child = at->GetChild(i);
      if (!child->IsDestroying()) stack.push_back(child);
    }
  }
}

}  // namespace engine
