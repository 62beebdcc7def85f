/*
 * Turns touches into press, drag and click calls on UI objects, and answers what lies under a
 * screen point. Update() keeps one Pointer per finger from the frame it goes down until it lifts,
 * remembering which objects took the press, click and drag. Those targets are chosen once, at the
 * press, by walking up from the topmost hit. Hit() and IsPointerOverGameObject() both rest on
 * RaycastAll(), which merges the results of the active raycasters into one order.
 */
#include "platform/engine/ui/EventSystem.h"

#include <algorithm>
#include <tuple>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/input/Input.h"

namespace engine {
namespace {

template <class Handler>
bool Handles(const GameObject& object) {
  for (const auto& c : object.components())
    if (!c->IsDestroying() && c->isActiveAndEnabled() && dynamic_cast<Handler*>(c.get()) != nullptr) return true;
  return false;
}

// The object, from object upwards, that has an active and enabled handler of that kind.
template <class Handler>
GameObject* HandlerOf(GameObject* object) {
  for (GameObject* at = object; at != nullptr; at = at->parent())
    if (Handles<Handler>(*at)) return at;
  return nullptr;
}

// Calls every active and enabled handler of that kind on object.
template <class Handler, class F>
void Execute(GameObject* object, const char* name, F&& call) {
  if (object == nullptr) return;
  for (Component* c : object->GetComponents<Component>()) {
    auto* handler = dynamic_cast<Handler*>(c);
    // Enabled state is checked just before each call, so a handler disabled by an earlier one on
    // the same object is skipped.
    if (handler != nullptr && c->isActiveAndEnabled()) Engine::Call(c, name, [&] { call(*handler); });
  }
}

}  // namespace

GameObject* EventSystem::Hit(const Vector2& screen) const {
  auto hits = RaycastAll(screen);
  return hits.empty() ? nullptr : hits.front().gameObject;
}

void EventSystem::Update() {
  // Fingers that vanished without being lifted (an input reset) are forgotten.
  std::erase_if(pointers_, [](const auto& entry) {
    for (int i = 0; i < Input::touchCount(); ++i)
      if (Input::GetTouch(i).fingerId == entry.first) return false;
    return true;
  });
  for (int i = 0; i < Input::touchCount(); ++i) {
    const Touch touch = Input::GetTouch(i);
    if (touch.phase == TouchPhase::Began) {
      Pointer p;
      p.data = {touch.position, touch.position, {}, touch.fingerId};
      GameObject* over = Hit(touch.position);
      GameObject* down = HandlerOf<IPointerDownHandler>(over);
      Execute<IPointerDownHandler>(down, "OnPointerDown", [&](auto& h) { h.OnPointerDown(p.data); });
      p.click = HandlerOf<IPointerClickHandler>(over);
      // An object with only a click handler still becomes the press target, and so can receive
      // OnPointerUp.
      p.press = down ? down : p.click.get();
      p.drag = HandlerOf<IDragHandler>(over);
      p.eligibleForClick = true;
      pointers_[touch.fingerId] = p;
    }
    auto found = pointers_.find(touch.fingerId);
    // A finger whose start was not seen here has no entry and is ignored.
    if (found == pointers_.end()) continue;
    Pointer& p = found->second;
    // The delta needs the previous position, so it is taken before that is overwritten.
    p.data.delta = touch.position - p.data.position;
    p.data.position = touch.position;

    if (touch.phase == TouchPhase::Moved && p.drag) {
      const Vector2 moved = touch.position - p.data.pressPosition;
      const float threshold = static_cast<float>(pixelDragThreshold);
      // Squared lengths are compared, which saves a square root: a move of 6 and 8 pixels gives 36
      // + 64 = 100 and just reaches a threshold of 10.
      if (!p.dragging && moved.x * moved.x + moved.y * moved.y >= threshold * threshold) {
        Execute<IBeginDragHandler>(p.drag.get(), "OnBeginDrag", [&](auto& h) { h.OnBeginDrag(p.data); });
        p.dragging = true;
        if (p.press && p.press.get() != p.drag.get()) {
          Execute<IPointerUpHandler>(p.press.get(), "OnPointerUp", [&](auto& h) { h.OnPointerUp(p.data); });
          // Clearing press keeps the lift from sending a second OnPointerUp. When press and drag
          // are the same object this block is skipped, so a click stays possible after the drag.
          p.press = nullptr;
          p.eligibleForClick = false;
        }
      }
      if (p.dragging) Execute<IDragHandler>(p.drag.get(), "OnDrag", [&](auto& h) { h.OnDrag(p.data); });
    }

    if (!IsLifted(touch.phase)) continue;
    // The entry is copied and erased first, so the calls below work on the copy and the finger is
    // already forgotten when they run.
    const Pointer ended = p;
    pointers_.erase(found);
    GameObject* press = ended.press.get();
    Execute<IPointerUpHandler>(press, "OnPointerUp", [&](auto& h) { h.OnPointerUp(ended.data); });
    GameObject* click = ended.click.get();
    // The handler is looked up again from the lift point, so sliding between two children of one
    // button still clicks it.
    if (touch.phase == TouchPhase::Ended && ended.eligibleForClick && click != nullptr &&
        HandlerOf<IPointerClickHandler>(Hit(touch.position)) == click)
      Execute<IPointerClickHandler>(click, "OnPointerClick", [&](auto& h) { h.OnPointerClick(ended.data); });
    if (ended.dragging)
      Execute<IEndDragHandler>(ended.drag.get(), "OnEndDrag", [&](auto& h) { h.OnEndDrag(ended.data); });
  }
}

std::vector<RaycastResult> EventSystem::RaycastAll(const Vector2& screen) const {
  std::vector<RaycastResult> results;
  std::vector<int> order;  // the raycaster each result came from: a later one draws on top
  int index = 0;
  for (GraphicRaycaster* raycaster : GraphicRaycaster::Active()) {
    raycaster->Raycast(screen, results);
    // Only the newly added slots get this index: two results from the first raycaster and one from
    // the second give 0, 0, 1.
    order.resize(results.size(), index++);
  }
  // Indices are sorted instead of results, because order runs parallel to results and must keep
  // matching it.
  std::vector<size_t> positions(results.size());
  for (size_t i = 0; i < positions.size(); ++i) positions[i] = i;
  auto key = [&](size_t i) {
    const RaycastResult& r = results[i];
    // Fields are compared left to right, each one deciding only when those before it are equal;
    // with the descending sort, overlay results come first.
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
    // A finger lifted this frame is still listed among the touches but no longer counts as over
    // anything.
    if (IsLifted(touch.phase)) return false;
    return !RaycastAll(touch.position).empty();
  }
  return false;
}

}  // namespace engine
