/*
 * Parses serialized protobuf file descriptors into a flat list of message and enum types, and
 * compiles that list into the tables used for lookups by name and number. Load first parses the
 * whole input into temporary lists, then merges them over a copy of the base schema, attaches
 * extension fields to their messages and runs Compile; Without copies a schema minus one type or
 * field and compiles it again. Types refer to each other by index into types_, so a change to that
 * list must be followed by Compile. Schemas are handed out as const, and a change produces a new
 * one, leaving the base as it was.
 */
#include "platform/script/pb/PbSchema.h"

#include <algorithm>
#include <cstdlib>

#include "platform/script/pb/PbWire.h"

namespace script {

namespace {

using namespace pbwire;

// Reads one message of descriptor.proto. Each field callback gets the field number, wire type,
// and for varints the value, for length-delimited fields the bytes.
struct Reader {
  const uint8_t* base;  // start of the whole input, for error offsets
  // Null until something fails, then the position of the first failure.
  const uint8_t* failAt = nullptr;

  // One decoded field. varint is set only for wire type Varint, data and size only for Bytes;
  // other wire types are skipped and leave them zero. data points into the input, so an item must
  // not outlive it.
  struct Item {
    uint32_t number;
    uint32_t wireType;
    uint64_t varint;
    const uint8_t* data;
    size_t size;
  };

  // Calls fn(item) for every field of [p, end); fn returns false to stop with an error at item.
  template <class Fn>
  bool Each(const uint8_t* p, const uint8_t* end, Fn&& fn) {
    while (p < end) {
      const uint8_t* start = p;
      uint64_t tag;
      p = ReadVarint(p, end, &tag);
      // The low three bits of a tag are the wire type and the rest is the field number: 0x0A is
      // field 1 with wire type 2. Number 0 and numbers above 2^29 - 1 are malformed, and the error
      // points at the tag itself.
      if (!p || (tag >> 3) == 0 || (tag >> 3) > 0x1FFFFFFF) return Fail(start);
      const uint8_t* value = p;
      Item it{uint32_t(tag >> 3), uint32_t(tag & 7), 0, nullptr, 0};
      if (it.wireType == Varint) {
        p = ReadVarint(p, end, &it.varint);
      } else if (it.wireType == Bytes) {
        p = ReadLength(p, end, &it.size);
        if (p) {
          it.data = p;
          p += it.size;
        }
      } else {
        p = SkipValue(p, end, it.wireType, it.number);
      }
      if (!p) return Fail(value);
      // A nested Each may already have recorded a deeper position, which is kept. When the
      // callback rejects content that was well formed, the position is the start of this field's
      // value.
      if (!fn(it)) return failAt ? false : Fail(value);
    }
    return true;
  }

  // Keeps the first position reported. Nested reads fail before the reads around them, so that is
  // the innermost one. The result is false so that callers can return it directly.
  bool Fail(const uint8_t* at) {
    if (!failAt) failAt = at;
    return false;
  }
};

// Copies the bytes, so the parsed types do not depend on the input buffer after loading.
std::string Str(const Reader::Item& it) { return std::string(reinterpret_cast<const char*>(it.data), it.size); }

// An extension field as read, with the scope its extendee's name is relative to.
struct Extension {
  // Full name of the enclosing message, or the file's package, with a leading dot; empty at the
  // top level without a package.
  std::string scope;
  std::string extendee;
  PbField field;
};

struct FileContext {
  std::string package;  // with leading dot, or empty
  // Positions in the shared type list, not pointers, because that list reallocates while the file
  // is parsed.
  std::vector<size_t> typeIndices;
  // Not owned; one list collects the extensions of all files in a load.
  std::vector<Extension>* extensions;
};

// Fills `out` from one enum descriptor. The full name is put together after the scan, since the
// name may come after the values. On failure `out` is left partly filled and the callers drop it.
bool ParseEnum(Reader& r, const Reader::Item& item, const std::string& scope, PbType& out) {
  out.isEnum = true;
  std::string name;
  bool ok = r.Each(item.data, item.data + item.size, [&](const Reader::Item& it) {
    if (it.number == 1 && it.wireType == Bytes) {
      name = Str(it);
    } else if (it.number == 2 && it.wireType == Bytes) {
      PbEnumValue v;
      bool vok = r.Each(it.data, it.data + it.size, [&](const Reader::Item& f) {
        // Negative numbers arrive sign-extended to 64 bits, so the low 32 bits are reinterpreted:
        // 0xFFFFFFFFFFFFFFFF becomes 0xFFFFFFFF, which is -1.
        if (f.number == 1 && f.wireType == Bytes) v.name = Str(f);
        else if (f.number == 2 && f.wireType == Varint) v.number = int32_t(uint32_t(f.varint));
        return true;
      });
      if (!vok) return false;
      out.values.push_back(std::move(v));
    }
    return true;
  });
  out.fullName = scope + "." + name;
  return ok;
}

// Stores what the descriptor says and leaves derived values to Compile. A field without a name is
// rejected, as is a message, enum or group field without a type name. A missing type is accepted,
// because Compile can infer it from the type that typeName resolves to.
bool ParseField(Reader& r, const Reader::Item& item, PbField& f, std::string* extendee = nullptr) {
  return r.Each(item.data, item.data + item.size, [&](const Reader::Item& it) {
    switch (it.number) {
      case 1: if (it.wireType == Bytes) f.name = Str(it); break;
      case 3: if (it.wireType == Varint) f.number = int32_t(uint32_t(it.varint)); break;
      // Label 3 is repeated; optional and required are both stored as not repeated.
      case 4: if (it.wireType == Varint) f.repeated = it.varint == 3; break;
      case 5: if (it.wireType == Varint) f.type = uint8_t(it.varint); break;
      case 6: if (it.wireType == Bytes) f.typeName = Str(it); break;
      case 7:
        if (it.wireType == Bytes) {
          f.defaultValue = Str(it);
          // Kept apart from the text, so that an explicit empty default differs from no default.
          f.hasDefault = true;
        }
        break;
      case 8:  // FieldOptions
        if (it.wireType == Bytes) {
          return r.Each(it.data, it.data + it.size, [&](const Reader::Item& o) {
            // An explicit packed option becomes 1 or 0. Compile reads a negative value as "not
            // stated" and then goes by the file's syntax.
            if (o.number == 2 && o.wireType == Varint) f.packedOption = o.varint ? 1 : 0;
            return true;
          });
        }
        break;
      case 9: if (it.wireType == Varint) f.oneofIndex = int32_t(it.varint); break;
      case 2: if (it.wireType == Bytes && extendee) *extendee = Str(it); break;
      case 17: if (it.wireType == Varint) f.proto3Optional = it.varint != 0; break;
      default: break;
    }
    return true;
  }) && !f.name.empty() &&
         !((f.type == PbType_Message || f.type == PbType_Enum || f.type == PbType_Group) && f.typeName.empty());
}

// Queues the extension instead of attaching it, because the message it extends may come later in
// the input or in a later load.
bool ParseExtension(Reader& r, const Reader::Item& item, const std::string& scope, FileContext& file) {
  Extension ext{scope, std::string(), PbField()};
  if (!ParseField(r, item, ext.field, &ext.extendee)) return false;
  file.extensions->push_back(std::move(ext));
  return true;
}

// Appends the message and, recursively, its nested messages and enums to the one flat list. It
// reads the bytes twice: once for the name and a field count, once for the contents.
bool ParseMessage(Reader& r, const Reader::Item& item, const std::string& scope,
                  std::vector<PbType>& types, FileContext& file) {
  // The name first: nested types are named after it wherever it appears.
  std::string name;
  size_t fieldCount = 0;
  if (!r.Each(item.data, item.data + item.size, [&](const Reader::Item& it) {
        if (it.number == 1 && it.wireType == Bytes) name = Str(it);
        fieldCount += it.number == 2;
        return true;
      }))
    return false;
  // The message is addressed by index throughout: parsing a nested type appends to `types`, which
  // may move the elements and would invalidate a reference to this one.
  size_t self = types.size();
  types.emplace_back();
  file.typeIndices.push_back(self);
  std::string fullName = scope + "." + name;
  types[self].fullName = fullName;
  types[self].fields.reserve(fieldCount);
  return r.Each(item.data, item.data + item.size, [&](const Reader::Item& it) {
    if (it.wireType != Bytes) return true;
    switch (it.number) {
      case 2: {
        PbField f;
        if (!ParseField(r, it, f)) return false;
        types[self].fields.push_back(std::move(f));
        return true;
      }
      case 3:
        return ParseMessage(r, it, fullName, types, file);
      case 6:
        return ParseExtension(r, it, fullName, file);
      case 4: {
        PbType e;
        if (!ParseEnum(r, it, fullName, e)) return false;
        // Recorded before the push, while size() is still the index the enum is about to take.
        file.typeIndices.push_back(types.size());
        types.push_back(std::move(e));
        return true;
      }
      case 7:  // MessageOptions
        return r.Each(it.data, it.data + it.size, [&](const Reader::Item& o) {
          // Marks the entry type generated for a map field; Compile turns a repeated field of such
          // a type into a map.
          if (o.number == 7 && o.wireType == Varint) types[self].mapEntry = o.varint != 0;
          return true;
        });
      case 8: {  // OneofDescriptorProto
        std::string oneof;
        if (!r.Each(it.data, it.data + it.size, [&](const Reader::Item& o) {
              if (o.number == 1 && o.wireType == Bytes) oneof = Str(o);
              return true;
            }))
          return false;
        // Appended in declaration order, the order that a field's oneofIndex counts in.
        types[self].oneofs.push_back(std::move(oneof));
        return true;
      }
      default:
        return true;
    }
  });
}

// Adds the types and extensions of one file to lists that may already hold those of earlier files
// in the same input.
bool ParseFile(Reader& r, const Reader::Item& item, std::vector<PbType>& types,
               std::vector<Extension>& extensions) {
  FileContext file;
  file.extensions = &extensions;
  // Package and syntax first: they qualify every name and flag every type of the file.
  bool proto3 = false;
  if (!r.Each(item.data, item.data + item.size, [&](const Reader::Item& it) {
        // With package "game" a message Hero becomes ".game.Hero"; without a package it becomes
        // ".Hero". Full names therefore start with a dot in both cases.
        if (it.number == 2 && it.wireType == Bytes) file.package = "." + Str(it);
        if (it.number == 12 && it.wireType == Bytes) proto3 = Str(it) == "proto3";
        return true;
      }))
    return false;
  bool ok = r.Each(item.data, item.data + item.size, [&](const Reader::Item& it) {
    if (it.wireType != Bytes) return true;
    if (it.number == 4) return ParseMessage(r, it, file.package, types, file);
    if (it.number == 5) {
      PbType e;
      if (!ParseEnum(r, it, file.package, e)) return false;
      file.typeIndices.push_back(types.size());
      types.push_back(std::move(e));
    }
    if (it.number == 7) return ParseExtension(r, it, file.package, file);
    return true;
  });
  // typeIndices limits this to the types of this file, nested ones included, since `types` also
  // holds those of other files.
  for (size_t i : file.typeIndices) types[i].proto3 = proto3;
  return ok;
}

// Gives the wire type of a single element. A packed field keeps its element's wire type here;
// packing is recorded separately in Compile.
uint8_t WireTypeOf(uint8_t type) {
  switch (type) {
    case PbType_Double: case PbType_Fixed64: case PbType_Sfixed64: return Fixed64;
    case PbType_Float: case PbType_Fixed32: case PbType_Sfixed32: return Fixed32;
    case PbType_String: case PbType_Bytes: case PbType_Message: return Bytes;
    case PbType_Group: return StartGroup;
    default: return Varint;
  }
}

// Index keys carry no leading dot, so ".game.Hero" and "game.Hero" find the same type. The result
// is a view into the argument.
std::string_view StripDot(std::string_view name) {
  return !name.empty() && name[0] == '.' ? name.substr(1) : name;
}

}  // namespace

// The part after the last dot, as a view into fullName: "Hero" for ".game.Hero".
std::string_view PbType::BaseName() const {
  size_t dot = fullName.rfind('.');
  return dot == std::string::npos ? std::string_view(fullName)
                                  : std::string_view(fullName).substr(dot + 1);
}

// Binary search, which relies on Compile having sorted the fields by number. Unlike the byNumber
// table, which stops at 4096, it also finds higher numbers.
const PbField* PbType::FieldByNumberSlow(uint32_t number) const {
  auto it = std::lower_bound(fields.begin(), fields.end(), number,
                             [](const PbField& f, uint32_t n) { return uint32_t(f.number) < n; });
  return it != fields.end() && uint32_t(it->number) == number ? &*it : nullptr;
}

// Linear scan in field number order; null when no field has the name.
const PbField* PbType::FieldByName(std::string_view name) const {
  for (const PbField& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

// valueNumbers holds pairs of number and index into `values`, sorted and without duplicate numbers
// by Compile. An unknown number gives null.
const PbEnumValue* PbType::ValueByNumber(int32_t number) const {
  auto it = std::lower_bound(valueNumbers.begin(), valueNumbers.end(), number,
                             [](const std::pair<int32_t, int32_t>& v, int32_t n) { return v.first < n; });
  return it != valueNumbers.end() && it->first == number ? &values[size_t(it->second)] : nullptr;
}

bool PbType::NumberByName(std::string_view name, int32_t* number) const {
  auto it = valueByName.find(name);
  // An unknown name leaves *number untouched.
  if (it == valueByName.end()) return false;
  *number = it->second;
  return true;
}

// Adds the files of a serialized descriptor set to a copy of `base`, which may be null. Malformed
// input returns null before a schema is built. errorOffset is optional and counts from 1: a
// failure at the first byte gives 1, and success gives one past the last byte.
std::shared_ptr<const PbSchema> PbSchema::Load(const PbSchema* base, std::string_view set,
                                               size_t* errorOffset) {
  const auto* data = reinterpret_cast<const uint8_t*>(set.data());
  Reader r{data};
  std::vector<PbType> added;
  std::vector<Extension> extensions;
  bool ok = r.Each(data, data + set.size(), [&](const Reader::Item& it) {
    if (it.number != 1 || it.wireType != Bytes) return true;
    return ParseFile(r, it, added, extensions);
  });
  if (!ok) {
    if (errorOffset) *errorOffset = (r.failAt ? size_t(r.failAt - data) : set.size()) + 1;
    return nullptr;
  }
  auto schema = std::make_shared<PbSchema>();
  if (base) {
    schema->types_ = base->types_;
    schema->byName_ = base->byName_;
    // Extensions still waiting from earlier loads get another chance against the types added now.
    schema->pending_ = base->pending_;
  }
  schema->types_.reserve(schema->types_.size() + added.size());
  schema->byName_.reserve(schema->types_.size() + added.size());
  for (PbType& t : added) {
    // A new name maps to the next free slot and the type is then pushed there. A name already
    // known keeps its slot and the type in it is replaced, so the other indices in byName_ stay
    // valid.
    auto [it, inserted] =
        schema->byName_.try_emplace(std::string(StripDot(t.fullName)), int32_t(schema->types_.size()));
    if (inserted) schema->types_.push_back(std::move(t));
    else schema->types_[size_t(it->second)] = std::move(t);
  }
  // Extensions join the fields of the message they extend; one whose message is not loaded yet
  // waits for it.
  for (Extension& ext : extensions) {
    std::string target = ext.extendee;
    // A relative name is tried from the innermost scope outwards. For "Item" in scope ".game.Hero"
    // the candidates are ".game.Hero.Item", ".game.Item" and ".Item". If none is loaded, the
    // outermost one becomes the target and the extension waits under that name.
    if (!target.empty() && target[0] != '.') {
      std::string scope = ext.scope;
      for (;;) {
        std::string candidate = scope + "." + ext.extendee;
        if (schema->FindIndex(candidate) >= 0 || scope.empty()) {
          target = candidate;
          break;
        }
        size_t dot = scope.rfind('.');
        scope = dot == std::string::npos ? std::string() : scope.substr(0, dot);
      }
    }
    schema->pending_.emplace_back(std::move(target), std::move(ext.field));
  }
  std::vector<std::pair<std::string, PbField>> waiting;
  for (auto& [extendee, f] : schema->pending_) {
    int32_t i = schema->FindIndex(extendee);
    // An extendee that names an enum cannot take fields, so the extension keeps waiting as if the
    // type were absent.
    if (i < 0 || schema->types_[size_t(i)].isEnum) {
      waiting.emplace_back(std::move(extendee), std::move(f));
      continue;
    }
    std::vector<PbField>& fields = schema->types_[size_t(i)].fields;
    // An extension whose number the message already has replaces that field, so loading it again
    // does not add a duplicate.
    auto same = std::find_if(fields.begin(), fields.end(), [number = f.number](const PbField& g) { return g.number == number; });
    if (same != fields.end()) *same = std::move(f);
    else fields.push_back(std::move(f));
  }
  schema->pending_ = std::move(waiting);
  // The merge above kept byName_ current, so it need not be rebuilt. This has to follow the
  // extension step, because Compile sorts the fields and derives their wire data.
  schema->Compile(false);
  if (errorOffset) *errorOffset = set.size() + 1;
  return schema;
}

// Copies `base` without the type `name`, or, when `field` is given, without the fields of that
// name in it. An unknown type name gives a drop index of -1, which matches nothing, so all types
// are copied.
std::shared_ptr<const PbSchema> PbSchema::Without(const PbSchema& base, std::string_view name,
                                                  const std::string_view* field) {
  auto schema = std::make_shared<PbSchema>();
  int32_t drop = base.FindIndex(name);
  schema->pending_ = base.pending_;
  for (size_t i = 0; i < base.types_.size(); ++i) {
    if (int32_t(i) != drop) {
      schema->types_.push_back(base.types_[i]);
    } else if (field) {
      PbType t = base.types_[i];
      t.fields.erase(std::remove_if(t.fields.begin(), t.fields.end(),
                                    [&](const PbField& f) { return f.name == *field; }),
                     t.fields.end());
      schema->types_.push_back(std::move(t));
    }
  }
  // byName_ was not copied, because dropping a type shifts the ones after it: with index 2 gone,
  // type 3 becomes 2. Field references are resolved again for the same reason.
  schema->Compile();
  return schema;
}

// Accepts names with or without the leading dot; -1 means not found.
int32_t PbSchema::FindIndex(std::string_view name) const {
  auto it = byName_.find(StripDot(name));
  return it == byName_.end() ? -1 : it->second;
}

// Derives the lookup tables and per-field data from the parsed descriptors. The types may be
// copies from a compiled schema whose tables still hold that schema's indices and name views, so
// the old tables are discarded first.
void PbSchema::Compile(bool rebuildIndex) {
  // Shrinking can move the types, so it comes before names_ and valueByName take pointers and
  // views to strings inside them. For the same reason types_ must not be resized after Compile.
  types_.shrink_to_fit();
  if (rebuildIndex) {
    byName_.clear();
    byName_.reserve(types_.size());
    for (size_t i = 0; i < types_.size(); ++i)
      byName_.emplace(std::string(StripDot(types_[i].fullName)), int32_t(i));
  }
  names_.clear();

  // Resolves a type reference from inside `scope` the way protoc does for relative names.
  auto resolve = [&](const std::string& scope, const std::string& ref) -> int32_t {
    // Scalar fields have no type name and get index -1.
    if (ref.empty()) return -1;
    if (ref[0] == '.') return FindIndex(ref);
    std::string s = scope;
    for (;;) {
      int32_t i = FindIndex(s + "." + ref);
      if (i >= 0 || s.empty()) return i;
      size_t dot = s.rfind('.');
      s = dot == std::string::npos ? std::string() : s.substr(0, dot);
    }
  };

  for (PbType& t : types_) {
    if (t.isEnum) {
      t.values.shrink_to_fit();
      t.valueNumbers.clear();
      t.valueByName.clear();
      t.valueByName.reserve(t.values.size());
      for (size_t i = 0; i < t.values.size(); ++i) {
        PbEnumValue& v = t.values[i];
        // Ids run on across the enums of the whole schema; each is the position of the value's
        // name in names_.
        v.nameId = int32_t(names_.size());
        names_.push_back(&v.name);
        t.valueNumbers.emplace_back(v.number, int32_t(i));
        t.valueByName.emplace(std::string_view(v.name), v.number);
      }
      // Among aliases of one number, the name declared last is the one a decoded value takes.
      std::stable_sort(t.valueNumbers.begin(), t.valueNumbers.end(),
                       [](auto& a, auto& b) { return a.first < b.first || (a.first == b.first && a.second > b.second); });
      // unique keeps the first pair of each number, which the sort made the one with the highest
      // index. A=1, B=1, C=2 sorts to (1,1), (1,0), (2,2) and leaves (1,1), (2,2), so 1 decodes as
      // B.
      t.valueNumbers.erase(std::unique(t.valueNumbers.begin(), t.valueNumbers.end(),
                                       [](auto& a, auto& b) { return a.first == b.first; }),
                           t.valueNumbers.end());
      continue;
    }
    t.fields.shrink_to_fit();
    auto byNumber = [](const PbField& a, const PbField& b) { return a.number < b.number; };
    if (!std::is_sorted(t.fields.begin(), t.fields.end(), byNumber))
      std::stable_sort(t.fields.begin(), t.fields.end(), byNumber);
    int32_t maxNumber = t.fields.empty() ? 0 : t.fields.back().number;
    // Direct table from field number to index, with -1 for gaps. A highest number of 12 gives 13
    // slots; 20000 gives 4097, and fields above 4096 are left to the binary search.
    t.byNumber.assign(size_t(std::clamp(maxNumber, 0, 4096)) + 1, -1);
    for (size_t i = 0; i < t.fields.size(); ++i) {
      PbField& f = t.fields[i];
      f.typeIndex = resolve(t.fullName, f.typeName);
      if (f.type == 0 && f.typeIndex >= 0)
        f.type = types_[size_t(f.typeIndex)].isEnum ? PbType_Enum : PbType_Message;
      if (f.typeIndex >= 0 && (f.type == PbType_Enum) != types_[size_t(f.typeIndex)].isEnum)
        f.typeIndex = -1;  // reference to a type of the wrong kind
      f.wireType = f.type ? WireTypeOf(f.type) : 7;  // no type: matches no wire type
      f.packable = f.repeated && f.wireType != Bytes && f.wireType != StartGroup;
      // An explicit option decides; otherwise proto3 packs and proto2 does not. A repeated int32
      // without the option is packed only in a proto3 file.
      f.packed = f.packable && (f.packedOption >= 0 ? f.packedOption == 1 : t.proto3);
      f.isMap = f.repeated && f.type == PbType_Message && f.typeIndex >= 0 &&
                types_[size_t(f.typeIndex)].mapEntry;
      f.defInt = 0;
      f.defNumber = 0;
      if (f.hasDefault) {
        const std::string& d = f.defaultValue;
        switch (f.type) {
          case PbType_Bool: f.defInt = d == "true"; break;
          case PbType_Float: case PbType_Double: f.defNumber = std::strtod(d.c_str(), nullptr); break;
          case PbType_Enum: f.defInt = 0; break;  // resolved below, once enumerations are known
          case PbType_Uint64: case PbType_Fixed64:
            // The unsigned value is kept as the same 64 bits in a signed field:
            // 18446744073709551615 is stored as -1, so readers have to cast it back.
            f.defInt = int64_t(std::strtoull(d.c_str(), nullptr, 0));
            break;
          default: f.defInt = std::strtoll(d.c_str(), nullptr, 0); break;
        }
      }
      if (f.number >= 0 && size_t(f.number) < t.byNumber.size()) t.byNumber[size_t(f.number)] = int32_t(i);
    }
  }
  // Enumeration defaults need the enumeration's value table, built above.
  for (PbType& t : types_) {
    // A separate pass, because an enum may stand after the message that uses it in types_, and its
    // valueByName would still be empty in the first loop.
    for (PbField& f : t.fields) {
      if (f.type != PbType_Enum || f.typeIndex < 0) continue;
      const PbType& e = types_[size_t(f.typeIndex)];
      int32_t n = 0;
      // A default name the enum does not know is treated like no default. Then proto2 takes the
      // first declared value, which need not be zero: an enum starting with A=5 gives 5. proto3
      // keeps 0.
      if (f.hasDefault && e.NumberByName(f.defaultValue, &n)) f.defInt = n;
      else if (!e.values.empty() && !t.proto3) f.defInt = e.values[0].number;
    }
  }
}

}  // namespace script
