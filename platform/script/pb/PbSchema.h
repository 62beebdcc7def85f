#pragma once
// The compiled form of a set of protobuf descriptors: every message and enumeration by full name,
// with the per-field tables the codec walks. A schema is immutable once built and is shared
// read-only between any number of Lua machines (and threads); loading more descriptors builds a new
// schema from the old one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace script {

// Hash for maps keyed by std::string that are searched with string_view.
struct PbNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// Field types, numbered as in descriptor.proto.
enum PbFieldType : uint8_t {
  PbType_Double = 1,
  PbType_Float = 2,
  PbType_Int64 = 3,
  PbType_Uint64 = 4,
  PbType_Int32 = 5,
  PbType_Fixed64 = 6,
  PbType_Fixed32 = 7,
  PbType_Bool = 8,
  PbType_String = 9,
  PbType_Group = 10,
  PbType_Message = 11,
  PbType_Bytes = 12,
  PbType_Uint32 = 13,
  PbType_Enum = 14,
  PbType_Sfixed32 = 15,
  PbType_Sfixed64 = 16,
  PbType_Sint32 = 17,
  PbType_Sint64 = 18,
};

struct PbField {
  std::string name;
  std::string typeName;      // referenced message or enumeration as written in the descriptor
  std::string defaultValue;  // explicit default (proto2), descriptor text form
  int32_t number = 0;
  uint8_t type = 0;  // PbFieldType
  bool repeated = false;
  bool hasDefault = false;
  int8_t packedOption = -1;  // -1: not given
  int32_t oneofIndex = -1;
  bool proto3Optional = false;  // a proto3 `optional` field (its oneof is synthetic)

  // Filled when the schema is compiled.
  int32_t typeIndex = -1;  // referenced type, -1 when not loaded
  bool packed = false;     // written packed
  bool packable = false;   // a repeated number: packed and unpacked forms are both read
  bool isMap = false;
  uint8_t wireType = 0;  // wire type of one (unpacked) value
  int64_t defInt = 0;    // parsed explicit default for numbers, bools and enumerations
  double defNumber = 0;
};

struct PbEnumValue {
  std::string name;
  int32_t number = 0;
  int32_t nameId = -1;
};

struct PbType {
  std::string fullName;  // with the leading dot: ".pkg.Name"
  bool isEnum = false;
  bool mapEntry = false;
  bool proto3 = false;
  std::vector<PbField> fields;  // sorted by number once compiled
  std::vector<std::string> oneofs;
  std::vector<PbEnumValue> values;  // declaration order

  // Filled when the schema is compiled.
  std::vector<int32_t> byNumber;                          // dense field index by number, -1 none
  std::vector<std::pair<int32_t, int32_t>> valueNumbers;  // (number, value index), sorted
  std::unordered_map<std::string_view, int32_t, PbNameHash> valueByName;  // name (in values) -> number

  std::string_view BaseName() const;
  const PbField* FieldByNumber(uint32_t number) const {
    if (number < byNumber.size()) {
      int32_t i = byNumber[number];
      return i < 0 ? nullptr : &fields[size_t(i)];
    }
    return FieldByNumberSlow(number);
  }
  const PbField* FieldByName(std::string_view name) const;
  // The value of this enumeration with the number (last declared among aliases), or nullptr.
  const PbEnumValue* ValueByNumber(int32_t number) const;
  // Number of the value with the name; false when there is none.
  bool NumberByName(std::string_view name, int32_t* number) const;

 private:
  const PbField* FieldByNumberSlow(uint32_t number) const;
};

class PbSchema {
 public:
  PbSchema() = default;
  PbSchema(const PbSchema&) = delete;  // Names() points into the schema's own types
  PbSchema& operator=(const PbSchema&) = delete;

  // Adds the types of a serialized FileDescriptorSet to a copy of `base` (null: an empty schema).
  // A type whose full name is already known replaces the old one. *errorOffset is set to the
  // 1-based offset of the value that does not read (null is returned then), or to the size + 1.
  static std::shared_ptr<const PbSchema> Load(const PbSchema* base, std::string_view set,
                                              size_t* errorOffset);
  // A copy of `base` without the named type (references to it become unresolved), or, with
  // `field`, without that field of the type.
  static std::shared_ptr<const PbSchema> Without(const PbSchema& base, std::string_view name,
                                                 const std::string_view* field = nullptr);

  // Index of a type by full name, with or without the leading dot; -1 when unknown.
  int32_t FindIndex(std::string_view name) const;
  const PbType* Find(std::string_view name) const {
    int32_t i = FindIndex(name);
    return i < 0 ? nullptr : &types_[size_t(i)];
  }
  const PbType& TypeAt(int32_t index) const { return types_[size_t(index)]; }
  const std::vector<PbType>& Types() const { return types_; }
  // Every enumeration value's name, referenced by PbEnumValue::nameId.
  const std::vector<const std::string*>& Names() const { return names_; }

 private:
  // Resolves references and builds the lookup tables; `rebuildIndex` when byName_ does not match
  // types_ already.
  void Compile(bool rebuildIndex = true);

  std::vector<PbType> types_;
  std::unordered_map<std::string, int32_t, PbNameHash, std::equal_to<>> byName_;  // without dot
  std::vector<const std::string*> names_;
  std::vector<std::pair<std::string, PbField>> pending_;  // extensions (extendee, field) of messages not loaded yet
};

}  // namespace script
