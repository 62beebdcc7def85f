/*
 * Blends rotations and connects tweens to the properties of a transform. TransformTween::Target
 * installs an adapter that reads and writes the chosen property through a reference to the object,
 * and Init then sets the end value and duration without touching that adapter. Recycle returns a
 * used tween to its defaults, for TweenManager's cache.
 */
#include "platform/engine/tween/ValueTween.h"

#include <cmath>

namespace engine {

// Spherical blend at constant turning speed. For rotations 90 degrees apart theta is 45 degrees,
// and at t = 0.5 both weights are sin 22.5 / sin 45, about 0.54.
Quaternion TweenLerp(const Quaternion& a, const Quaternion& b, float t) {
  double ax = a.x, ay = a.y, az = a.z, aw = a.w;
  double bx = b.x, by = b.y, bz = b.z, bw = b.w;
  double dot = ax * bx + ay * by + az * bz + aw * bw;
  // A quaternion and its negative are the same rotation; flipping one takes the shorter way round.
  if (dot < 0) {
    bx = -bx, by = -by, bz = -bz, bw = -bw;
    dot = -dot;
  }
  double wa, wb;
  // Near-equal rotations, under about 4 degrees apart, make sin(theta) tiny, so the weights become
  // linear to avoid dividing by it. The slight loss of length is made good by Normalized.
  if (dot > 0.9995) {
    wa = 1 - t;
    wb = t;
  } else {
    const double theta = std::acos(dot);
    const double s = std::sin(theta);
    wa = std::sin((1 - t) * theta) / s;
    wb = std::sin(t * theta) / s;
  }
  return Quaternion{static_cast<float>(wa * ax + wb * bx), static_cast<float>(wa * ay + wb * by),
                    static_cast<float>(wa * az + wb * bz), static_cast<float>(wa * aw + wb * bw)}
      .Normalized();
}

namespace {

using Prop = TransformTween::Property;

Vector3 GetProp(Prop p, GameObject& go) {
  Transform& t = go.transform();
  switch (p) {
    case Prop::Position: return t.position();
    case Prop::LocalPosition: return t.localPosition();
    case Prop::LocalScale: return t.localScale();
    case Prop::EulerAngles: return t.eulerAngles();
    case Prop::LocalEulerAngles: return t.localEulerAngles();
  }
  return {};
}

void SetProp(Prop p, GameObject& go, const Vector3& v) {
  Transform& t = go.transform();
  switch (p) {
    case Prop::Position: t.SetPosition(v); break;
    case Prop::LocalPosition: t.SetLocalPosition(v); break;
    case Prop::LocalScale: t.SetLocalScale(v); break;
    case Prop::EulerAngles: t.SetEulerAngles(v); break;
    case Prop::LocalEulerAngles: t.SetLocalEulerAngles(v); break;
  }
}

// Looks the object up again on each access instead of keeping a bare pointer, and returns false
// when it is gone so that the caller can stop.
class TransformAdapter final : public PropertyAdapter<Vector3> {
 public:
  TransformAdapter(GameObject* object, Prop property) : object_(object), property_(property) {}
  bool Get(Vector3& value) const override {
    GameObject* go = object_.get();
    if (go == nullptr) return false;
    value = GetProp(property_, *go);
    return true;
  }
  bool Set(const Vector3& value) override {
    GameObject* go = object_.get();
    if (go == nullptr) return false;
    SetProp(property_, *go, value);
    return true;
  }

 private:
  ObjectRef<GameObject> object_;
  Prop property_;
};

}  // namespace

std::shared_ptr<TransformTween> TransformTween::Target(GameObject* object, Property property) {
  property_ = property;
  // The current end value and duration are passed back in, so changing the target keeps them. The
  // call is qualified because TransformTween has an Init of its own, which would leave the adapter
  // alone.
  ValueTween<Vector3>::Init(std::make_shared<TransformAdapter>(object, property), to(), duration());
  return std::static_pointer_cast<TransformTween>(shared_from_this());
}

std::shared_ptr<TransformTween> TransformTween::Init(const Vector3& to, float duration) {
  // Keeps the adapter set by Target; only the end and the duration change.
  SetTo(to);
  SetDuration(duration);
  return std::static_pointer_cast<TransformTween>(shared_from_this());
}

// ResetTiming has to come before SetDelay: it clears begun_, and SetDelay copies the new delay
// into the running countdown only while that is false. Clearing the callbacks also releases
// whatever they captured. The duration is left as it was until Init sets it.
void TransformTween::Recycle() {
  Forget();
  ResetTiming();
  SetEase(EaseType::Linear);
  SetLoops(1, LoopType::None);
  SetDelay(0);
  OnStart(nullptr);
  OnLoopComplete(nullptr);
  OnComplete(nullptr);
  ResetState();
}

}  // namespace engine
