/*
 * Keeps one shared list of colliders, answers overlap and cast queries against it, and compares
 * the touching pairs of each fixed step with those of the step before. A collider joins the list
 * when it is enabled, and the first one to do so also hooks the step into the engine. Queries and
 * the step rebuild world shapes from the transforms on every call, so a moved object counts at
 * once. The step stores its new set of contacts before it tells any listener, and works from local
 * copies while the callbacks run.
 */
#include "platform/engine/physics2d/Physics2D.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <utility>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"

namespace engine {
namespace {

// Holds references rather than raw pointers, so that an exit can still be reported to the
// remaining side after the other collider is destroyed.
struct Contact {
  ObjectRef<Collider2D> a;
  ObjectRef<Collider2D> b;
  bool trigger = false;
  std::pair<unsigned long long, unsigned long long> order;  // the colliders' serials
};

struct State {
  std::vector<ObjectRef<Collider2D>> colliders;  // in the order they were first enabled
  // Starts at 1 because a serial of 0 marks a collider that has not been numbered yet.
  unsigned long long nextSerial = 1;
  // Contacts by the pair of colliders (the earlier registered first).
  std::map<std::pair<const Collider2D*, const Collider2D*>, Contact> contacts;
};

State& S() {
  static State state;
  return state;
}

// A collider with no body above it is live; a body takes it out only when its simulated flag is
// off.
bool Live(const Collider2D* c) {
  if (c == nullptr || c->IsDestroying() || !c->isActiveAndEnabled()) return false;
  const Rigidbody2D* body = c->attachedRigidbody();
  return body == nullptr || body->simulated;
}

// Without a body a collider counts as static, so two bodiless colliders never make a contact.
RigidbodyType2D TypeOf(const Collider2D& c) {
  const Rigidbody2D* body = c.attachedRigidbody();
  return body ? body->bodyType : RigidbodyType2D::Static;
}

// The null test matters: without it all bodiless colliders would pass for siblings and be left out
// of each other's queries.
bool SameBody(const Collider2D& a, const Collider2D& b) {
  const Rigidbody2D* body = a.attachedRigidbody();
  return body != nullptr && body == b.attachedRigidbody();
}

// A kinematic trigger against a bodiless collider makes a contact, since one side that is not
// static is enough. Two solid kinematic colliders make none, because a collision needs a dynamic
// side.
bool MayTouch(const Collider2D& a, const Collider2D& b) {
  if (&a == &b || SameBody(a, b)) return false;
  const RigidbodyType2D ta = TypeOf(a), tb = TypeOf(b);
  if (a.isTrigger || b.isTrigger) return ta != RigidbodyType2D::Static || tb != RigidbodyType2D::Static;
  return ta == RigidbodyType2D::Dynamic || tb == RigidbodyType2D::Dynamic;
}

bool PassesCollider(const Collider2D& c, const ContactFilter2D& f) {
  if (!f.useTriggers && c.isTrigger) return false;
  // The mask with 31 keeps the shift inside the width of an int. Layer 2 tests bit value 4, which
  // DefaultRaycastLayers has cleared, so such a collider is rejected under that mask.
  if (f.useLayerMask && (f.layerMask & (1 << (c.gameObject().layer() & 31))) == 0) return false;
  if (f.useDepth) {
    const float z = c.gameObject().transform().position().z;
    const bool within = z >= f.minDepth && z <= f.maxDepth;
    // Rejects a depth inside the range when the outside is wanted, and one outside it when the
    // inside is wanted. Both limits belong to the range.
    if (within == f.useOutsideDepth) return false;
  }
  return true;
}

// atan2 gives -180 to 180 degrees, and negative angles are moved up by 360 before the comparison.
// The normal (0, -1) gives -90 and is compared as 270.
bool PassesNormal(const Vector2& normal, const ContactFilter2D& f) {
  if (!f.useNormalAngle) return true;
  double angle = std::atan2(normal.y, normal.x) * 180 / std::numbers::pi;
  if (angle < 0) angle += 360;
  const bool within = angle >= f.minNormalAngle && angle <= f.maxNormalAngle;
  return within != f.useOutsideNormalAngle;
}

// Keeps the list's order, which Overlapping returns as is and which settles ties between equally
// distant hits in CastAll.
std::vector<Collider2D*> LiveColliders() {
  std::vector<Collider2D*> live;
  for (const auto& ref : S().colliders)
    if (Live(ref.get())) live.push_back(ref.get());
  return live;
}

Vector2 ToVector(geometry2d::Point p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }

// Calls f on every ContactListener2D of the collider's object and, when that is another one, of
// its body's object.
template <class F>
void Tell(Collider2D* self, F&& f) {
  if (self == nullptr || self->IsDestroying()) return;
  std::vector<GameObject*> objects{&self->gameObject()};
  if (Rigidbody2D* body = self->attachedRigidbody(); body && &body->gameObject() != objects[0])
    objects.push_back(&body->gameObject());
  for (GameObject* object : objects) {
    // ContactListener2D is not itself a Component, so the listeners are found by casting across
    // from every component.
    for (Component* component : object->GetComponents<Component>()) {
      auto* listener = dynamic_cast<ContactListener2D*>(component);
      if (listener == nullptr) continue;
      Engine::Call(component, "contact callback", [&] { f(*listener); });
    }
  }
}

enum class Phase { Enter, Stay, Exit };

// Resolves both references at the time of the call, so a destroyed collider arrives here as null.
// The side that is left is still told, with a null other.
void Report(const Contact& contact, Phase phase) {
  Collider2D* a = contact.a.get();
  Collider2D* b = contact.b.get();
  auto side = [&](Collider2D* self, Collider2D* other) {
    if (contact.trigger) {
      Tell(self, [&](ContactListener2D& l) {
        if (phase == Phase::Enter) l.OnTriggerEnter2D(other);
        else if (phase == Phase::Stay) l.OnTriggerStay2D(other);
        else l.OnTriggerExit2D(other);
      });
      return;
    }
    Collision2D collision{other, self, other ? other->attachedRigidbody() : nullptr,
                          self ? self->attachedRigidbody() : nullptr, {}};
    Tell(self, [&](ContactListener2D& l) {
      if (phase == Phase::Enter) l.OnCollisionEnter2D(collision);
      else if (phase == Phase::Stay) l.OnCollisionStay2D(collision);
      else l.OnCollisionExit2D(collision);
    });
  };
  // The collider with the lower serial hears of the contact first, since Step stores it as a.
  side(a, b);
  side(b, a);
}

// Whether a contact of the last step is the same as one found now: the same live colliders (an
// address may have been taken again by a new one) and the same kind.
bool Same(const std::pair<const Collider2D*, const Collider2D*>& key, const Contact& before, const Contact& now) {
  // Once a collider is gone its stored reference no longer gives the key's address, so a new
  // collider at that address counts as a new contact. A pair that turns from trigger to collision
  // also fails here and gets an exit of the old kind and an enter of the new.
  return before.a.get() == key.first && before.b.get() == key.second && before.trigger == now.trigger;
}

void Install() {
  // The static initializer runs once, so the hooks are added a single time although every Register
  // call comes through here.
  static const bool installed = [] {
    Engine::AddFrameHook(Engine::FramePhase::FixedStep, &Physics2D::Step);
    // A reset drops the contacts without reporting exits and starts the serials at 1 again.
    Engine::AddResetHook([] { S() = State{}; });
    return true;
  }();
  (void)installed;
}

}  // namespace

// --- colliders ---

Rigidbody2D* Collider2D::attachedRigidbody() const {
  // The nearest body wins, beginning with the collider's own object. The walk is repeated on each
  // call, so a change of parent or body takes effect at once.
  for (const GameObject* at = &gameObject(); at != nullptr; at = at->parent())
    if (Rigidbody2D* body = at->GetComponent<Rigidbody2D>()) return body;
  return nullptr;
}

// Disabling needs no counterpart: the collider keeps its place in the list and Live filters it
// out.
void Collider2D::OnEnable() { Physics2D::Register(this); }

geometry2d::Point Collider2D::ToWorld(const Vector2& local) const {
  // The offset is added before the transform, so it turns and scales with the object.
  const Vector3 w = gameObject().transform().TransformPoint({local.x + offset.x, local.y + offset.y, 0});
  return {w.x, w.y};
}

int Collider2D::OverlapCollider(const ContactFilter2D& filter, std::vector<Collider2D*>& results) const {
  const auto found = Physics2D::Overlapping(*this, filter);
  // The size of results is the capacity: with 5 found and room for 3, 3 are written and returned.
  // The vector is not resized, and entries past the returned count keep their old values.
  const size_t n = std::min(found.size(), results.size());
  std::copy_n(found.begin(), n, results.begin());
  return static_cast<int>(n);
}

int Collider2D::Cast(const Vector2& direction, std::vector<RaycastHit2D>& results, float distance,
                     bool ignoreSiblingColliders) const {
  ContactFilter2D filter;
  filter.useTriggers = Physics2D::queriesHitTriggers;
  filter.SetLayerMask(Physics2D::DefaultRaycastLayers);
  const auto hits = Physics2D::CastAll(*this, direction, distance, filter, ignoreSiblingColliders);
  // The hits come nearest first, so when results is too small the farthest are dropped.
  const size_t n = std::min(hits.size(), results.size());
  std::copy_n(hits.begin(), n, results.begin());
  return static_cast<int>(n);
}

geometry2d::Shape BoxCollider2D::WorldShape() const {
  const float hx = size.x / 2, hy = size.y / 2;
  geometry2d::Shape shape;
  // Each corner is transformed by itself, so a rotated object gives a rotated box rather than an
  // axis-aligned one.
  shape.polygons.push_back({ToWorld({-hx, -hy}), ToWorld({hx, -hy}), ToWorld({hx, hy}), ToWorld({-hx, hy})});
  return shape;
}

geometry2d::Shape CircleCollider2D::WorldShape() const {
  const Vector3 scale = gameObject().transform().lossyScale();
  geometry2d::Shape shape;
  shape.isCircle = true;
  shape.center = ToWorld({0, 0});
  // The shape stays a circle under uneven scale by taking the larger factor: radius 0.5 with scale
  // (2, -3) gives 1.5.
  shape.radius = static_cast<double>(radius) * std::max(std::abs(scale.x), std::abs(scale.y));
  return shape;
}

geometry2d::Shape PolygonCollider2D::WorldShape() const {
  geometry2d::Shape shape;
  for (const auto& path : paths_) {
    // Fewer than three points make no polygon. If no path is left the shape is empty, and both the
    // queries and the step skip the collider.
    if (path.size() < 3) continue;
    std::vector<geometry2d::Point> points;
    points.reserve(path.size());
    for (const Vector2& p : path) points.push_back(ToWorld(p));
    shape.polygons.push_back(std::move(points));
  }
  return shape;
}

// --- the physics ---

void Physics2D::Register(Collider2D* collider) {
  Install();
  auto& list = S().colliders;
  std::erase_if(list, [](const ObjectRef<Collider2D>& r) { return r == nullptr; });
  // Enabling a collider again adds no second entry, and it keeps its first serial, so the order of
  // its reports does not change.
  if (std::none_of(list.begin(), list.end(), [&](const auto& r) { return r.get() == collider; })) {
    list.emplace_back(collider);
    if (collider->serial_ == 0) collider->serial_ = S().nextSerial++;
  }
}

std::vector<Collider2D*> Physics2D::Overlapping(const Collider2D& col, const ContactFilter2D& filter) {
  std::vector<Collider2D*> found;
  if (!Live(&col)) return found;
  const geometry2d::Shape shape = col.WorldShape();
  if (shape.Empty()) return found;
  for (Collider2D* other : LiveColliders()) {
    // Body types play no part here, unlike in MayTouch, so a query also finds static colliders
    // from a static one.
    if (other == &col || SameBody(col, *other) || !PassesCollider(*other, filter)) continue;
    if (geometry2d::Overlap(shape, other->WorldShape())) found.push_back(other);
  }
  return found;
}

std::vector<RaycastHit2D> Physics2D::CastAll(const Collider2D& col, const Vector2& direction, float distance,
                                             const ContactFilter2D& filter, bool ignoreSiblingColliders) {
  std::vector<RaycastHit2D> hits;
  // Written as a negation so that a NaN distance is rejected along with negative ones; infinity
  // passes.
  if (!Live(&col) || !(distance >= 0)) return hits;
  const geometry2d::Shape shape = col.WorldShape();
  if (shape.Empty()) return hits;
  const double length = std::hypot(direction.x, direction.y);
  // A direction of zero length stays (0, 0) instead of being divided by zero.
  const double dx = length > 0 ? direction.x / length : 0, dy = length > 0 ? direction.y / length : 0;
  const geometry2d::Point start = shape.Centroid();
  for (Collider2D* other : LiveColliders()) {
    if (other == &col || (ignoreSiblingColliders && SameBody(col, *other)) || !PassesCollider(*other, filter))
      continue;
    auto contact = geometry2d::Cast(shape, dx, dy, distance, other->WorldShape());
    if (!contact) continue;
    RaycastHit2D hit;
    hit.collider = other;
    hit.point = ToVector(contact->point);
    hit.normal = ToVector(contact->normal);
    hit.centroid = ToVector({start.x + dx * contact->distance, start.y + dy * contact->distance});
    hit.distance = static_cast<float>(contact->distance);
    // An endless or zero distance would give no usable quotient, so the fraction is 0. A contact
    // at 2.5 in a cast of 10 gives 0.25.
    hit.fraction = std::isinf(distance) || distance == 0 ? 0 : static_cast<float>(contact->distance / distance);
    if (PassesNormal(hit.normal, filter)) hits.push_back(hit);
  }
  // Stable, so hits at equal distance, such as several overlaps at 0, stay in list order.
  std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.distance < b.distance; });
  return hits;
}

void Physics2D::Step() {
  State& s = S();
  std::erase_if(s.colliders, [](const ObjectRef<Collider2D>& r) { return r == nullptr; });
  const std::vector<Collider2D*> live = LiveColliders();

  // Sweep along x over the bounding boxes, then test the shapes of the pairs that may touch.
  struct Entry {
    Collider2D* collider;
    unsigned long long order;
    geometry2d::Shape shape;
    double minX, minY, maxX, maxY;
  };
  std::vector<Entry> entries;
  entries.reserve(live.size());
  for (size_t i = 0; i < live.size(); ++i) {
    Entry e{live[i], live[i]->serial_, live[i]->WorldShape(), 0, 0, 0, 0};
    if (e.shape.Empty()) continue;
    e.shape.Bounds(e.minX, e.minY, e.maxX, e.maxY);
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.minX < b.minX; });
  std::map<std::pair<const Collider2D*, const Collider2D*>, Contact> now;
  for (size_t i = 0; i < entries.size(); ++i) {
    // The entries are sorted by minX, so the first one that begins beyond maxX ends the search for
    // this entry. For a box from 0 to 2, neighbours starting at 1 and 2 are tested and one at 3
    // stops the loop. Equality goes on because touching counts as overlap.
    for (size_t j = i + 1; j < entries.size() && entries[j].minX <= entries[i].maxX; ++j) {
      const Entry* a = &entries[i];
      const Entry* b = &entries[j];
      if (a->maxY < b->minY || b->maxY < a->minY) continue;
      if (!MayTouch(*a->collider, *b->collider) || !geometry2d::Overlap(a->shape, b->shape)) continue;
      // The sweep meets pairs in x order, which changes as objects move. Ordering by serial gives
      // a pair the same key in every step, so the lookup in the old contacts finds it.
      if (b->order < a->order) std::swap(a, b);
      now[{a->collider, b->collider}] = Contact{a->collider, b->collider,
                                                a->collider->isTrigger || b->collider->isTrigger, {a->order, b->order}};
    }
  }

  // Enters and stays in the colliders' order, then the exits in the same order.
  std::vector<std::pair<Contact, Phase>> reports;
  for (auto& [key, contact] : now) {
    auto old = s.contacts.find(key);
    const bool same = old != s.contacts.end() && Same(old->first, old->second, contact);
    reports.push_back({contact, same ? Phase::Stay : Phase::Enter});
  }
  std::vector<Contact> exits;
  for (auto& [key, contact] : s.contacts) {
    auto current = now.find(key);
    // A pair that is in both maps but fails Same is reported twice in this step, first as an enter
    // and then as an exit.
    if (current == now.end() || !Same(key, contact, current->second)) exits.push_back(contact);
  }
  auto byOrder = [](const Contact& x, const Contact& y) { return x.order < y.order; };
  // The maps are ordered by address, which can differ from run to run; sorting by serial makes the
  // callback order repeatable.
  std::sort(reports.begin(), reports.end(), [&](const auto& x, const auto& y) { return byOrder(x.first, y.first); });
  std::sort(exits.begin(), exits.end(), byOrder);
  // Must come after both comparisons, which need the old contacts. The reports and exits are
  // copies, so callbacks may change colliders without disturbing the loops below.
  s.contacts = std::move(now);
  for (const auto& [contact, phase] : reports) Report(contact, phase);
  for (const Contact& contact : exits) Report(contact, Phase::Exit);
}

}  // namespace engine
