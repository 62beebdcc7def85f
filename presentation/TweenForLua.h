/*
 * Gives the scripts one static entry point to the tween library, where the type of the target
 * selects the overload and so the property accessors. Calls follow one pattern: pass an existing
 * target, an end value and, where no default applies, a duration, then keep the returned pointer
 * to configure and play the tween. Aliases hide the library's template types behind short names. A
 * null target throws std::invalid_argument, so scripts should test objects that may be gone before
 * they call.
 */
#pragma once
// Tween builders for the scripts: one function per target kind and property, each returning the
// tween library's tween of that property towards `to` over `duration`, not started. The scripts
// set ease, loops, delay and callbacks on it and play it. Also the library's manager, splines and
// the ease and loop numbers. Nothing here keeps a tween. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Assets.h"
#include "platform/engine/Light.h"
#include "platform/engine/audio/AudioSource.h"
#include "platform/engine/tween/Spline.h"
#include "platform/engine/tween/SplineTween.h"
#include "platform/engine/tween/TweenManager.h"
#include "platform/engine/tween/ValueTween.h"
#include "platform/engine/ui/Camera.h"
#include "platform/engine/ui/CanvasGroup.h"
#include "platform/engine/ui/Image.h"
#include "platform/engine/ui/RectTransform.h"
#include "platform/engine/ui/ScrollRect.h"
#include "platform/engine/ui/SpriteRenderer.h"
#include "platform/engine/ui/Text.h"

// Every member function is static and there are no instance fields, so no object of this class is
// needed and calls do not affect each other through it.
class TweenForLua {
 public:
  using TweenEaseType = engine::EaseType;
  using TweenLoopType = engine::LoopType;
  // The shared pointer is part of the alias, so copying a TweenOf value shares one tween; settings
  // made through one copy show in the others.
  template <class T>
  using TweenOf = std::shared_ptr<engine::ValueTween<T>>;
  using FloatTween = TweenOf<float>;
  using Vector2Tween = TweenOf<engine::Vector2>;
  using Vector3Tween = TweenOf<engine::Vector3>;
  using Vector4Tween = TweenOf<engine::Vector4>;
  using QuaternionTween = TweenOf<engine::Quaternion>;
  using ColorTween = TweenOf<engine::Color>;
  using RectTween = TweenOf<engine::Rect>;
  using TransformTween = std::shared_ptr<engine::TransformTween>;
  using Material = std::shared_ptr<engine::Material>;

  // Applies wherever a duration is optional. Vector4To, the two texture functions and the two
  // spline tweens have no default and need one from the caller.
  static constexpr float kDefaultDuration = 0.3f;
  // The default name for material colours; a material that stores its colour under another name
  // needs that name passed.
  static constexpr const char* kColorProperty = "_Color";
  // The same for the texture whose offset or scale is tweened.
  static constexpr const char* kTextureProperty = "_MainTex";

  // Returns a reference to the instance that the transform functions also take their tweens from;
  // the caller does not own it.
  static engine::TweenManager& GetTweenManager() { return engine::TweenManager::Instance(); }
  // TweenEaseType is an alias of the return type, so the value comes back unchanged.
  static engine::EaseType GetEaseType(TweenEaseType type) { return type; }
  // No range test: a number outside the table passes through (and eases linearly where used).
  static TweenEaseType GetEaseTypeByInt(int iType) { return static_cast<TweenEaseType>(iType); }
  // Also returns its argument unchanged; unlike the ease types, loop types have no function here
  // that takes a number.
  static engine::LoopType GetLoopType(TweenLoopType type) { return type; }

  // Transforms (of the object go).
  static TransformTween PositionTo(engine::GameObject* go, const engine::Vector3& to, float duration = kDefaultDuration);
  // The local versions work relative to the parent, so the object still follows a parent that
  // moves during the tween.
  static TransformTween LocalPositionTo(engine::GameObject* go, const engine::Vector3& to, float duration = kDefaultDuration);
  // Scale is offered in local form only.
  static TransformTween LocalScaleTo(engine::GameObject* go, const engine::Vector3& to, float duration = kDefaultDuration);
  static TransformTween EulersTo(engine::GameObject* go, const engine::Vector3& to, float duration = kDefaultDuration);
  static TransformTween LocalEulersTo(engine::GameObject* go, const engine::Vector3& to, float duration = kDefaultDuration);
  // The start is captured when this is called, so build the tween just before playing it if the
  // object may turn in between. The same goes for LocalRotationTo.
  static QuaternionTween RotationTo(engine::GameObject* go, const engine::Quaternion& to, float duration = kDefaultDuration);
  static QuaternionTween LocalRotationTo(engine::GameObject* go, const engine::Quaternion& to, float duration = kDefaultDuration);

  static ColorTween ColorTo(engine::SpriteRenderer* target, const engine::Color& to, float duration = kDefaultDuration);
  // Leaves red, green and blue alone, whereas ColorTo writes all four channels.
  static FloatTween AlphaTo(engine::SpriteRenderer* target, float to, float duration = kDefaultDuration);

  // The name comes after the duration, so a caller who passes a name must pass a duration too,
  // even if it is kDefaultDuration.
  static ColorTween ColorTo(const Material& target, const engine::Color& to, float duration = kDefaultDuration,
                            const std::string& propertyName = kColorProperty);
  // Each step reads the colour back and changes its alpha, so the named property has to be a
  // colour.
  static FloatTween AlphaTo(const Material& target, float to, float duration = kDefaultDuration,
                            const std::string& propertyName = kColorProperty);
  static FloatTween FloatTo(const Material& target, float to, float duration = kDefaultDuration,
                            const std::string& propertyName = kColorProperty);
  // There is no usual name for a vector property, so both the name and the duration are required.
  static Vector4Tween Vector4To(const Material& target, const engine::Vector4& to, float duration,
                                const std::string& propertyName);
  static Vector2Tween TextureOffsetTo(const Material& target, const engine::Vector2& to, float duration,
                                      const std::string& propertyName = kTextureProperty);
  static Vector2Tween TextureScaleTo(const Material& target, const engine::Vector2& to, float duration,
                                     const std::string& propertyName = kTextureProperty);

  // The three audio functions tween separate properties, so they can run on one source at the same
  // time.
  static FloatTween VolumeTo(engine::AudioSource* target, float to, float duration = kDefaultDuration);
  static FloatTween PitchTo(engine::AudioSource* target, float to, float duration = kDefaultDuration);
  static FloatTween PanStereoTo(engine::AudioSource* target, float to, float duration = kDefaultDuration);

  static FloatTween FieldOfViewTo(engine::Camera* target, float to, float duration = kDefaultDuration);
  static FloatTween OrthographicSizeTo(engine::Camera* target, float to, float duration = kDefaultDuration);
  static ColorTween BackgroundColorTo(engine::Camera* target, const engine::Color& to, float duration = kDefaultDuration);
  static RectTween RectTo(engine::Camera* target, const engine::Rect& to, float duration = kDefaultDuration);
  // Takes its end value in the terms of the camera's pixelRect, not of its rect.
  static RectTween PixelRectTo(engine::Camera* target, const engine::Rect& to, float duration = kDefaultDuration);

  // AlphaTo has several pointer overloads, so a literal nullptr as the target is ambiguous and
  // does not compile; a typed null pointer compiles and throws.
  static FloatTween AlphaTo(engine::CanvasGroup* target, float to, float duration = kDefaultDuration);

  static FloatTween AlphaTo(engine::Image* target, float to, float duration = kDefaultDuration);
  static FloatTween FillAmountTo(engine::Image* target, float to, float duration = kDefaultDuration);
  static ColorTween ColorTo(engine::Image* target, const engine::Color& to, float duration = kDefaultDuration);

  static Vector2Tween AnchoredPositionTo(engine::RectTransform* target, const engine::Vector2& to, float duration = kDefaultDuration);
  // Its z is the local position's z, while x and y are the anchored position.
  static Vector3Tween AnchoredPosition3DTo(engine::RectTransform* target, const engine::Vector3& to, float duration = kDefaultDuration);
  static Vector2Tween SizeDeltaTo(engine::RectTransform* target, const engine::Vector2& to, float duration = kDefaultDuration);

  static Vector2Tween NormalizedPositionTo(engine::ScrollRect* target, const engine::Vector2& to, float duration = kDefaultDuration);

  static FloatTween IntensityTo(engine::Light* target, float to, float duration = kDefaultDuration);
  static FloatTween RangeTo(engine::Light* target, float to, float duration = kDefaultDuration);
  static FloatTween SpotAngleTo(engine::Light* target, float to, float duration = kDefaultDuration);
  static ColorTween ColorTo(engine::Light* target, const engine::Color& to, float duration = kDefaultDuration);

  static ColorTween ColorTo(engine::Text* target, const engine::Color& to, float duration = kDefaultDuration);
  static FloatTween AlphaTo(engine::Text* target, float to, float duration = kDefaultDuration);

  // Splines.
  static std::shared_ptr<engine::Spline> GetSpline(const std::vector<engine::Vector3>& points,
                                                   bool useBezierIfPossible = false, bool useStraightLines = false);
  // The saved path splineName (null when it cannot be loaded); closing comes before reversing.
  static std::shared_ptr<engine::SplineTween> SplineTo(engine::GameObject* go, const std::string& splineName,
                                                       bool useBezierIfPossible, bool useStraightLines, bool closePath,
                                                       float duration, bool reverse = false, bool isLocal = false,
                                                       int orientToPath = 0);
  // Takes the nodes directly instead of a saved path's name, with the same order of closing and
  // reversing. It does not return null for want of a path.
  static std::shared_ptr<engine::SplineTween> SplineNodesTo(engine::GameObject* go,
                                                            const std::vector<engine::Vector3>& nodes,
                                                            bool useBezierIfPossible, bool useStraightLines,
                                                            bool closePath, float duration, bool reverse = false,
                                                            bool isLocal = false, int orientToPath = 0);
};
