#pragma once
// A camera's settings as the game reads and writes them; nothing is drawn.
#include "platform/engine/Component.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/Vector3.h"
#include "platform/engine/ui/UIMath.h"

namespace engine {

class Camera : public Component {
 public:
  bool orthographic = true;
  float orthographicSize = 5;
  float fieldOfView = 60;
  float depth = 0;
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  Color backgroundColor{0, 0, 0, 1};
  // The viewport on the screen, normalised (0 to 1 on both axes, origin at the bottom left).
  Rect rect{0, 0, 1, 1};

  // The viewport in screen pixels.
  Rect pixelRect() const;
  void SetPixelRect(const Rect& pixels);

  // The camera looks along +z from its position, unrotated: a world point maps to the screen
  // (pixels, origin at the bottom left; z the distance in front of the camera) and back. A
  // perspective camera scales by the distance; ScreenToWorldPoint takes it from the point's z.
  Vector3 WorldToScreenPoint(const Vector3& world) const;
  Vector3 ScreenToWorldPoint(const Vector3& screen) const;

  // The first enabled camera whose object is tagged as the main one (the last one set).
  static Camera* main();
  static void SetMain(Camera* camera);
};

}  // namespace engine
