#pragma once
// Static utilities offered to the scripts: whole files, text cutting and parsing, the name rule,
// three time formats, the system uptime, device and engine queries and 2D segment intersection.
// Main thread only, inside script calls; every failure is thrown to the calling script.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Vector3.h"
#include "platform/engine/physics2d/Physics2D.h"
#include "platform/engine/ui/Dropdown.h"

namespace engine {
class Animation;
struct AnimationState;
class GameObject;
class SpriteRenderer;
}

class Helper {
 public:
  static constexpr int minuteSeconds = 60;
  static constexpr int hourSeconds = 3600;
  static constexpr int daySeconds = 86400;

  struct SIntersectionResult {
    bool bIntersection = false;
    engine::Vector3 IntersectionPoint;
  };

  // Removes every carriage return, then cuts at every line feed; empty pieces stay (a text
  // without a line feed is one piece, the empty text one empty piece).
  static std::vector<std::string> GetLines(std::string_view s);
  // Cuts at every tab; empty pieces stay.
  static std::vector<std::string> GetCells(std::string_view s);

  // Cuts at every occurrence of separator, keeping empty pieces.
  static std::vector<std::string> Split(std::string_view s, char separator);
  // Cuts at every occurrence of any character of separators (UTF-8), keeping empty pieces; no
  // separators cuts at white space.
  static std::vector<std::string> Split(std::string_view s, std::string_view separators);

  // Files, at paths used as they are. A missing file or folder throws.
  static void SaveFile(const std::string& path, std::string_view data);
  static std::string LoadFile(const std::string& path);
  // The files directly inside path whose names match pattern ('*' any run, '?' one character),
  // each as path + "/" + name, in name order.
  static std::vector<std::string> GetFiles(const std::string& path, const std::string& searchPattern);

  // 0 for the empty text; otherwise a whole 32-bit number with an optional sign and white space
  // around it; anything else throws std::invalid_argument.
  static std::int32_t Parse(std::string_view s);
  static bool TextIsMatch_Name(std::string_view s);
  static std::vector<std::string> GetListString(const std::vector<std::string>& sArr) { return sArr; }

  // Clock forms of a number of seconds; the unit words come from the scripts' display texts.
  static std::string TimeShow1(std::int64_t seconds);
  static std::string TimeShow2(std::int64_t seconds);
  static std::string TimeShow3(std::int64_t seconds);

  // Whole seconds since the system started, from a 64-bit monotonic clock.
  static std::int64_t GetSystemUptimeInSecond();
  // The same from a signed 32-bit millisecond tick count, which turns negative after 24.8 days.
  static std::int64_t UptimeFromTickCount(std::int32_t ticks);

  // Whether the pointer is over a UI element: false without a current UI input dispatcher; on
  // Android and iPhone false without a touch, else whether the first touch is over one; on
  // every other platform whether the mouse pointer is.
  static bool IsPointerOverUIObject();
  // True while at least one touch is on the screen.
  static bool HasAnyTouch();

  // One option per text of sArr, in order; with spriteArr (not null), option i also shows
  // spriteArr[i], and a spriteArr shorter than sArr throws std::out_of_range. _UI gives the
  // options of the plain dropdown, _Rich those of the rich-text one.
  using Sprites = std::vector<std::shared_ptr<engine::Sprite>>;
  static engine::Dropdown::OptionList GetDropdownOptionDataList_UI(const std::vector<std::string>& sArr,
                                                                   const Sprites* spriteArr);
  static engine::RichDropdown::OptionList GetDropdownOptionDataList_Rich(const std::vector<std::string>& sArr,
                                                                         const Sprites* spriteArr);

  // Sets the debug overlay's open-log switch; throws when there is no overlay.
  static void ShowLogViewer(bool bShow);
  static void Vibrate();
  static std::string GetCurrentRegion();
  static float RandomFloat(float min, float max);

  // Sets the sorting layer and order of sr or, with includeChild, of every sprite renderer of its
  // object's active descendants instead.
  static void SetSpriteSorting(engine::SpriteRenderer* sr, const std::string& sortingLayer, int sortingOrder,
                               bool includeChild);
  // Starts a tween of the alpha of go's sprite renderer (with includeChild, of every one among its
  // active descendants) to alpha over duration seconds; throws when go has none.
  static void PlaySpriteAlphaAnim(engine::GameObject* go, bool includeChild, float alpha, float duration);

  // Particle effects of go and all its active descendants (includeChild changes nothing: the
  // whole active tree is always taken). Destroy turns looping off and destroys go after delay
  // seconds; Play turns looping on and restarts go (deactivated and reactivated); Stop turns
  // looping off.
  static void DestroyEffect(engine::GameObject* go, float delay, bool includeChild);
  static void PlayEffect(engine::GameObject* go, bool includeChild);
  static void StopEffect(engine::GameObject* go, bool includeChild);

  // The legacy animation's state of that name (null when there is none), and the name of the
  // first state that plays ("" when none does).
  static std::shared_ptr<engine::AnimationState> GetAnimationState(engine::Animation* anim, const std::string& animName);
  static std::string GetAnimationCurAnimName(engine::Animation* anim);

  // Sets the layer of go and, with includeChild, of its active descendants.
  static void SetLayer(engine::GameObject* go, int layer, bool includeChild);

  // Where segment A meets segment B in the x-y plane (z ignored), in single precision.
  static SIntersectionResult GetIntersection(const engine::Vector3& lineAStart, const engine::Vector3& lineAEnd,
                                             const engine::Vector3& lineBStart, const engine::Vector3& lineBEnd);
  // The colliders that overlap col under the filter cf, in an array of count slots (slots
  // beyond the hits stay empty); the casts of col's shape along dir with no end, meeting
  // triggers and every layer but "Ignore Raycast", leaving out col's own body, nearest first,
  // in the same way. A missing collider or a negative count throws.
  static std::vector<engine::Collider2D*> OverlapCollider2D(engine::Collider2D* col, const engine::ContactFilter2D& cf,
                                                           int count);
  static std::vector<engine::RaycastHit2D> Cast2D(engine::Collider2D* col, const engine::Vector2& dir, int count);

  // x between the x values of start and end and y between their y values, ends included.
  static bool IsInsideLine(const engine::Vector3& start, const engine::Vector3& end, float x, float y);

 private:
  static std::string UnitWord(const std::string& id);
};
