// Helper's utilities as scripts see them (Host.Helper, Host.Helper.SIntersectionResult). A
// missing text handed to GetLines or GetCells is an error.
#include <optional>

#include "host/Helper.h"
#include "host/LuaStringArrays.h"
#include "platform/engine/Animation.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/ui/SpriteRenderer.h"
#include "platform/script/LuaBind.h"
#include "platform/script/LuaEngineValues.h"
#include "platform/script/LuaObjectLists.h"

namespace {

using Result = Helper::SIntersectionResult;

std::vector<std::string> SplitAny(std::string_view s, std::string_view splitS) { return Helper::Split(s, splitS); }
void SaveFile(const std::string& path, std::string_view data) { Helper::SaveFile(path, data); }

std::shared_ptr<Result> Intersection(const engine::Vector3& a1, const engine::Vector3& a2, const engine::Vector3& b1,
                                     const engine::Vector3& b2) {
  return std::make_shared<Result>(Helper::GetIntersection(a1, a2, b1, b2));
}

// A missing value, or a host object that has been destroyed.
int IsNull(lua_State* L) {
  lua_pushboolean(L, lua_isnoneornil(L, 1) || (lua_type(L, 1) == LUA_TUSERDATA && !script::detail::IsLiveObject(L, 1)));
  return 1;
}

int Constant(lua_State* L, int value) {
  lua_pushinteger(L, value);
  return 1;
}

// (sArr, spriteArr): spriteArr may be left off or nil.
template <auto F>
int DropdownOptions(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    auto texts = script::Stack<std::vector<std::string>>::Get(L, 1);
    std::optional<Helper::Sprites> sprites;
    if (!lua_isnoneornil(L, 2)) sprites = script::Stack<Helper::Sprites>::Get(L, 2);
    script::PushValue(L, F(texts, sprites ? &*sprites : nullptr));
    return 1;
  });
}

// A missing filter is the default one.
std::vector<engine::Collider2D*> Overlap(engine::Collider2D* col, engine::ContactFilter2D* cf, int count) {
  return Helper::OverlapCollider2D(col, cf ? *cf : engine::ContactFilter2D{}, count);
}

// Every slot is a hit object; the empty ones have no collider.
std::vector<std::shared_ptr<engine::RaycastHit2D>> Cast(engine::Collider2D* col, engine::Vector2 dir, int count) {
  std::vector<std::shared_ptr<engine::RaycastHit2D>> hits;
  for (auto& hit : Helper::Cast2D(col, dir, count)) hits.push_back(std::make_shared<engine::RaycastHit2D>(hit));
  return hits;
}

std::vector<std::string> GetLines(script::RequiredString s) { return Helper::GetLines(s.value); }
std::vector<std::string> GetCells(script::RequiredString s) { return Helper::GetCells(s.value); }

}  // namespace

void Wrap_Helper() {
  script::ClassBuilder<Helper>("Helper")
      .Static<&GetLines>("GetLines")
      .Static<&GetCells>("GetCells")
      .RawStaticGetter("minuteSeconds", [](lua_State* L) { return Constant(L, Helper::minuteSeconds); })
      .RawStaticGetter("hourSeconds", [](lua_State* L) { return Constant(L, Helper::hourSeconds); })
      .RawStaticGetter("daySeconds", [](lua_State* L) { return Constant(L, Helper::daySeconds); })
      .Static<&SaveFile>("SaveFile")
      .Static<&Helper::LoadFile>("LoadFile")
      .Static<&Helper::GetFiles>("GetFiles")
      .Static<&Helper::Parse>("Parse")
      .Static<&SplitAny>("Split")
      .Static<&Helper::TextIsMatch_Name>("TextIsMatch_Name")
      .Static<&Helper::GetListString>("GetListString")
      .Static<&Helper::TimeShow1>("TimeShow1")
      .Static<&Helper::TimeShow2>("TimeShow2")
      .Static<&Helper::TimeShow3>("TimeShow3")
      .Static<&Helper::GetSystemUptimeInSecond>("GetSystemUptimeInSecond")
      .Static<&Helper::IsPointerOverUIObject>("IsPointerOverUIObject")
      .Static<&Helper::HasAnyTouch>("HasAnyTouch")
      .Static<&Helper::ShowLogViewer>("ShowLogViewer")
      .Static<&Helper::Vibrate>("Vibrate")
      .Static<&Helper::GetCurrentRegion>("GetCurrentRegion")
      .Static<&Helper::RandomFloat>("RandomFloat")
      .Static<&Helper::SetLayer>("SetLayer")
      .Static<&Helper::SetSpriteSorting>("SetSpriteSorting")
      .Static<&Helper::DestroyEffect>("DestroyEffect")
      .Static<&Helper::PlayEffect>("PlayEffect")
      .Static<&Helper::StopEffect>("StopEffect")
      .Static<&Helper::GetAnimationState>("GetAnimationState")
      .Static<&Helper::GetAnimationCurAnimName>("GetAnimationCurAnimName")
      .Static<&Helper::PlaySpriteAlphaAnim>("PlaySpriteAlphaAnim")
      .Static<&Intersection>("GetIntersection")
      .Static<&Overlap>("OverlapCollider2D")
      .Static<&Cast>("Cast2D")
      .RawStatic("IsNull", &IsNull)
      .RawStatic("GetDropdownOptionDataList_UI", &DropdownOptions<&Helper::GetDropdownOptionDataList_UI>)
      .RawStatic("GetDropdownOptionDataList_Rich", &DropdownOptions<&Helper::GetDropdownOptionDataList_Rich>)
      .Register();
  script::ClassBuilder<Result>("Helper.SIntersectionResult")
      .DefaultConstructor()
      .Field<&Result::bIntersection>("bIntersection")
      .Field<&Result::IntersectionPoint>("IntersectionPoint")
      .Register();
}
