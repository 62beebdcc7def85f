// TweenForLua as scripts see it (Host.TweenForLua, with the enumerations TweenEaseType and
// TweenLoopType). Functions of one name are told apart by the kind of their target; a transform
// target is given as its game object (or any component on it). Left-out durations are 0.3 s.
#include <stdexcept>

#include "platform/engine/GameObject.h"
#include "platform/script/LuaBind.h"
#include "platform/script/LuaEngineValues.h"
#include "presentation/TweenForLua.h"

namespace {

using namespace engine;
using script::Stack;
using T = TweenForLua;

template <class X>
X* TryAs(lua_State* L, int i) {
  try {
    return Stack<X*>::Get(L, i);
  } catch (const std::invalid_argument&) {
    return nullptr;
  }
}

std::shared_ptr<engine::Material> TryMaterial(lua_State* L, int i) {
  if (engine::Material* m = TryAs<engine::Material>(L, i)) return Stack<std::shared_ptr<engine::Material>>::Get(L, i);
  return nullptr;
}

GameObject* TransformTarget(lua_State* L) {
  if (GameObject* go = TryAs<GameObject>(L, 1)) return go;
  return &Stack<Component&>::Get(L, 1).gameObject();
}

float DurationAt(lua_State* L, int i) { return lua_isnoneornil(L, i) ? T::kDefaultDuration : Stack<float>::Get(L, i); }
float Required(lua_State* L, int i) { return Stack<float>::Get(L, i); }
std::string NameAt(lua_State* L, int i, const char* fallback) {
  return lua_isnoneornil(L, i) ? std::string(fallback) : Stack<std::string>::Get(L, i);
}

[[noreturn]] void NoKind(const char* function) {
  throw std::invalid_argument(std::string(function) + ": this kind of target cannot be tweened");
}

template <class R>
int Push(lua_State* L, const R& result) {
  Stack<R>::Push(L, result);
  return 1;
}

// The transform members: (target, to [, duration]).
template <class V, auto F>
int OnTransform(lua_State* L) {
  return script::detail::Guarded(L, [L] { return Push(L, F(TransformTarget(L), Stack<V>::Get(L, 2), DurationAt(L, 3))); });
}

// One target kind, one value kind: (target, to [, duration]).
template <class X, class V, auto F>
int Simple(lua_State* L) {
  return script::detail::Guarded(L, [L] { return Push(L, F(Stack<X*>::Get(L, 1), Stack<V>::Get(L, 2), DurationAt(L, 3))); });
}

int ColorTo(lua_State* L) {
  return script::detail::Guarded(L, [L]() -> int {
    const Color to = Stack<Color>::Get(L, 2);
    if (auto m = TryMaterial(L, 1)) return Push(L, T::ColorTo(m, to, DurationAt(L, 3), NameAt(L, 4, T::kColorProperty)));
    const float d = DurationAt(L, 3);
    if (auto* x = TryAs<SpriteRenderer>(L, 1)) return Push(L, T::ColorTo(x, to, d));
    if (auto* x = TryAs<Image>(L, 1)) return Push(L, T::ColorTo(x, to, d));
    if (auto* x = TryAs<Light>(L, 1)) return Push(L, T::ColorTo(x, to, d));
    if (auto* x = TryAs<Text>(L, 1)) return Push(L, T::ColorTo(x, to, d));
    NoKind("ColorTo");
  });
}

int AlphaTo(lua_State* L) {
  return script::detail::Guarded(L, [L]() -> int {
    const float to = Stack<float>::Get(L, 2);
    if (auto m = TryMaterial(L, 1)) return Push(L, T::AlphaTo(m, to, DurationAt(L, 3), NameAt(L, 4, T::kColorProperty)));
    const float d = DurationAt(L, 3);
    if (auto* x = TryAs<SpriteRenderer>(L, 1)) return Push(L, T::AlphaTo(x, to, d));
    if (auto* x = TryAs<CanvasGroup>(L, 1)) return Push(L, T::AlphaTo(x, to, d));
    if (auto* x = TryAs<Image>(L, 1)) return Push(L, T::AlphaTo(x, to, d));
    if (auto* x = TryAs<Text>(L, 1)) return Push(L, T::AlphaTo(x, to, d));
    NoKind("AlphaTo");
  });
}

int FloatTo(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    auto m = Stack<std::shared_ptr<engine::Material>>::Get(L, 1);
    return Push(L, T::FloatTo(m, Stack<float>::Get(L, 2), DurationAt(L, 3), NameAt(L, 4, T::kColorProperty)));
  });
}

int Vector4To(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    auto m = Stack<std::shared_ptr<engine::Material>>::Get(L, 1);
    if (lua_type(L, 4) != LUA_TSTRING) throw std::invalid_argument("Vector4To: the property name is required");
    return Push(L, T::Vector4To(m, Stack<Vector4>::Get(L, 2), Required(L, 3), Stack<std::string>::Get(L, 4)));
  });
}

template <auto F>
int TextureTo(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    auto m = Stack<std::shared_ptr<engine::Material>>::Get(L, 1);
    return Push(L, F(m, Stack<Vector2>::Get(L, 2), Required(L, 3), NameAt(L, 4, T::kTextureProperty)));
  });
}

bool BoolAt(lua_State* L, int i) { return Stack<bool>::Get(L, i); }
int IntOr(lua_State* L, int i, int fallback) { return lua_isnoneornil(L, i) ? fallback : Stack<int>::Get(L, i); }

int GetSpline(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    return Push(L, T::GetSpline(Stack<std::vector<Vector3>>::Get(L, 1), BoolAt(L, 2), BoolAt(L, 3)));
  });
}

// (transform, path, useBezierIfPossible, useStraightLines, closePath, duration [, reverse,
// isLocal, orientToPath])
int SplineTo(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    return Push(L, T::SplineTo(TransformTarget(L), Stack<std::string>::Get(L, 2), BoolAt(L, 3), BoolAt(L, 4),
                               BoolAt(L, 5), Required(L, 6), BoolAt(L, 7), BoolAt(L, 8), IntOr(L, 9, 0)));
  });
}

int SplineNodesTo(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    return Push(L, T::SplineNodesTo(TransformTarget(L), Stack<std::vector<Vector3>>::Get(L, 2), BoolAt(L, 3),
                                    BoolAt(L, 4), BoolAt(L, 5), Required(L, 6), BoolAt(L, 7), BoolAt(L, 8),
                                    IntOr(L, 9, 0)));
  });
}

TweenManager* Manager() { return &T::GetTweenManager(); }
int EaseByInt(int i) { return static_cast<int>(T::GetEaseTypeByInt(i)); }
int Identity(int i) { return i; }

}  // namespace

void Wrap_TweenForLua() {
  script::RegisterEnum("TweenEaseType",
                       {{"Linear", 0},       {"SineIn", 1},       {"SineOut", 2},      {"SineInOut", 3},
                        {"QuadIn", 4},       {"QuadOut", 5},      {"QuadInOut", 6},    {"CubicIn", 7},
                        {"CubicOut", 8},     {"CubicInOut", 9},   {"QuartIn", 10},     {"QuartOut", 11},
                        {"QuartInOut", 12},  {"QuintIn", 13},     {"QuintOut", 14},    {"QuintInOut", 15},
                        {"ExpoIn", 16},      {"ExpoOut", 17},     {"ExpoInOut", 18},   {"CircIn", 19},
                        {"CircOut", 20},     {"CircInOut", 21},   {"ElasticIn", 22},   {"ElasticOut", 23},
                        {"ElasticInOut", 24}, {"Punch", 25},      {"BackIn", 26},      {"BackOut", 27},
                        {"BackInOut", 28},   {"BounceIn", 29},    {"BounceOut", 30},   {"BounceInOut", 31}});
  script::RegisterEnum("TweenLoopType", {{"None", 0}, {"RestartFromBeginning", 1}, {"PingPong", 2}});
  script::ClassBuilder<TweenForLua>("TweenForLua")
      .Static<&Manager>("GetTweenManager")
      .Static<&Identity>("GetEaseType")
      .Static<&EaseByInt>("GetEaseTypeByInt")
      .Static<&Identity>("GetLoopType")
      .RawStatic("PositionTo", &OnTransform<Vector3, &T::PositionTo>)
      .RawStatic("LocalPositionTo", &OnTransform<Vector3, &T::LocalPositionTo>)
      .RawStatic("LocalScaleTo", &OnTransform<Vector3, &T::LocalScaleTo>)
      .RawStatic("EulersTo", &OnTransform<Vector3, &T::EulersTo>)
      .RawStatic("LocalEulersTo", &OnTransform<Vector3, &T::LocalEulersTo>)
      .RawStatic("RotationTo", &OnTransform<Quaternion, &T::RotationTo>)
      .RawStatic("LocalRotationTo", &OnTransform<Quaternion, &T::LocalRotationTo>)
      .RawStatic("ColorTo", &ColorTo)
      .RawStatic("AlphaTo", &AlphaTo)
      .RawStatic("FloatTo", &FloatTo)
      .RawStatic("Vector4To", &Vector4To)
      .RawStatic("TextureOffsetTo", &TextureTo<&T::TextureOffsetTo>)
      .RawStatic("TextureScaleTo", &TextureTo<&T::TextureScaleTo>)
      .RawStatic("VolumeTo", &Simple<AudioSource, float, &T::VolumeTo>)
      .RawStatic("PitchTo", &Simple<AudioSource, float, &T::PitchTo>)
      .RawStatic("PanStereoTo", &Simple<AudioSource, float, &T::PanStereoTo>)
      .RawStatic("FieldOfViewTo", &Simple<Camera, float, &T::FieldOfViewTo>)
      .RawStatic("OrthographicSizeTo", &Simple<Camera, float, &T::OrthographicSizeTo>)
      .RawStatic("BackgroundColorTo", &Simple<Camera, Color, &T::BackgroundColorTo>)
      .RawStatic("RectTo", &Simple<Camera, Rect, &T::RectTo>)
      .RawStatic("PixelRectTo", &Simple<Camera, Rect, &T::PixelRectTo>)
      .RawStatic("FillAmountTo", &Simple<Image, float, &T::FillAmountTo>)
      .RawStatic("AnchoredPositionTo", &Simple<RectTransform, Vector2, &T::AnchoredPositionTo>)
      .RawStatic("AnchoredPosition3DTo", &Simple<RectTransform, Vector3, &T::AnchoredPosition3DTo>)
      .RawStatic("SizeDeltaTo", &Simple<RectTransform, Vector2, &T::SizeDeltaTo>)
      .RawStatic("NormalizedPositionTo", &Simple<ScrollRect, Vector2, &T::NormalizedPositionTo>)
      .RawStatic("IntensityTo", &Simple<Light, float, &T::IntensityTo>)
      .RawStatic("RangeTo", &Simple<Light, float, &T::RangeTo>)
      .RawStatic("SpotAngleTo", &Simple<Light, float, &T::SpotAngleTo>)
      .RawStatic("GetSpline", &GetSpline)
      .RawStatic("SplineTo", &SplineTo)
      .RawStatic("SplineNodesTo", &SplineNodesTo)
      .Register();
  script::ClassBuilder<Light>("Engine.Light")
      .Base<Component>()
      .Field<&Light::intensity>("intensity")
      .Field<&Light::range>("range")
      .Field<&Light::spotAngle>("spotAngle")
      .Field<&Light::color>("color")
      .Register();
}
