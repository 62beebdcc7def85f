#pragma once
// Tweens of one value kind over a property adapter: float, 2-, 3- and 4-vectors, rotations,
// colours and rectangles. An adapter reads and writes one property of one target and reports a
// target that is gone, which kills the tween. ValueTween<T>::Create is the library's factory for
// a kind; TransformTween is the reusable transform tween the manager caches.
#include <memory>
#include <string>
#include <utility>

#include "platform/engine/DeviceProfile.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/Quaternion.h"
#include "platform/engine/Vector4.h"
#include "platform/engine/Vector3.h"
#include "platform/engine/tween/Tween.h"
#include "platform/engine/ui/UIMath.h"

namespace engine {

inline float TweenLerp(float a, float b, float t) { return a + (b - a) * t; }
inline Vector2 TweenLerp(const Vector2& a, const Vector2& b, float t) { return a + (b - a) * t; }
inline Vector3 TweenLerp(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * t; }
inline Vector4 TweenLerp(const Vector4& a, const Vector4& b, float t) { return a + (b - a) * t; }
inline Color TweenLerp(const Color& a, const Color& b, float t) {
  return {TweenLerp(a.r, b.r, t), TweenLerp(a.g, b.g, t), TweenLerp(a.b, b.b, t), TweenLerp(a.a, b.a, t)};
}
inline Rect TweenLerp(const Rect& a, const Rect& b, float t) {
  return {TweenLerp(a.x, b.x, t), TweenLerp(a.y, b.y, t), TweenLerp(a.width, b.width, t),
          TweenLerp(a.height, b.height, t)};
}
// Spherical interpolation along the shorter arc; t outside 0 to 1 (overshooting eases) goes on
// turning the same way.
Quaternion TweenLerp(const Quaternion& a, const Quaternion& b, float t);

template <class T>
class PropertyAdapter {
 public:
  virtual ~PropertyAdapter() = default;
  // False when the target is gone.
  virtual bool Get(T& value) const = 0;
  virtual bool Set(const T& value) = 0;
};

// A property of an engine object through a getter and a setter.
template <class T, class Owner>
class ObjectPropertyAdapter final : public PropertyAdapter<T> {
 public:
  using Getter = T (*)(Owner&);
  using Setter = void (*)(Owner&, const T&);
  ObjectPropertyAdapter(Owner* owner, Getter get, Setter set) : owner_(owner), get_(get), set_(set) {}
  bool Get(T& value) const override {
    Owner* o = owner_.get();
    if (o == nullptr) return false;
    value = get_(*o);
    return true;
  }
  bool Set(const T& value) override {
    Owner* o = owner_.get();
    if (o == nullptr) return false;
    set_(*o, value);
    return true;
  }

 private:
  ObjectRef<Owner> owner_;
  Getter get_;
  Setter set_;
};

// A named property of a shared target (a material's colour, float or texture property).
template <class T, class Owner>
class NamedPropertyAdapter final : public PropertyAdapter<T> {
 public:
  using Getter = T (*)(Owner&, const std::string&);
  using Setter = void (*)(Owner&, const std::string&, const T&);
  NamedPropertyAdapter(const std::shared_ptr<Owner>& owner, std::string name, Getter get, Setter set)
      : owner_(owner), name_(std::move(name)), get_(get), set_(set) {}
  bool Get(T& value) const override {
    auto o = owner_.lock();
    if (!o) return false;
    value = get_(*o, name_);
    return true;
  }
  bool Set(const T& value) override {
    auto o = owner_.lock();
    if (!o) return false;
    set_(*o, name_, value);
    return true;
  }

 private:
  std::weak_ptr<Owner> owner_;
  std::string name_;
  Getter get_;
  Setter set_;
};

template <class T>
class ValueTween : public Tween {
 public:
  using Value = T;
  // The library's factory for this value kind: a new, uninitialised tween.
  static std::shared_ptr<ValueTween> Create() { return std::shared_ptr<ValueTween>(new ValueTween()); }

  // Towards to over duration seconds; the start is read when the tween first runs.
  std::shared_ptr<ValueTween> Init(std::shared_ptr<PropertyAdapter<T>> adapter, const T& to, float duration) {
    adapter_ = std::move(adapter);
    to_ = to;
    hasFrom_ = false;
    SetDuration(duration);
    return Typed();
  }
  // From a given start value.
  std::shared_ptr<ValueTween> Init(std::shared_ptr<PropertyAdapter<T>> adapter, const T& from, const T& to,
                                   float duration) {
    Init(std::move(adapter), to, duration);
    from_ = from;
    hasFrom_ = true;
    return Typed();
  }

  const T& from() const { return from_; }
  const T& to() const { return to_; }

 protected:
  ValueTween() = default;
  bool Begin() override {
    if (!adapter_) return false;
    if (hasFrom_) return true;
    return adapter_->Get(from_);
  }
  bool Apply(float e) override { return adapter_ && adapter_->Set(TweenLerp(from_, to_, e)); }
  std::shared_ptr<ValueTween> Typed() { return std::static_pointer_cast<ValueTween>(shared_from_this()); }
  void SetTo(const T& to) { to_ = to; }
  void Forget() {
    adapter_.reset();
    hasFrom_ = false;
  }

 private:
  std::shared_ptr<PropertyAdapter<T>> adapter_;
  T from_{};
  T to_{};
  bool hasFrom_ = false;
};

using FloatTween = ValueTween<float>;
using Vector2Tween = ValueTween<Vector2>;
using Vector3Tween = ValueTween<Vector3>;
using Vector4Tween = ValueTween<Vector4>;
using QuaternionTween = ValueTween<Quaternion>;
using ColorTween = ValueTween<Color>;
using RectTween = ValueTween<Rect>;

// A 3-vector property of a transform; reusable through TweenManager::TakeTransformTween.
class TransformTween final : public ValueTween<Vector3> {
 public:
  enum class Property : int { Position, LocalPosition, LocalScale, EulerAngles, LocalEulerAngles };

  TransformTween() = default;
  // Points the tween at a property of the transform of object.
  std::shared_ptr<TransformTween> Target(GameObject* object, Property property);
  std::shared_ptr<TransformTween> Init(const Vector3& to, float duration);
  Property property() const { return property_; }

 private:
  friend class TweenManager;
  // Back to a fresh tween for the next user.
  void Recycle();
  Property property_ = Property::Position;
};

}  // namespace engine
