#pragma once
// Makes the graphics of the canvas on its object hit-testable by the event system: those whose
// nearest enabled canvas is that one (a canvas below it needs a raycaster of its own). Graphics
// turned away from the screen are skipped while ignoreReversedGraphics is set.
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/ui/UIMath.h"

namespace engine {

class Canvas;
class Graphic;

// One graphic under a screen point.
struct RaycastResult {
  Graphic* graphic = nullptr;
  GameObject* gameObject = nullptr;
  Canvas* canvas = nullptr;  // the graphic's own canvas
  int sortingOrder = 0;      // the order it is drawn in
  int depth = 0;             // its place in the drawing of its root canvas (later is on top)
  float cameraDepth = 0;     // of the root canvas's camera (0 without one)
  bool overlay = true;       // the root canvas has no camera: drawn over every camera
  Vector2 screenPosition;
};

class GraphicRaycaster : public Component {
 public:
  bool ignoreReversedGraphics = true;

  // Appends the hits of this raycaster's graphics at the screen point, unsorted.
  void Raycast(const Vector2& screen, std::vector<RaycastResult>& results) const;

  // The raycasters that are active and enabled, in the order they were enabled.
  static std::vector<GraphicRaycaster*> Active();

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace engine
