#include "schema/MessageEquality.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::UnknownField;
using google::protobuf::UnknownFieldSet;

std::size_t Mix(std::size_t h) {
  // 64-bit finaliser so that small integers spread over the whole word.
  std::uint64_t x = h;
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return static_cast<std::size_t>(x);
}

std::uint64_t FloatBits(float v) { return std::bit_cast<std::uint64_t>(static_cast<double>(v)); }
std::uint64_t DoubleBits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Fields sorted by number: the order of the equality walk and of the hash.
std::vector<const FieldDescriptor*> FieldsByNumber(const Descriptor* d) {
  std::vector<const FieldDescriptor*> fields;
  fields.reserve(d->field_count());
  for (int i = 0; i < d->field_count(); ++i) fields.push_back(d->field(i));
  std::sort(fields.begin(), fields.end(),
            [](const FieldDescriptor* a, const FieldDescriptor* b) { return a->number() < b->number(); });
  return fields;
}

// --- singular values and list elements --------------------------------------------------

bool ElementEquals(const Message& a, const Message& b, const FieldDescriptor* f, int index) {
  const Reflection* ra = a.GetReflection();
  const Reflection* rb = b.GetReflection();
  const bool rep = f->is_repeated();
  switch (f->cpp_type()) {
#define QM_CMP(CPPTYPE, Getter)                                                        \
  case FieldDescriptor::CPPTYPE:                                                       \
    return rep ? ra->GetRepeated##Getter(a, f, index) == rb->GetRepeated##Getter(b, f, index) \
               : ra->Get##Getter(a, f) == rb->Get##Getter(b, f);
    QM_CMP(CPPTYPE_INT32, Int32)
    QM_CMP(CPPTYPE_INT64, Int64)
    QM_CMP(CPPTYPE_UINT32, UInt32)
    QM_CMP(CPPTYPE_UINT64, UInt64)
    QM_CMP(CPPTYPE_BOOL, Bool)
    QM_CMP(CPPTYPE_ENUM, EnumValue)
    QM_CMP(CPPTYPE_STRING, String)
#undef QM_CMP
    case FieldDescriptor::CPPTYPE_FLOAT:
      return rep ? FloatBits(ra->GetRepeatedFloat(a, f, index)) ==
                       FloatBits(rb->GetRepeatedFloat(b, f, index))
                 : FloatBits(ra->GetFloat(a, f)) == FloatBits(rb->GetFloat(b, f));
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return rep ? DoubleBits(ra->GetRepeatedDouble(a, f, index)) ==
                       DoubleBits(rb->GetRepeatedDouble(b, f, index))
                 : DoubleBits(ra->GetDouble(a, f)) == DoubleBits(rb->GetDouble(b, f));
    case FieldDescriptor::CPPTYPE_MESSAGE:
      if (rep) return MessageEquality::Equals(ra->GetRepeatedMessage(a, f, index),
                                              rb->GetRepeatedMessage(b, f, index));
      if (ra->HasField(a, f) != rb->HasField(b, f)) return false;
      return !ra->HasField(a, f) || MessageEquality::Equals(ra->GetMessage(a, f), rb->GetMessage(b, f));
  }
  return false;
}

// Hash of one element, and whether a singular value differs from its default.
struct ElementHash {
  std::size_t hash = 0;
  bool nonDefault = false;
};

ElementHash HashElement(const Message& m, const FieldDescriptor* f, int index) {
  const Reflection* r = m.GetReflection();
  const bool rep = f->is_repeated();
  switch (f->cpp_type()) {
#define QM_HASH(CPPTYPE, Getter, Type)                                                 \
  case FieldDescriptor::CPPTYPE: {                                                    \
    const Type v = rep ? r->GetRepeated##Getter(m, f, index) : r->Get##Getter(m, f);  \
    return {Mix(std::hash<Type>{}(v)), v != Type{}};                                  \
  }
    QM_HASH(CPPTYPE_INT32, Int32, std::int32_t)
    QM_HASH(CPPTYPE_INT64, Int64, std::int64_t)
    QM_HASH(CPPTYPE_UINT32, UInt32, std::uint32_t)
    QM_HASH(CPPTYPE_UINT64, UInt64, std::uint64_t)
    QM_HASH(CPPTYPE_BOOL, Bool, bool)
    QM_HASH(CPPTYPE_ENUM, EnumValue, int)
#undef QM_HASH
    case FieldDescriptor::CPPTYPE_FLOAT: {
      const float v = rep ? r->GetRepeatedFloat(m, f, index) : r->GetFloat(m, f);
      return {Mix(FloatBits(v)), v != 0.0f};
    }
    case FieldDescriptor::CPPTYPE_DOUBLE: {
      const double v = rep ? r->GetRepeatedDouble(m, f, index) : r->GetDouble(m, f);
      return {Mix(DoubleBits(v)), v != 0.0};
    }
    case FieldDescriptor::CPPTYPE_STRING: {
      std::string scratch;
      const std::string& v = rep ? r->GetRepeatedStringReference(m, f, index, &scratch)
                                 : r->GetStringReference(m, f, &scratch);
      return {std::hash<std::string_view>{}(v), !v.empty()};
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
      if (rep) return {MessageEquality::Hash(r->GetRepeatedMessage(m, f, index)), true};
      if (!r->HasField(m, f)) return {};
      return {MessageEquality::Hash(r->GetMessage(m, f)), true};
  }
  return {};
}

// --- maps: entries matched by key, order free -------------------------------------------

// A key as text that orders and compares like the key itself within one map type.
std::string MapKey(const Message& entry) {
  const FieldDescriptor* k = entry.GetDescriptor()->map_key();
  const Reflection* r = entry.GetReflection();
  switch (k->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: return std::to_string(r->GetInt32(entry, k));
    case FieldDescriptor::CPPTYPE_INT64: return std::to_string(r->GetInt64(entry, k));
    case FieldDescriptor::CPPTYPE_UINT32: return std::to_string(r->GetUInt32(entry, k));
    case FieldDescriptor::CPPTYPE_UINT64: return std::to_string(r->GetUInt64(entry, k));
    case FieldDescriptor::CPPTYPE_BOOL: return r->GetBool(entry, k) ? "1" : "0";
    case FieldDescriptor::CPPTYPE_STRING: return r->GetString(entry, k);
    default: return {};
  }
}

std::map<std::string, const Message*> MapEntries(const Message& m, const FieldDescriptor* f) {
  std::map<std::string, const Message*> entries;
  const Reflection* r = m.GetReflection();
  const int n = r->FieldSize(m, f);
  // A later entry of the same key wins, as on decoding.
  for (int i = 0; i < n; ++i) {
    const Message& entry = r->GetRepeatedMessage(m, f, i);
    entries[MapKey(entry)] = &entry;
  }
  return entries;
}

bool MapEquals(const Message& a, const Message& b, const FieldDescriptor* f) {
  const auto ea = MapEntries(a, f);
  const auto eb = MapEntries(b, f);
  if (ea.size() != eb.size()) return false;
  for (auto ia = ea.begin(), ib = eb.begin(); ia != ea.end(); ++ia, ++ib) {
    if (ia->first != ib->first) return false;
    if (!MessageEquality::Equals(*ia->second, *ib->second)) return false;
  }
  return true;
}

std::size_t MapHash(const Message& m, const FieldDescriptor* f) {
  std::size_t h = 0;
  for (const auto& [key, entry] : MapEntries(m, f)) h += Mix(MessageEquality::Hash(*entry));
  return h;
}

// --- undeclared fields: grouped by number and wire type, in arrival order inside a group ---

using UnknownKey = std::pair<int, int>;                                     // number, wire type

std::size_t UnknownSetHash(const UnknownFieldSet& set);
bool UnknownSetEquals(const UnknownFieldSet& a, const UnknownFieldSet& b);

std::map<UnknownKey, std::vector<const UnknownField*>> GroupUnknown(const UnknownFieldSet& set) {
  std::map<UnknownKey, std::vector<const UnknownField*>> groups;
  for (int i = 0; i < set.field_count(); ++i) {
    const UnknownField& u = set.field(i);
    groups[{u.number(), static_cast<int>(u.type())}].push_back(&u);
  }
  return groups;
}

bool UnknownFieldEquals(const UnknownField& a, const UnknownField& b) {
  switch (a.type()) {
    case UnknownField::TYPE_VARINT: return a.varint() == b.varint();
    case UnknownField::TYPE_FIXED32: return a.fixed32() == b.fixed32();
    case UnknownField::TYPE_FIXED64: return a.fixed64() == b.fixed64();
    case UnknownField::TYPE_LENGTH_DELIMITED: return a.length_delimited() == b.length_delimited();
    case UnknownField::TYPE_GROUP: return UnknownSetEquals(a.group(), b.group());
  }
  return false;
}

std::size_t UnknownFieldHash(const UnknownField& u) {
  switch (u.type()) {
    case UnknownField::TYPE_VARINT: return Mix(u.varint());
    case UnknownField::TYPE_FIXED32: return Mix(u.fixed32());
    case UnknownField::TYPE_FIXED64: return Mix(u.fixed64());
    case UnknownField::TYPE_LENGTH_DELIMITED: return std::hash<std::string>{}(u.length_delimited());
    case UnknownField::TYPE_GROUP: return UnknownSetHash(u.group());
  }
  return 0;
}

bool UnknownSetEquals(const UnknownFieldSet& a, const UnknownFieldSet& b) {
  if (a.field_count() != b.field_count()) return false;
  const auto ga = GroupUnknown(a);
  const auto gb = GroupUnknown(b);
  if (ga.size() != gb.size()) return false;
  for (auto ia = ga.begin(), ib = gb.begin(); ia != ga.end(); ++ia, ++ib) {
    if (ia->first != ib->first || ia->second.size() != ib->second.size()) return false;
    for (std::size_t i = 0; i < ia->second.size(); ++i)
      if (!UnknownFieldEquals(*ia->second[i], *ib->second[i])) return false;
  }
  return true;
}

std::size_t UnknownSetHash(const UnknownFieldSet& set) {
  std::size_t h = 1;
  for (const auto& [key, fields] : GroupUnknown(set)) {
    std::size_t g = Mix((static_cast<std::size_t>(key.first) << 3) | static_cast<std::size_t>(key.second));
    for (const UnknownField* u : fields) g = g * 31 + UnknownFieldHash(*u);
    h ^= Mix(g);
  }
  return h;
}

}  // namespace

bool MessageEquality::Equals(const Message& a, const Message& b) {
  if (&a == &b) return true;
  const Descriptor* d = a.GetDescriptor();
  if (d != b.GetDescriptor()) return false;
  const Reflection* ra = a.GetReflection();
  const Reflection* rb = b.GetReflection();
  for (const FieldDescriptor* f : FieldsByNumber(d)) {
    if (f->is_map()) {
      if (!MapEquals(a, b, f)) return false;
    } else if (f->is_repeated()) {
      const int n = ra->FieldSize(a, f);
      if (n != rb->FieldSize(b, f)) return false;
      for (int i = 0; i < n; ++i)
        if (!ElementEquals(a, b, f, i)) return false;
    } else if (!ElementEquals(a, b, f, 0)) {
      return false;
    }
  }
  return UnknownSetEquals(ra->GetUnknownFields(a), rb->GetUnknownFields(b));
}

bool MessageEquality::Equals(const Message* a, const Message* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return Equals(*a, *b);
}

std::size_t MessageEquality::Hash(const Message& message) {
  const Reflection* r = message.GetReflection();
  std::size_t h = 1;
  for (const FieldDescriptor* f : FieldsByNumber(message.GetDescriptor())) {
    if (f->is_map()) {
      if (r->FieldSize(message, f) > 0) h ^= MapHash(message, f);
    } else if (f->is_repeated()) {
      const int n = r->FieldSize(message, f);
      if (n == 0) continue;
      std::size_t list = 17;
      for (int i = 0; i < n; ++i) list = list * 31 + HashElement(message, f, i).hash;
      h ^= Mix(list);
    } else if (const ElementHash e = HashElement(message, f, 0); e.nonDefault) {
      h ^= e.hash;
    }
  }
  const UnknownFieldSet& unknown = r->GetUnknownFields(message);
  if (!unknown.empty()) h ^= UnknownSetHash(unknown);
  return h;
}
