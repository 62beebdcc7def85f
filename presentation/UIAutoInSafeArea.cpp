/*
 * Projects two opposite corners of the rectangle to the screen, measures how far they pass the
 * safe area and moves the object by that amount. Awake must run first to fill rt; without it, a
 * main camera or the top canvas, nothing moves.
 */
#include "presentation/UIAutoInSafeArea.h"

#include "platform/engine/DeviceProfile.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/ui/Camera.h"
#include "presentation/UIManager.h"

void UIAutoInSafeArea::Awake() { rt = engine::RectTransform::Of(gameObject()); }

void UIAutoInSafeArea::DoIt() {
  engine::Camera* camera = engine::Camera::main();
  engine::RectTransform* rect = rt.get();
  UIManager* ui = UIManager::Instance();
  engine::GameObject* top = ui != nullptr ? ui->Canvas_Top.get() : nullptr;
  if (camera == nullptr || rect == nullptr || top == nullptr) return;

  const engine::Vector3 p = rect->gameObject().transform().position();
  const engine::Vector2 pivot = rect->pivot;
  const engine::Rect local = rect->rect();
  // The x scale serves both axes, so the canvas is taken to be scaled evenly.
  const float s = top->transform().localScale().x;
  const engine::Rect area = engine::DeviceProfile::SafeArea();

  const engine::Vector3 screen = camera->WorldToScreenPoint(p);
  float bx = screen.x, by = screen.y;
  // With p.x 10, scale 0.5, pivot 0.5 and width 8, the left edge is 10 - 2 = 8 and the right edge
  // 12.
  const float lx = p.x - s * pivot.x * local.width;
  const float ly = p.y - s * pivot.y * local.height;
  const engine::Vector3 l = camera->WorldToScreenPoint({lx, ly, 0});
  const engine::Vector3 u = camera->WorldToScreenPoint({lx + s * local.width, ly + s * local.height, 0});
  if (l.y < area.y) {
    by += area.y - l.y;
  } else if (u.y > area.y + area.height) {
    by -= u.y - (area.y + area.height);
  }
  if (l.x < area.x) {
    bx += area.x - l.x;
  } else if (u.x > area.x + area.width) {
    bx -= u.x - (area.x + area.width);
  }
  rect->gameObject().transform().SetPosition(camera->ScreenToWorldPoint({bx, by, 0}));
}
