#include "platform/engine/ui/EventSystem.h"

#include <algorithm>
#include <tuple>

#include "platform/engine/input/Input.h"

namespace engine {

std::vector<RaycastResult> EventSystem::RaycastAll(const Vector2& screen) const {
  std::vector<RaycastResult> results;
  std::vector<int> order;  // the raycaster each result came from: a later one draws on top
  int index = 0;
  for (GraphicRaycaster* raycaster : GraphicRaycaster::Active()) {
    raycaster->Raycast(screen, results);
    order.resize(results.size(), index++);
  }
  std::vector<size_t> positions(results.size());
  for (size_t i = 0; i < positions.size(); ++i) positions[i] = i;
  auto key = [&](size_t i) {
    const RaycastResult& r = results[i];
    return std::make_tuple(r.overlay, r.cameraDepth, r.sortingOrder, order[i], r.depth);
  };
  std::stable_sort(positions.begin(), positions.end(), [&](size_t a, size_t b) { return key(a) > key(b); });
  std::vector<RaycastResult> sorted;
  sorted.reserve(results.size());
  for (size_t i : positions) sorted.push_back(results[i]);
  return sorted;
}

bool EventSystem::IsPointerOverGameObject(int pointerId) const {
  if (!isActiveAndEnabled()) return false;
  if (pointerId == kMousePointerId) return !RaycastAll(Input::mousePosition()).empty();
  for (int i = 0; i < Input::touchCount(); ++i) {
    const Touch touch = Input::GetTouch(i);
    if (touch.fingerId != pointerId) continue;
    if (touch.phase == TouchPhase::Ended || touch.phase == TouchPhase::Canceled) return false;
    return !RaycastAll(touch.position).empty();
  }
  return false;
}

}  // namespace engine
