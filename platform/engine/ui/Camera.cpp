/*
 * Converts points between world space and screen pixels for a camera, and keeps the reference
 * behind main(). Both conversions take the viewport from pixelRect() and the visible half height
 * from HalfHeight(), so a change to either function moves both directions together. The viewport
 * is stored as fractions of the screen, so its pixel size follows the current screen size.
 */
#include "platform/engine/ui/Camera.h"

#include <cmath>
#include <numbers>

#include "platform/engine/GameObject.h"
#include "platform/engine/ObjectRef.h"

namespace engine {
namespace {

ObjectRef<Camera> g_main;

}  // namespace

Rect Camera::pixelRect() const {
  const float w = static_cast<float>(DeviceProfile::ScreenWidth());
  const float h = static_cast<float>(DeviceProfile::ScreenHeight());
  return {rect.x * w, rect.y * h, rect.width * w, rect.height * h};
}

void Camera::SetPixelRect(const Rect& pixels) {
  const float w = static_cast<float>(DeviceProfile::ScreenWidth());
  const float h = static_cast<float>(DeviceProfile::ScreenHeight());
  // Without a screen size the fractions cannot be computed, so rect keeps its old value.
  if (w <= 0 || h <= 0) return;
  rect = {pixels.x / w, pixels.y / h, pixels.width / w, pixels.height / h};
}

namespace {

// World units from the viewport's centre to its top edge, at distance in front of the camera.
float HalfHeight(const Camera& camera, float distance) {
  if (camera.orthographic) return camera.orthographicSize;
  // Dividing by 360 rather than 180 halves the angle while turning degrees into radians: a
  // fieldOfView of 60 at distance 10 gives 10 * tan(30 degrees), about 5.77.
  return distance * static_cast<float>(std::tan(camera.fieldOfView * std::numbers::pi / 360.0));
}

}  // namespace

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const {
  const Vector3 eye = gameObject().transform().position();
  const Rect px = pixelRect();
  const float distance = world.z - eye.z;
  const float half = HalfHeight(*this, distance);
  // A perspective camera has no extent at distance 0; returning the viewport's centre avoids
  // dividing by zero.
  if (half == 0 || px.height == 0) return {px.x + px.width / 2, px.y + px.height / 2, distance};
  // The height sets the scale of both axes: orthographicSize 5 in a viewport 1000 pixels high
  // gives 100 pixels per unit.
  const float pixelsPerUnit = px.height / (2 * half);
  return {px.x + px.width / 2 + (world.x - eye.x) * pixelsPerUnit,
          px.y + px.height / 2 + (world.y - eye.y) * pixelsPerUnit, distance};
}

Vector3 Camera::ScreenToWorldPoint(const Vector3& screen) const {
  const Vector3 eye = gameObject().transform().position();
  const Rect px = pixelRect();
  const float half = HalfHeight(*this, screen.z);
  const float unitsPerPixel = px.height != 0 ? 2 * half / px.height : 0;
  return {eye.x + (screen.x - px.x - px.width / 2) * unitsPerPixel,
          eye.y + (screen.y - px.y - px.height / 2) * unitsPerPixel, eye.z + screen.z};
}

Camera* Camera::main() {
  Camera* camera = g_main.get();
  // A disabled main camera yields null; no other camera is looked for.
  return camera != nullptr && camera->isActiveAndEnabled() ? camera : nullptr;
}

void Camera::SetMain(Camera* camera) { g_main = camera; }

}  // namespace engine
