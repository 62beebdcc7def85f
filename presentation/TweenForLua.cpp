/*
 * Builds tweens by pairing a getter and a setter of one property with a target, then handing that
 * adapter, the end value and the duration to the tween library. The public functions differ mainly
 * in the pair they supply, while a few local helpers check the target and assemble the tween.
 * Position, scale and Euler tweens come from the tween manager instead, and spline tweens first
 * prepare a path. A null target throws std::invalid_argument, but a path that cannot be loaded
 * gives a null result.
 */
#include "presentation/TweenForLua.h"

#include <stdexcept>

#include "platform/engine/GameObject.h"

using namespace engine;

namespace {

// An unstarted tween of a property of an engine object, towards to, its start read when it runs.
template <class T, class Owner>
std::shared_ptr<ValueTween<T>> Make(Owner* target, T (*get)(Owner&), void (*set)(Owner&, const T&), const T& to,
                                    float duration) {
  // Failing here puts the error at the script's call, not at the later moment when the tween first
  // reads the property.
  if (target == nullptr) throw std::invalid_argument("no target to tween");
  auto adapter = std::make_shared<ObjectPropertyAdapter<T, Owner>>(target, get, set);
  return ValueTween<T>::Create()->Init(std::move(adapter), to, duration);
}

// The counterpart of Make for a material property that is looked up by name. The name goes to the
// getter and the setter on each access, and it is not checked here against the material.
template <class T>
std::shared_ptr<ValueTween<T>> MakeNamed(const TweenForLua::Material& target, const std::string& name,
                                         T (*get)(engine::Material&, const std::string&),
                                         void (*set)(engine::Material&, const std::string&, const T&), const T& to,
                                         float duration) {
  // This tests the shared pointer for being empty, since the accessors take the material by
  // reference and need a real object.
  if (!target) throw std::invalid_argument("no material to tween");
  auto adapter = std::make_shared<NamedPropertyAdapter<T, engine::Material>>(target, name, get, set);
  return ValueTween<T>::Create()->Init(std::move(adapter), to, duration);
}

// Gets its tween from the shared manager and points it at the object and property before Init
// supplies the end value. No accessor pair is needed, because the property enumerator says what to
// move.
TweenForLua::TransformTween TransformTo(GameObject* go, TransformTween::Property property, const Vector3& to,
                                        float duration) {
  if (go == nullptr) throw std::invalid_argument("no transform to tween");
  auto tween = TweenManager::Instance().TakeTransformTween();
  tween->Target(go, property);
  return tween->Init(to, duration);
}

// Builds a rotation tween for either space. Unlike the tweens from Make, it fixes its start now:
// if the object turns between this call and the start of play, the tween still begins from the
// earlier rotation.
TweenForLua::QuaternionTween RotationOf(GameObject* go, bool local, const Quaternion& to, float duration) {
  if (go == nullptr) throw std::invalid_argument("no transform to tween");
  // Plain function pointers can hold either pair below because the lambdas capture nothing; a
  // capturing lambda would not convert.
  Quaternion (*get)(GameObject&);
  void (*set)(GameObject&, const Quaternion&);
  if (local) {
    get = [](GameObject& g) { return g.transform().localRotation(); };
    set = [](GameObject& g, const Quaternion& q) { g.transform().SetLocalRotation(q); };
  } else {
    get = [](GameObject& g) { return g.transform().rotation(); };
    set = [](GameObject& g, const Quaternion& q) { g.transform().SetRotation(q); };
  }
  auto adapter = std::make_shared<ObjectPropertyAdapter<Quaternion, GameObject>>(go, get, set);
  // The start is the rotation at the time of the call.
  return QuaternionTween::Create()->Init(std::move(adapter), get(*go), to, duration);
}

// The alpha of a colour member.
template <class Owner>
TweenForLua::FloatTween AlphaOfColor(Owner* target, float to, float duration) {
  // The template arguments are spelled out because a lambda does not convert to a function pointer
  // while they are being deduced. The setter touches only the alpha, so red, green and blue set
  // elsewhere during the tween are kept.
  return Make<float, Owner>(
      target, [](Owner& o) { return o.color.a; }, [](Owner& o, const float& a) { o.color.a = a; }, to, duration);
}

// Tweens the whole colour, alpha included. Run together with an alpha tween on the same target,
// the two overwrite each other's alpha, and the last one to write wins.
template <class Owner>
TweenForLua::ColorTween ColorOf(Owner* target, const Color& to, float duration) {
  return Make<Color, Owner>(
      target, [](Owner& o) { return o.color; }, [](Owner& o, const Color& c) { o.color = c; }, to, duration);
}

}  // namespace

TweenForLua::TransformTween TweenForLua::PositionTo(GameObject* go, const Vector3& to, float duration) {
  // The engine:: prefix is needed: inside this class TransformTween is the alias for a shared
  // pointer, which has no Property.
  return TransformTo(go, engine::TransformTween::Property::Position, to, duration);
}
TweenForLua::TransformTween TweenForLua::LocalPositionTo(GameObject* go, const Vector3& to, float duration) {
  return TransformTo(go, engine::TransformTween::Property::LocalPosition, to, duration);
}
TweenForLua::TransformTween TweenForLua::LocalScaleTo(GameObject* go, const Vector3& to, float duration) {
  return TransformTo(go, engine::TransformTween::Property::LocalScale, to, duration);
}
// Takes the angles as a vector and goes through the transform tween, whereas RotationTo takes a
// quaternion and goes through a property adapter.
TweenForLua::TransformTween TweenForLua::EulersTo(GameObject* go, const Vector3& to, float duration) {
  return TransformTo(go, engine::TransformTween::Property::EulerAngles, to, duration);
}
TweenForLua::TransformTween TweenForLua::LocalEulersTo(GameObject* go, const Vector3& to, float duration) {
  return TransformTo(go, engine::TransformTween::Property::LocalEulerAngles, to, duration);
}
TweenForLua::QuaternionTween TweenForLua::RotationTo(GameObject* go, const Quaternion& to, float duration) {
  // False selects the world rotation for both the getter and the setter; the two must use the same
  // space, or the tween would jump.
  return RotationOf(go, false, to, duration);
}
TweenForLua::QuaternionTween TweenForLua::LocalRotationTo(GameObject* go, const Quaternion& to, float duration) {
  return RotationOf(go, true, to, duration);
}

// Changes the color member of the renderer itself; the overload for a material changes a named
// property of that material instead.
TweenForLua::ColorTween TweenForLua::ColorTo(SpriteRenderer* target, const Color& to, float duration) {
  return ColorOf(target, to, duration);
}
TweenForLua::FloatTween TweenForLua::AlphaTo(SpriteRenderer* target, float to, float duration) {
  return AlphaOfColor(target, to, duration);
}

TweenForLua::ColorTween TweenForLua::ColorTo(const Material& target, const Color& to, float duration,
                                             const std::string& propertyName) {
  // Within this class the name Material means the shared pointer, so the lambdas have to write
  // engine::Material for the object they receive.
  return MakeNamed<Color>(
      target, propertyName, [](engine::Material& m, const std::string& n) { return m.GetColor(n); },
      [](engine::Material& m, const std::string& n, const Color& c) { m.SetColor(n, c); }, to, duration);
}
TweenForLua::FloatTween TweenForLua::AlphaTo(const Material& target, float to, float duration,
                                             const std::string& propertyName) {
  return MakeNamed<float>(
      target, propertyName, [](engine::Material& m, const std::string& n) { return m.GetColor(n).a; },
      [](engine::Material& m, const std::string& n, const float& a) {
        // The alpha is written as part of a whole colour, so the current colour is read back on
        // each step and only its alpha replaced. With red 1, green 0.5 and blue 0 in the material,
        // writing alpha 0.25 leaves those three as they are.
        Color c = m.GetColor(n);
        c.a = a;
        m.SetColor(n, c);
      },
      to, duration);
}
TweenForLua::FloatTween TweenForLua::FloatTo(const Material& target, float to, float duration,
                                             const std::string& propertyName) {
  return MakeNamed<float>(
      target, propertyName, [](engine::Material& m, const std::string& n) { return m.GetFloat(n); },
      [](engine::Material& m, const std::string& n, const float& v) { m.SetFloat(n, v); }, to, duration);
}
// All four components move together under one property name, so a separate tween on one of them
// would be overwritten.
TweenForLua::Vector4Tween TweenForLua::Vector4To(const Material& target, const Vector4& to, float duration,
                                                 const std::string& propertyName) {
  return MakeNamed<Vector4>(
      target, propertyName, [](engine::Material& m, const std::string& n) { return m.GetVector(n); },
      [](engine::Material& m, const std::string& n, const Vector4& v) { m.SetVector(n, v); }, to, duration);
}
// The name is that of the texture whose offset moves, not of a property that holds the offset.
TweenForLua::Vector2Tween TweenForLua::TextureOffsetTo(const Material& target, const Vector2& to, float duration,
                                                       const std::string& propertyName) {
  return MakeNamed<Vector2>(
      target, propertyName, [](engine::Material& m, const std::string& n) { return m.GetTextureOffset(n); },
      [](engine::Material& m, const std::string& n, const Vector2& v) { m.SetTextureOffset(n, v); }, to, duration);
}
// As with the offset, the name selects the texture. Offset and scale have separate accessors, so
// one tween of each can be made for the same texture.
TweenForLua::Vector2Tween TweenForLua::TextureScaleTo(const Material& target, const Vector2& to, float duration,
                                                      const std::string& propertyName) {
  return MakeNamed<Vector2>(
      target, propertyName, [](engine::Material& m, const std::string& n) { return m.GetTextureScale(n); },
      [](engine::Material& m, const std::string& n, const Vector2& v) { m.SetTextureScale(n, v); }, to, duration);
}

// The end value reaches SetVolume without a range check here, and the same holds for the pitch and
// pan functions below.
TweenForLua::FloatTween TweenForLua::VolumeTo(AudioSource* target, float to, float duration) {
  return Make<float, AudioSource>(
      target, [](AudioSource& s) { return s.volume(); }, [](AudioSource& s, const float& v) { s.SetVolume(v); }, to,
      duration);
}
TweenForLua::FloatTween TweenForLua::PitchTo(AudioSource* target, float to, float duration) {
  return Make<float, AudioSource>(
      target, [](AudioSource& s) { return s.pitch(); }, [](AudioSource& s, const float& v) { s.SetPitch(v); }, to,
      duration);
}
TweenForLua::FloatTween TweenForLua::PanStereoTo(AudioSource* target, float to, float duration) {
  return Make<float, AudioSource>(
      target, [](AudioSource& s) { return s.panStereo(); }, [](AudioSource& s, const float& v) { s.SetPanStereo(v); },
      to, duration);
}

// Neither this function nor OrthographicSizeTo looks at the camera's projection mode; the caller
// picks the one that suits the camera.
TweenForLua::FloatTween TweenForLua::FieldOfViewTo(Camera* target, float to, float duration) {
  return Make<float, Camera>(
      target, [](Camera& c) { return c.fieldOfView; }, [](Camera& c, const float& v) { c.fieldOfView = v; }, to,
      duration);
}
TweenForLua::FloatTween TweenForLua::OrthographicSizeTo(Camera* target, float to, float duration) {
  return Make<float, Camera>(
      target, [](Camera& c) { return c.orthographicSize; }, [](Camera& c, const float& v) { c.orthographicSize = v; },
      to, duration);
}
// Alpha is tweened along with the other channels, so a caller who wants it unchanged must pass the
// current alpha in the end colour.
TweenForLua::ColorTween TweenForLua::BackgroundColorTo(Camera* target, const Color& to, float duration) {
  return Make<Color, Camera>(
      target, [](Camera& c) { return c.backgroundColor; }, [](Camera& c, const Color& v) { c.backgroundColor = v; },
      to, duration);
}
TweenForLua::RectTween TweenForLua::RectTo(Camera* target, const Rect& to, float duration) {
  return Make<Rect, Camera>(
      target, [](Camera& c) { return c.rect; }, [](Camera& c, const Rect& v) { c.rect = v; }, to, duration);
}
// Goes through the camera's accessor functions, whereas RectTo writes the rect member directly.
// The end value must be in the units of the property chosen, as nothing here converts between the
// two.
TweenForLua::RectTween TweenForLua::PixelRectTo(Camera* target, const Rect& to, float duration) {
  return Make<Rect, Camera>(
      target, [](Camera& c) { return c.pixelRect(); }, [](Camera& c, const Rect& v) { c.SetPixelRect(v); }, to,
      duration);
}

// A canvas group has an alpha of its own rather than a colour, so AlphaOfColor does not fit and
// the pair is given here.
TweenForLua::FloatTween TweenForLua::AlphaTo(CanvasGroup* target, float to, float duration) {
  return Make<float, CanvasGroup>(
      target, [](CanvasGroup& g) { return g.alpha; }, [](CanvasGroup& g, const float& v) { g.alpha = v; }, to,
      duration);
}

TweenForLua::FloatTween TweenForLua::AlphaTo(Image* target, float to, float duration) {
  return AlphaOfColor(target, to, duration);
}
// The end value is passed on as given, with no clamping here.
TweenForLua::FloatTween TweenForLua::FillAmountTo(Image* target, float to, float duration) {
  return Make<float, Image>(
      target, [](Image& i) { return i.fillAmount; }, [](Image& i, const float& v) { i.fillAmount = v; }, to, duration);
}
TweenForLua::ColorTween TweenForLua::ColorTo(Image* target, const Color& to, float duration) {
  return ColorOf(target, to, duration);
}

// Covers x and y only; AnchoredPosition3DTo is the one that tweens z as well.
TweenForLua::Vector2Tween TweenForLua::AnchoredPositionTo(RectTransform* target, const Vector2& to, float duration) {
  return Make<Vector2, RectTransform>(
      target, [](RectTransform& r) { return r.anchoredPosition(); },
      [](RectTransform& r, const Vector2& v) { r.SetAnchoredPosition(v); }, to, duration);
}
TweenForLua::Vector3Tween TweenForLua::AnchoredPosition3DTo(RectTransform* target, const Vector3& to, float duration) {
  return Make<Vector3, RectTransform>(
      target,
      [](RectTransform& r) {
        // The vector is put together from two sources: an anchored position of (10, 20) and a
        // local z of 5 read as (10, 20, 5). The setter splits it the same way, so reading and
        // writing agree.
        const Vector2 a = r.anchoredPosition();
        return Vector3{a.x, a.y, r.localPosition().z};
      },
      [](RectTransform& r, const Vector3& v) {
        // The anchored position goes first and the local position is read afterwards, so the write
        // of z keeps the x and y that this call produced. Reading it earlier would put the old x
        // and y back.
        r.SetAnchoredPosition({v.x, v.y});
        Vector3 local = r.localPosition();
        local.z = v.z;
        r.SetLocalPosition(local);
      },
      to, duration);
}
TweenForLua::Vector2Tween TweenForLua::SizeDeltaTo(RectTransform* target, const Vector2& to, float duration) {
  return Make<Vector2, RectTransform>(
      target, [](RectTransform& r) { return r.sizeDelta; }, [](RectTransform& r, const Vector2& v) { r.sizeDelta = v; },
      to, duration);
}

// Both axes are written on each step, so a script that scrolls along one axis should pass the
// current value of the other as its end value.
TweenForLua::Vector2Tween TweenForLua::NormalizedPositionTo(ScrollRect* target, const Vector2& to, float duration) {
  return Make<Vector2, ScrollRect>(
      target, [](ScrollRect& s) { return s.normalizedPosition(); },
      [](ScrollRect& s, const Vector2& v) { s.SetNormalizedPosition(v); }, to, duration);
}

// Changes the intensity alone; the light's colour is a separate member with its own tween, so the
// two can run together.
TweenForLua::FloatTween TweenForLua::IntensityTo(Light* target, float to, float duration) {
  return Make<float, Light>(
      target, [](Light& l) { return l.intensity; }, [](Light& l, const float& v) { l.intensity = v; }, to, duration);
}
TweenForLua::FloatTween TweenForLua::RangeTo(Light* target, float to, float duration) {
  return Make<float, Light>(
      target, [](Light& l) { return l.range; }, [](Light& l, const float& v) { l.range = v; }, to, duration);
}
TweenForLua::FloatTween TweenForLua::SpotAngleTo(Light* target, float to, float duration) {
  return Make<float, Light>(
      target, [](Light& l) { return l.spotAngle; }, [](Light& l, const float& v) { l.spotAngle = v; }, to, duration);
}
TweenForLua::ColorTween TweenForLua::ColorTo(Light* target, const Color& to, float duration) {
  return ColorOf(target, to, duration);
}

// Shares its helper with the sprite, image and light versions, which works because each of these
// types has a color member.
TweenForLua::ColorTween TweenForLua::ColorTo(Text* target, const Color& to, float duration) {
  return ColorOf(target, to, duration);
}
TweenForLua::FloatTween TweenForLua::AlphaTo(Text* target, float to, float duration) {
  return AlphaOfColor(target, to, duration);
}

// Makes a new spline on each call and shares its ownership with the caller. The points are handed
// on without a check of how many there are.
std::shared_ptr<Spline> TweenForLua::GetSpline(const std::vector<Vector3>& points, bool useBezierIfPossible,
                                               bool useStraightLines) {
  return std::make_shared<Spline>(points, useBezierIfPossible, useStraightLines);
}

namespace {

// The common last step of both spline functions. A null object throws, while a null spline returns
// null, so a script that names a saved path has to test the result before using it.
std::shared_ptr<SplineTween> SplineTweenOf(GameObject* go, std::shared_ptr<Spline> spline, bool closePath,
                                           float duration, bool reverse, bool isLocal, int orientToPath) {
  if (go == nullptr) throw std::invalid_argument("no transform to move along the spline");
  if (!spline) return nullptr;
  // Closing and reversing both change the spline itself, not a copy, and the reversal works on the
  // path as closing left it.
  if (closePath) spline->ClosePath();
  if (reverse) spline->ReverseNodes();
  // The number is cast without a range test, so a value outside the enumeration is passed on as it
  // is.
  return SplineTween::Create(go, std::move(spline), duration, isLocal, static_cast<OrientToPath>(orientToPath));
}

}  // namespace

std::shared_ptr<SplineTween> TweenForLua::SplineTo(GameObject* go, const std::string& splineName,
                                                   bool useBezierIfPossible, bool useStraightLines, bool closePath,
                                                   float duration, bool reverse, bool isLocal, int orientToPath) {
  // The path is loaded before the helper tests the object, so a null object throws even when the
  // load has failed too.
  return SplineTweenOf(go, Spline::Load(splineName, useBezierIfPossible, useStraightLines), closePath, duration,
                       reverse, isLocal, orientToPath);
}

std::shared_ptr<SplineTween> TweenForLua::SplineNodesTo(GameObject* go, const std::vector<Vector3>& nodes,
                                                        bool useBezierIfPossible, bool useStraightLines,
                                                        bool closePath, float duration, bool reverse, bool isLocal,
                                                        int orientToPath) {
  // The spline is made on the spot and is never null, so the null result of the helper cannot
  // occur here. An empty node list is passed to the spline untested.
  return SplineTweenOf(go, std::make_shared<Spline>(nodes, useBezierIfPossible, useStraightLines), closePath,
                       duration, reverse, isLocal, orientToPath);
}
