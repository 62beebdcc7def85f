#include "host/Helper.h"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "host/ConfigManager.h"
#include "host/LuaManager.h"
#include "platform/engine/Animation.h"
#include "platform/engine/Application.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Handheld.h"
#include "platform/engine/ParticleSystem.h"
#include "platform/engine/Random.h"
#include "platform/engine/input/Input.h"
#include "platform/engine/ui/EventSystem.h"
#include "presentation/LogViewerOverlay.h"
#include "presentation/NameRule.h"
#include "presentation/TweenForLua.h"

namespace fs = std::filesystem;

std::vector<std::string> Helper::Split(std::string_view s, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t end = s.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.emplace_back(s.substr(start));
      return pieces;
    }
    pieces.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
}

std::vector<std::string> Helper::GetLines(std::string_view s) {
  std::string text;
  text.reserve(s.size());
  for (char c : s)
    if (c != '\r') text.push_back(c);
  return Split(text, '\n');
}

std::vector<std::string> Helper::GetCells(std::string_view s) { return Split(s, '\t'); }

namespace {

// Code points of UTF-8 text with the byte offset each starts at; malformed bytes are taken one
// at a time as U+FFFD.
struct CodePoint {
  UChar32 c;
  size_t at;
  size_t size;
};

std::vector<CodePoint> Decode(std::string_view s) {
  std::vector<CodePoint> out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  const auto length = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) c = 0xFFFD;
    out.push_back({c, static_cast<size_t>(start), static_cast<size_t>(i - start)});
  }
  return out;
}

}  // namespace

std::vector<std::string> Helper::Split(std::string_view s, std::string_view separators) {
  std::vector<UChar32> cuts;
  for (const auto& cp : Decode(separators)) cuts.push_back(cp.c);
  auto isCut = [&](UChar32 c) {
    if (cuts.empty()) return u_isUWhiteSpace(c) != 0;
    return std::find(cuts.begin(), cuts.end(), c) != cuts.end();
  };
  std::vector<std::string> pieces;
  size_t start = 0;
  for (const auto& cp : Decode(s)) {
    if (!isCut(cp.c)) continue;
    pieces.emplace_back(s.substr(start, cp.at - start));
    start = cp.at + cp.size;
  }
  pieces.emplace_back(s.substr(start));
  return pieces;
}

void Helper::SaveFile(const std::string& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write the file " + path);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write the file " + path);
}

std::string Helper::LoadFile(const std::string& path) {
  if (!fs::is_regular_file(path)) throw std::runtime_error("no file at " + path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the file " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

namespace {

// Wildcard match over code points: '*' any run (the empty one included), '?' exactly one.
bool Wildcard(const std::vector<CodePoint>& name, size_t n, const std::vector<CodePoint>& pattern, size_t p) {
  size_t starN = std::string::npos, starP = std::string::npos;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p].c == '?' || pattern[p].c == name[n].c)) {
      ++n, ++p;
    } else if (p < pattern.size() && pattern[p].c == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p].c == '*') ++p;
  return p == pattern.size();
}

}  // namespace

std::vector<std::string> Helper::GetFiles(const std::string& path, const std::string& searchPattern) {
  if (!fs::is_directory(path)) throw std::runtime_error("no folder at " + path);
  const auto pattern = Decode(searchPattern);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path)) {
    if (!entry.is_regular_file()) continue;
    std::string name = entry.path().filename().string();
    if (Wildcard(Decode(name), 0, pattern, 0)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> files;
  files.reserve(names.size());
  for (auto& name : names) files.push_back(path + "/" + name);
  return files;
}

std::int32_t Helper::Parse(std::string_view s) {
  if (s.empty()) return 0;
  auto fail = [&]() -> std::int32_t {
    throw std::invalid_argument("Input string was not in a correct format: \"" + std::string(s) + "\"");
  };
  const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  std::string_view digits = s.substr(b, e - b);
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return fail();
  std::int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) {
      throw std::invalid_argument("Value was either too large or too small for an Int32: \"" + std::string(s) + "\"");
    }
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min()) {
    throw std::invalid_argument("Value was either too large or too small for an Int32: \"" + std::string(s) + "\"");
  }
  return static_cast<std::int32_t>(value);
}

bool Helper::TextIsMatch_Name(std::string_view s) { return NameRule::Matches(s); }

std::string Helper::UnitWord(const std::string& id) {
  if (engine::DeviceProfile::IsEditor() && !engine::Application::isPlaying()) {
    return ConfigManager::GetTextLanguage(id, {});
  }
  LuaManager* manager = LuaManager::Instance();
  if (manager == nullptr || !manager->luaGetTextLanguage) {
    throw std::logic_error("the display-text function is not bound yet (LuaManager.AfterInitAllCode)");
  }
  return manager->luaGetTextLanguage(id);
}

namespace {

struct Clock {
  std::int64_t days, h, m, c;
  bool dayForm, hourForm;
};

Clock Split(std::int64_t s) {
  if (s < 0) s = 0;
  const std::int64_t r = s % Helper::daySeconds;
  return {s / Helper::daySeconds, r / Helper::hourSeconds, (r % Helper::hourSeconds) / Helper::minuteSeconds,
          r % Helper::minuteSeconds, s >= Helper::daySeconds, s >= Helper::hourSeconds};
}

std::string Two(std::int64_t v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); }

}  // namespace

std::string Helper::TimeShow1(std::int64_t seconds) {
  const Clock k = ::Split(seconds);
  std::string out;
  if (k.dayForm) out = std::to_string(k.days) + UnitWord("天") + " ";
  if (k.hourForm) out += Two(k.h) + ":";
  return out + Two(k.m) + ":" + Two(k.c);
}

std::string Helper::TimeShow2(std::int64_t seconds) {
  const Clock k = ::Split(seconds);
  if (k.dayForm) return std::to_string(k.days) + UnitWord("天") + " ";
  if (k.hourForm) return Two(k.h) + ":" + Two(k.m) + ":" + Two(k.c);
  return Two(k.m) + ":" + Two(k.c);
}

std::string Helper::TimeShow3(std::int64_t seconds) {
  const Clock k = ::Split(seconds);
  std::string out;
  if (k.dayForm) out = std::to_string(k.days) + UnitWord("天") + " ";
  if (k.hourForm) out += Two(k.h) + UnitWord("小时");
  out += Two(k.m) + UnitWord("分钟");
  return out + Two(k.c) + UnitWord("秒");
}

std::int64_t Helper::GetSystemUptimeInSecond() {
  timespec now{};
  if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec);
}

std::int64_t Helper::UptimeFromTickCount(std::int32_t ticks) {
  if (ticks >= 0) return ticks / 1000;
  return (std::int64_t{2147483647} - ticks) / 1000;
}

void Helper::ShowLogViewer(bool bShow) {
  LogViewerOverlay* overlay = LogViewerOverlay::Instance();
  engine::Toggle* toggle = overlay != nullptr ? overlay->Toggle_OpenLog.get() : nullptr;
  if (toggle == nullptr) throw std::logic_error("ShowLogViewer: there is no log viewer overlay with its open-log switch");
  toggle->SetIsOn(bShow);
}

void Helper::Vibrate() { engine::Handheld::Vibrate(); }

std::string Helper::GetCurrentRegion() { return engine::DeviceProfile::Region(); }

float Helper::RandomFloat(float min, float max) { return engine::Random::Range(min, max); }

namespace {

// go and its descendants that are active in the scene, depth first.
std::vector<engine::GameObject*> ActiveTree(engine::GameObject* go) {
  std::vector<engine::GameObject*> found;
  std::vector<engine::GameObject*> stack{go};
  while (!stack.empty()) {
    engine::GameObject* node = stack.back();
    stack.pop_back();
    if (!node->activeInHierarchy()) continue;
    found.push_back(node);
    for (int i = node->childCount(); i-- > 0;) stack.push_back(node->GetChild(i));
  }
  return found;
}

}  // namespace

void Helper::SetLayer(engine::GameObject* go, int layer, bool includeChild) {
  if (go == nullptr) throw std::invalid_argument("SetLayer: no object");
  go->SetLayer(layer);
  if (!includeChild) return;
  for (engine::GameObject* node : ActiveTree(go)) node->SetLayer(layer);
}

namespace {

void SetLooping(engine::GameObject* go, bool loop, const char* what) {
  if (go == nullptr) throw std::invalid_argument(std::string(what) + ": no object");
  for (engine::GameObject* node : ActiveTree(go))
    for (auto* effect : node->GetComponents<engine::ParticleSystem>()) effect->loop = loop;
}

}  // namespace

void Helper::DestroyEffect(engine::GameObject* go, float delay, bool /*includeChild*/) {
  SetLooping(go, false, "DestroyEffect");
  engine::Object::Destroy(go, delay);
}

void Helper::PlayEffect(engine::GameObject* go, bool /*includeChild*/) {
  SetLooping(go, true, "PlayEffect");
  go->SetActive(false);
  go->SetActive(true);
}

void Helper::StopEffect(engine::GameObject* go, bool /*includeChild*/) { SetLooping(go, false, "StopEffect"); }

std::shared_ptr<engine::AnimationState> Helper::GetAnimationState(engine::Animation* anim, const std::string& animName) {
  if (anim == nullptr) throw std::invalid_argument("GetAnimationState: no animation");
  return anim->GetState(animName);
}

std::string Helper::GetAnimationCurAnimName(engine::Animation* anim) {
  if (anim == nullptr) throw std::invalid_argument("GetAnimationCurAnimName: no animation");
  for (const auto& state : anim->states)
    if (state->enabled) return state->name;
  return "";
}

void Helper::SetSpriteSorting(engine::SpriteRenderer* sr, const std::string& sortingLayer, int sortingOrder,
                              bool includeChild) {
  if (sr == nullptr) throw std::invalid_argument("SetSpriteSorting: no sprite renderer");
  auto apply = [&](engine::SpriteRenderer* r) {
    r->sortingLayerName = sortingLayer;
    r->sortingOrder = sortingOrder;
  };
  if (!includeChild) {
    apply(sr);
    return;
  }
  for (engine::GameObject* node : ActiveTree(&sr->gameObject()))
    for (auto* r : node->GetComponents<engine::SpriteRenderer>()) apply(r);
}

void Helper::PlaySpriteAlphaAnim(engine::GameObject* go, bool includeChild, float alpha, float duration) {
  if (go == nullptr) throw std::invalid_argument("PlaySpriteAlphaAnim: no object");
  if (!includeChild) {
    auto* sr = go->GetComponent<engine::SpriteRenderer>();
    if (sr == nullptr) throw std::invalid_argument("PlaySpriteAlphaAnim: " + go->name() + " has no sprite renderer");
    TweenForLua::AlphaTo(sr, alpha, duration)->Play();
    return;
  }
  for (engine::GameObject* node : ActiveTree(go))
    for (auto* sr : node->GetComponents<engine::SpriteRenderer>()) TweenForLua::AlphaTo(sr, alpha, duration)->Play();
}

namespace {

bool Between(float v, float a, float b) { return (v >= a && v <= b) || (v >= b && v <= a); }

}  // namespace

bool Helper::IsInsideLine(const engine::Vector3& start, const engine::Vector3& end, float x, float y) {
  return Between(x, start.x, end.x) && Between(y, start.y, end.y);
}

Helper::SIntersectionResult Helper::GetIntersection(const engine::Vector3& a1, const engine::Vector3& a2,
                                                    const engine::Vector3& b1, const engine::Vector3& b2) {
  const float ax1 = a1.x, ay1 = a1.y, ax2 = a2.x, ay2 = a2.y;
  const float bx1 = b1.x, by1 = b1.y, bx2 = b2.x, by2 = b2.y;
  if ((ax1 == ax2 && bx1 == bx2) || (ay1 == ay2 && by1 == by2)) return {};
  float x, y;
  if (ax1 == ax2) {
    const float kB = (by2 - by1) / (bx2 - bx1);
    x = ax1;
    y = ax1 * kB + (by1 - bx1 * kB);
  } else {
    const float kA = (ay2 - ay1) / (ax2 - ax1);
    if (bx1 == bx2) {
      x = bx1;
      y = bx1 * kA + (ay1 - ax1 * kA);
    } else {
      const float kB = (by2 - by1) / (bx2 - bx1);
      const float bA = ay1 - ax1 * kA;
      const float bB = by1 - bx1 * kB;
      x = (bA - bB) / (kB - kA);
      y = bB + kB * x;
    }
  }
  if (IsInsideLine(a1, a2, x, y) && IsInsideLine(b1, b2, x, y)) return {true, {x, y, 0}};
  return {};
}

namespace {

template <class D>
typename D::OptionList OptionList(const std::vector<std::string>& sArr, const Helper::Sprites* spriteArr) {
  if (spriteArr != nullptr && spriteArr->size() < sArr.size())
    throw std::out_of_range("GetDropdownOptionDataList: " + std::to_string(spriteArr->size()) + " sprites for " +
                            std::to_string(sArr.size()) + " texts");
  typename D::OptionList options;
  options.reserve(sArr.size());
  for (size_t i = 0; i < sArr.size(); ++i) {
    auto option = std::make_shared<typename D::OptionData>();
    option->text = sArr[i];
    if (spriteArr != nullptr) option->image = (*spriteArr)[i];
    options.push_back(std::move(option));
  }
  return options;
}

}  // namespace

engine::Dropdown::OptionList Helper::GetDropdownOptionDataList_UI(const std::vector<std::string>& sArr,
                                                                  const Sprites* spriteArr) {
  return OptionList<engine::Dropdown>(sArr, spriteArr);
}

engine::RichDropdown::OptionList Helper::GetDropdownOptionDataList_Rich(const std::vector<std::string>& sArr,
                                                                        const Sprites* spriteArr) {
  return OptionList<engine::RichDropdown>(sArr, spriteArr);
}

bool Helper::IsPointerOverUIObject() {
  engine::EventSystem* events = engine::EventSystem::current();
  if (events == nullptr) return false;
  const engine::RuntimePlatform platform = engine::DeviceProfile::Platform();
  if (platform == engine::RuntimePlatform::Android || platform == engine::RuntimePlatform::IPhonePlayer) {
    if (engine::Input::touchCount() == 0) return false;
    return events->IsPointerOverGameObject(engine::Input::GetTouch(0).fingerId);
  }
  return events->IsPointerOverGameObject();
}

bool Helper::HasAnyTouch() { return engine::Input::touchCount() > 0; }

namespace {

void RequireCollider(const engine::Collider2D* col, int count, const char* what) {
  if (col == nullptr) throw std::invalid_argument(std::string(what) + ": no collider");
  if (count < 0) throw std::out_of_range(std::string(what) + ": count " + std::to_string(count) + " is negative");
}

}  // namespace

std::vector<engine::Collider2D*> Helper::OverlapCollider2D(engine::Collider2D* col, const engine::ContactFilter2D& cf,
                                                          int count) {
  RequireCollider(col, count, "OverlapCollider2D");
  std::vector<engine::Collider2D*> results(static_cast<size_t>(count), nullptr);
  col->OverlapCollider(cf, results);
  return results;
}

std::vector<engine::RaycastHit2D> Helper::Cast2D(engine::Collider2D* col, const engine::Vector2& dir, int count) {
  RequireCollider(col, count, "Cast2D");
  std::vector<engine::RaycastHit2D> results(static_cast<size_t>(count));
  col->Cast(dir, results, std::numeric_limits<float>::infinity());
  return results;
}
