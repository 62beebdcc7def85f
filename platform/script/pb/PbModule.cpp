#include "platform/script/pb/PbModule.h"

#include <lua.hpp>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/script/pb/PbSchema.h"
#include "platform/script/pb/PbWire.h"

// Lua errors unwind with longjmp through the functions below, so no frame between a Lua API call
// and the module's entry points may own an object with a destructor: buffers live in userdata that
// the collector frees.

namespace script {

namespace {

using namespace pbwire;

constexpr int kMaxDepth = 100;
constexpr const char* kStateMeta = "script.pb.State";
constexpr const char* kScratchMeta = "script.pb.Scratch";

enum Int64Mode : uint8_t { Int64_Number, Int64_String, Int64_Hex };
enum DefaultMode : uint8_t { Default_Auto, Default_None, Default_Use };

struct Options {
  bool enumAsValue = false;
  uint8_t int64Mode = Int64_Number;
  uint8_t defaultMode = Default_Auto;
  bool encodeDefaults = false;
  bool decodeDefaultArray = false;
  bool decodeDefaultMessage = false;
};


// One map entry encoded in place, kept so that the entries can be put in key order.
struct EntryRec {
  int64_t ikey;
  const char* skey;
  size_t slen;
  size_t off;
  size_t len;
};

struct Slot {
  int32_t stackIdx;  // repeated and map fields: stack index of the table being filled, 0 none yet
  uint32_t count;    // elements appended so far; singular fields: 1 once seen
};

// Growable buffers for one encode or decode call.
struct Scratch {
  uint8_t* buf = nullptr;
  size_t size = 0, cap = 0;
  Slot* slots = nullptr;
  size_t nslots = 0, capSlots = 0;
  EntryRec* recs = nullptr;
  size_t nrecs = 0, capRecs = 0;

  void Free() {
    std::free(buf);
    std::free(slots);
    std::free(recs);
    buf = nullptr;
    slots = nullptr;
    recs = nullptr;
    cap = capSlots = capRecs = 0;
  }
};

// An enumeration value name recently encoded: the address of the Lua string's text, checked
// against the name itself before use, so a reused address is harmless.
struct EnumHit {
  const char* text = nullptr;
  const std::string* name = nullptr;  // the schema's name of the value
  int32_t typeIndex = -1;
  int32_t number = 0;
};
constexpr size_t kEnumHits = 32;

// Per-machine state, upvalue 1 of every module function (upvalue 2 is the name cache table).
// Calls use the state's own scratch; a call that starts while it is in use (from a finalizer run
// by the collector during another call) gets a temporary one. Calls nest strictly, so `nested`
// counts the calls on temporary scratches above the owner.
struct State {
  std::shared_ptr<const PbSchema> schema;
  Options opt;
  Scratch own;
  bool ownBusy = false;
  int nested = 0;
  // The type-name string of the last lookup (kept alive as the cache's key 0) and its type.
  const char* lastTypeName = nullptr;
  int32_t lastTypeIndex = -1;
  EnumHit enumHits[kEnumHits];  // refer to the schema: emptied whenever it changes

  ~State() { own.Free(); }
};

std::mutex g_builtinMutex;
std::shared_ptr<const PbSchema> g_builtin;

State* GetState(lua_State* L) { return static_cast<State*>(lua_touserdata(L, lua_upvalueindex(1))); }

// Raises a Lua error from inside an encode or decode call, first giving back the scratch of the
// call that fails (the innermost one).
[[noreturn]] void Raise(lua_State* L, const char* fmt, ...) {
  State* st = GetState(L);
  if (st->nested > 0) --st->nested;
  else st->ownBusy = false;
  va_list args;
  va_start(args, fmt);
  lua_pushvfstring(L, fmt, args);
  va_end(args);
  lua_error(L);
  std::abort();  // not reached
}

void CheckStack(lua_State* L, int n) {
  if (!lua_checkstack(L, n)) Raise(L, "pb: Lua stack overflow");
}

template <class T>
void GrowArray(lua_State* L, T** ptr, size_t* cap, size_t need) {
  size_t n = *cap ? *cap : 64;
  while (n < need) n *= 2;
  void* p = std::realloc(*ptr, n * sizeof(T));
  if (!p) Raise(L, "pb: out of memory");
  *ptr = static_cast<T*>(p);
  *cap = n;
}

int ScratchGc(lua_State* L) {
  static_cast<Scratch*>(lua_touserdata(L, 1))->Free();
  return 0;
}

int StateGc(lua_State* L) {
  static_cast<State*>(lua_touserdata(L, 1))->~State();
  return 0;
}

// The scratch for a call: the state's own, or a temporary one left on the stack (freed by the
// collector) when the own one is in use.
Scratch* AcquireScratch(lua_State* L, State* st) {
  if (!st->ownBusy) {
    st->ownBusy = true;
    st->own.size = st->own.nslots = st->own.nrecs = 0;
    return &st->own;
  }
  auto* s = static_cast<Scratch*>(lua_newuserdatauv(L, sizeof(Scratch), 0));
  new (s) Scratch();
  if (luaL_newmetatable(L, kScratchMeta)) {
    lua_pushcfunction(L, ScratchGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  ++st->nested;
  return s;
}

void ReleaseScratch(State* st, Scratch* s) {
  if (s != &st->own) {
    --st->nested;
    return;
  }
  if (s->cap > (1u << 20)) {  // do not keep a huge buffer after one large message
    std::free(s->buf);
    s->buf = nullptr;
    s->cap = 0;
  }
  st->ownBusy = false;
}

// Pushes the name with the id, interned once per machine in the cache table.
inline void PushName(lua_State* L, int cache, const PbSchema* schema, int32_t id) {
  if (lua_rawgeti(L, cache, lua_Integer(id) + 1) == LUA_TSTRING) return;
  lua_pop(L, 1);
  const std::string& n = schema->Names()[size_t(id)];
  lua_pushlstring(L, n.data(), n.size());
  lua_pushvalue(L, -1);
  lua_rawseti(L, cache, lua_Integer(id) + 1);
}

// Pushes the field names of message type `ti` as an array in field order. The array is built once
// per machine and kept in the cache under the key -(ti + 1); the codec keeps it on the stack while
// it walks a message, so that a field's key costs one array read.
void PushFieldNames(lua_State* L, int cache, const PbSchema* schema, int32_t ti) {
  if (lua_rawgeti(L, cache, -lua_Integer(ti) - 1) == LUA_TTABLE) return;
  lua_pop(L, 1);
  const PbType& t = schema->TypeAt(ti);
  lua_createtable(L, int(t.fields.size()), 0);
  for (size_t i = 0; i < t.fields.size(); ++i) {
    const std::string& n = t.fields[i].name;
    lua_pushlstring(L, n.data(), n.size());
    lua_rawseti(L, -2, lua_Integer(i) + 1);
  }
  lua_pushvalue(L, -1);
  lua_rawseti(L, cache, -lua_Integer(ti) - 1);
}

inline int32_t IndexOf(const PbSchema* schema, const PbType& type) {
  return int32_t(&type - schema->Types().data());
}

// Pushes the name of the field with index `fi`; the type's name array is at stack index `names`.
inline void PushFieldKey(lua_State* L, int names, size_t fi) { lua_rawgeti(L, names, lua_Integer(fi) + 1); }

const char* TypeNameOf(uint8_t type) {
  switch (type) {
    case PbType_Double: return "double";
    case PbType_Float: return "float";
    case PbType_Int64: return "int64";
    case PbType_Uint64: return "uint64";
    case PbType_Int32: return "int32";
    case PbType_Fixed64: return "fixed64";
    case PbType_Fixed32: return "fixed32";
    case PbType_Bool: return "bool";
    case PbType_String: return "string";
    case PbType_Group: return "group";
    case PbType_Message: return "message";
    case PbType_Bytes: return "bytes";
    case PbType_Uint32: return "uint32";
    case PbType_Enum: return "enum";
    case PbType_Sfixed32: return "sfixed32";
    case PbType_Sfixed64: return "sfixed64";
    case PbType_Sint32: return "sint32";
    case PbType_Sint64: return "sint64";
    default: return "unknown";
  }
}

const PbType* FindTypeSlow(lua_State* L, const State* st, int arg, int cache);

// Looks the type argument up, through the machine's cache of names already seen. A call naming
// the same string object as the last one (the usual loop) is answered without a table read.
const PbType* FindType(lua_State* L, State* st, int arg, int cache) {
  const char* str = nullptr;
  if (lua_type(L, arg) == LUA_TSTRING) {
    str = lua_tostring(L, arg);
    if (str == st->lastTypeName) return &st->schema->TypeAt(st->lastTypeIndex);
  }
  const PbType* t = FindTypeSlow(L, st, arg, cache);
  if (t && str) {
    lua_pushvalue(L, arg);  // keeps the string, and so its address, alive
    lua_rawseti(L, cache, 0);
    st->lastTypeName = str;
    st->lastTypeIndex = IndexOf(st->schema.get(), *t);
  }
  return t;
}

const PbType* FindTypeSlow(lua_State* L, const State* st, int arg, int cache) {
  lua_pushvalue(L, arg);
  if (lua_rawget(L, cache) == LUA_TNUMBER) {
    lua_Integer i = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return &st->schema->TypeAt(int32_t(i));
  }
  lua_pop(L, 1);
  size_t len;
  const char* name = luaL_checklstring(L, arg, &len);
  int32_t i = st->schema ? st->schema->FindIndex(std::string_view(name, len)) : -1;
  if (i < 0) return nullptr;
  lua_pushvalue(L, arg);
  lua_pushinteger(L, i);
  lua_rawset(L, cache);
  return &st->schema->TypeAt(i);
}

const PbType& CheckMessageType(lua_State* L, State* st, int arg, int cache, const char* fn) {
  const PbType* t = FindType(L, st, arg, cache);
  if (!t) luaL_error(L, "pb.%s: type '%s' does not exist", fn, lua_tostring(L, arg));
  if (t->isEnum) luaL_error(L, "pb.%s: '%s' is an enumeration, not a message", fn, lua_tostring(L, arg));
  return *t;
}

// ---- Lua values to numbers --------------------------------------------------------------------

// Parses "[#][-](0x<hex>|<decimal>)" into the 64-bit pattern of the value.
bool ParseIntegerText(const char* s, size_t len, uint64_t* out) {
  const char* e = s + len;
  while (s < e && (*s == ' ' || *s == '\t')) ++s;
  while (e > s && (e[-1] == ' ' || e[-1] == '\t')) --e;
  if (s < e && *s == '#') ++s;
  bool neg = false;
  if (s < e && (*s == '-' || *s == '+')) neg = *s++ == '-';
  if (s == e) return false;
  uint64_t v = 0;
  if (e - s > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s += 2;
    for (; s < e; ++s) {
      int d = (*s >= '0' && *s <= '9') ? *s - '0'
              : (*s >= 'a' && *s <= 'f') ? *s - 'a' + 10
              : (*s >= 'A' && *s <= 'F') ? *s - 'A' + 10 : -1;
      if (d < 0 || v >> 60) return false;
      v = v << 4 | uint64_t(d);
    }
  } else {
    for (; s < e; ++s) {
      if (*s < '0' || *s > '9') return false;
      uint64_t d = uint64_t(*s - '0');
      if (v > (UINT64_MAX - d) / 10) return false;
      v = v * 10 + d;
    }
  }
  *out = neg ? ~v + 1 : v;
  return true;
}

// `name` names the field in errors: the field itself, or the map that holds a key or value.
[[noreturn]] void FieldTypeError(lua_State* L, const char* name, int idx, const char* expected) {
  Raise(L, "pb.encode: %s expected for field '%s', got %s", expected, name, luaL_typename(L, idx));
}

[[gnu::noinline]] uint64_t ToIntegerSlow(lua_State* L, const char* name, int idx) {
  uint64_t u;
  if (lua_type(L, idx) == LUA_TSTRING) {
    size_t len;
    const char* s = lua_tolstring(L, idx, &len);
    if (ParseIntegerText(s, len, &u)) return u;
    Raise(L, "pb.encode: integer format error for field '%s': '%s'", name, s);
  }
  if (lua_type(L, idx) == LUA_TNUMBER)
    Raise(L, "pb.encode: number has no integer representation for field '%s'", name);
  FieldTypeError(L, name, idx, "number or '#'-prefixed string");
}

inline uint64_t ToInteger(lua_State* L, const char* name, int idx) {
  int isnum;
  lua_Integer v = lua_tointegerx(L, idx, &isnum);
  return isnum ? uint64_t(v) : ToIntegerSlow(L, name, idx);
}

double ToNumber(lua_State* L, const char* name, int idx) {
  int isnum;
  lua_Number v = lua_tonumberx(L, idx, &isnum);
  if (!isnum) FieldTypeError(L, name, idx, "number");
  return v;
}

// ---- encoding ---------------------------------------------------------------------------------

struct Enc {
  lua_State* L;
  const PbSchema* schema;
  const Options* opt;
  Scratch* s;
  int cache;
  int depth;
  EnumHit* enumHits;
};

inline void Reserve(Enc& e, size_t n) {
  if (e.s->cap - e.s->size < n) GrowArray(e.L, &e.s->buf, &e.s->cap, e.s->size + n);
}

inline void PutVarint(Enc& e, uint64_t v) {
  Reserve(e, 10);
  e.s->size = size_t(WriteVarint(e.s->buf + e.s->size, v) - e.s->buf);
}

inline void PutTag(Enc& e, int32_t number, uint32_t wt) { PutVarint(e, uint64_t(uint32_t(number)) << 3 | wt); }

inline void PutBytes(Enc& e, const void* p, size_t n) {
  Reserve(e, n);
  std::memcpy(e.s->buf + e.s->size, p, n);
  e.s->size += n;
}

// Opens a length-delimited value; returns the position of its one-byte placeholder.
inline size_t BeginLength(Enc& e) {
  Reserve(e, 1);
  return e.s->size++;
}

inline void EndLength(Enc& e, size_t at) {
  size_t len = e.s->size - at - 1;
  if (len < 0x80) {
    e.s->buf[at] = uint8_t(len);
    return;
  }
  int k = VarintSize(len);
  Reserve(e, size_t(k - 1));
  std::memmove(e.s->buf + at + k, e.s->buf + at + 1, len);
  WriteVarint(e.s->buf + at, len);
  e.s->size += size_t(k - 1);
}

void EncodeMessage(Enc& e, const PbType& type, int t);

const PbType& ResolvedType(lua_State* L, const PbSchema* schema, const PbField& f, const char* fn) {
  if (f.typeIndex < 0)
    Raise(L, "pb.%s: type '%s' of field '%s' is not loaded", fn, f.typeName.c_str(), f.name.c_str());
  return schema->TypeAt(f.typeIndex);
}

int32_t EnumNumber(Enc& e, const PbField& f, int idx, int vt, const char* name) {
  lua_State* L = e.L;
  if (vt == LUA_TSTRING) {
    size_t len;
    const char* s = lua_tolstring(L, idx, &len);
    EnumHit& h = e.enumHits[((uintptr_t(s) >> 4) ^ uint32_t(f.typeIndex)) % kEnumHits];
    if (h.text == s && h.typeIndex == f.typeIndex && h.name->size() == len &&
        std::memcmp(h.name->data(), s, len) == 0)
      return h.number;
    const PbType& et = ResolvedType(L, e.schema, f, "encode");
    auto it = et.valueByName.find(std::string_view(s, len));
    if (it != et.valueByName.end()) {
      h.text = s;
      h.name = &it->first;
      h.typeIndex = f.typeIndex;
      h.number = it->second;
      return it->second;
    }
    uint64_t u;
    if (ParseIntegerText(s, len, &u)) return int32_t(u);
    Raise(L, "pb.encode: unknown value '%s' of enumeration '%s' for field '%s'", s,
               et.fullName.c_str(), name);
  }
  if (vt != LUA_TNUMBER) FieldTypeError(L, name, idx, "enumeration name or number");
  return int32_t(ToInteger(L, name, idx));
}

// Writes one value of the field (with its tag when `tagNumber` >= 0) when `force` or it differs
// from the default; `idx` is the value's absolute stack index and `vt` its Lua type. Returns false
// when nothing was written.
bool EncodeValue(Enc& e, const PbField& f, int idx, int vt, bool force, int32_t tagNumber, const char* name) {
  lua_State* L = e.L;
  uint64_t u;  // a varint's value, or the bits of a fixed-width value
  switch (f.type) {
    case PbType_Int32: u = uint64_t(int64_t(int32_t(ToInteger(L, name, idx)))); break;
    case PbType_Enum: u = uint64_t(int64_t(EnumNumber(e, f, idx, vt, name))); break;
    case PbType_Uint32: case PbType_Fixed32: case PbType_Sfixed32: u = uint32_t(ToInteger(L, name, idx)); break;
    case PbType_Int64: case PbType_Uint64: case PbType_Fixed64: case PbType_Sfixed64:
      u = ToInteger(L, name, idx);
      break;
    case PbType_Sint32: u = ZigZag32(int32_t(ToInteger(L, name, idx))); break;
    case PbType_Sint64: u = ZigZag64(int64_t(ToInteger(L, name, idx))); break;
    case PbType_Bool:
      if (vt == LUA_TBOOLEAN) u = lua_toboolean(L, idx);
      else if (vt == LUA_TNUMBER) u = lua_tonumber(L, idx) != 0;
      else FieldTypeError(L, name, idx, "boolean");
      break;
    case PbType_Float: {
      float v = float(ToNumber(L, name, idx));
      if (v == 0 && !force) return false;  // both zeros; a NaN is written
      uint32_t bits;
      std::memcpy(&bits, &v, 4);
      u = bits;
      force = true;
      break;
    }
    case PbType_Double: {
      double v = ToNumber(L, name, idx);
      if (v == 0 && !force) return false;
      std::memcpy(&u, &v, 8);
      force = true;
      break;
    }
    case PbType_String: case PbType_Bytes: {
      if (vt != LUA_TSTRING) FieldTypeError(L, name, idx, "string");
      size_t len;
      const char* s = lua_tolstring(L, idx, &len);
      if (!len && !force) return false;
      Reserve(e, len + 15);
      uint8_t* w = e.s->buf + e.s->size;
      if (tagNumber >= 0) w = WriteVarint(w, uint64_t(uint32_t(tagNumber)) << 3 | Bytes);
      w = WriteVarint(w, len);
      std::memcpy(w, s, len);
      e.s->size = size_t(w + len - e.s->buf);
      return true;
    }
    case PbType_Message: {
      if (vt != LUA_TTABLE) FieldTypeError(L, name, idx, "table");
      const PbType& sub = ResolvedType(L, e.schema, f, "encode");
      if (tagNumber >= 0) PutTag(e, tagNumber, Bytes);
      size_t at = BeginLength(e);
      if (++e.depth > kMaxDepth)
        Raise(L, "pb.encode: messages nested deeper than %d at field '%s'", kMaxDepth, f.name.c_str());
      EncodeMessage(e, sub, idx);
      --e.depth;
      EndLength(e, at);
      return true;
    }
    default:
      Raise(L, "pb.encode: field '%s' has an unsupported type", f.name.c_str());
  }
  if (!u && !force) return false;
  Reserve(e, 15);  // a tag and a varint, or a tag and a fixed-width value
  uint8_t* w = e.s->buf + e.s->size;
  if (tagNumber >= 0) w = WriteVarint(w, uint64_t(uint32_t(tagNumber)) << 3 | f.wireType);
  if (f.wireType == Varint) {
    w = WriteVarint(w, u);
  } else if (f.wireType == Fixed32) {
    uint32_t v = uint32_t(u);
    std::memcpy(w, &v, 4);
    w += 4;
  } else {
    std::memcpy(w, &u, 8);
    w += 8;
  }
  e.s->size = size_t(w - e.s->buf);
  return true;
}

// Values read from tables are left on the stack and dropped in batches: dropping one costs about
// as much as reading it.
constexpr int kDropBatch = 32;

void EncodeRepeated(Enc& e, const PbField& f, int arr, int vt) {
  lua_State* L = e.L;
  if (vt != LUA_TTABLE) FieldTypeError(L, f.name.c_str(), arr, "table");
  lua_Unsigned n = lua_rawlen(L, arr);
  if (!n) return;
  CheckStack(L, kDropBatch + 2);
  int base = lua_gettop(L);
  size_t at = 0;
  if (f.packed) {
    PutTag(e, f.number, Bytes);
    at = BeginLength(e);
  }
  int32_t tag = f.packed ? -1 : f.number;
  int top = base;
  for (lua_Unsigned i = 1; i <= n; ++i) {
    int vt = lua_rawgeti(L, arr, lua_Integer(i));
    EncodeValue(e, f, ++top, vt, true, tag, f.name.c_str());
    if (top - base >= kDropBatch) {
      lua_settop(L, base);
      top = base;
    }
  }
  lua_settop(L, base);
  if (f.packed) EndLength(e, at);
}

inline bool EntryLess(const EntryRec& a, const EntryRec& b, uint8_t keyType) {
  if (keyType == PbType_String || keyType == PbType_Bytes) {
    int c = std::memcmp(a.skey, b.skey, std::min(a.slen, b.slen));
    return c ? c < 0 : a.slen < b.slen;
  }
  bool isUnsigned = keyType == PbType_Uint64 || keyType == PbType_Uint32 ||
                    keyType == PbType_Fixed64 || keyType == PbType_Fixed32 || keyType == PbType_Bool;
  return isUnsigned ? uint64_t(a.ikey) < uint64_t(b.ikey) : a.ikey < b.ikey;
}

// A map writes one entry per pair (key as field 1, value as field 2, both always written), in key
// order so that equal tables give equal bytes.
void EncodeMap(Enc& e, const PbField& f, int map, int vt) {
  lua_State* L = e.L;
  if (vt != LUA_TTABLE) FieldTypeError(L, f.name.c_str(), map, "table");
  const PbType& entry = ResolvedType(L, e.schema, f, "encode");
  const PbField* kf = entry.FieldByNumber(1);
  const PbField* vf = entry.FieldByNumber(2);
  if (!kf || !vf) Raise(L, "pb.encode: map entry '%s' lacks its key or value", entry.fullName.c_str());
  size_t recBase = e.s->nrecs;
  size_t start = e.s->size;
  CheckStack(L, 4);
  lua_pushnil(L);
  int k = lua_gettop(L), v = k + 1;
  while (lua_next(L, map)) {
    size_t off = e.s->size;
    PutTag(e, f.number, Bytes);
    size_t at = BeginLength(e);
    int kt = lua_type(L, k);
    EncodeValue(e, *kf, k, kt, true, 1, f.name.c_str());
    EncodeValue(e, *vf, v, lua_type(L, v), true, 2, f.name.c_str());
    EndLength(e, at);
    if (e.s->nrecs == e.s->capRecs) GrowArray(L, &e.s->recs, &e.s->capRecs, e.s->nrecs + 1);
    EntryRec& r = e.s->recs[e.s->nrecs++];
    r.off = off;
    r.len = e.s->size - off;
    r.skey = nullptr;
    r.slen = 0;
    r.ikey = 0;
    if (kt == LUA_TSTRING) r.skey = lua_tolstring(L, k, &r.slen);
    if (kf->type == PbType_Bool) r.ikey = lua_toboolean(L, k);
    else if (kf->type != PbType_String && kf->type != PbType_Bytes)
      r.ikey = int64_t(ToInteger(L, f.name.c_str(), k));
    lua_pop(L, 1);
  }
  size_t count = e.s->nrecs - recBase;
  EntryRec* recs = e.s->recs + recBase;
  uint8_t keyType = kf->type;
  bool sorted = true;
  for (size_t i = 1; i < count && sorted; ++i) sorted = !EntryLess(recs[i], recs[i - 1], keyType);
  if (!sorted) {
    std::sort(recs, recs + count,
              [keyType](const EntryRec& a, const EntryRec& b) { return EntryLess(a, b, keyType); });
    size_t total = e.s->size - start;
    Reserve(e, total);
    uint8_t* tmp = e.s->buf + e.s->size;
    size_t w = 0;
    for (size_t i = 0; i < count; ++i) {
      std::memcpy(tmp + w, e.s->buf + recs[i].off, recs[i].len);
      w += recs[i].len;
    }
    std::memcpy(e.s->buf + start, tmp, total);
  }
  e.s->nrecs = recBase;
}

void EncodeMessage(Enc& e, const PbType& type, int t) {
  lua_State* L = e.L;
  CheckStack(L, kDropBatch + 8);
  int base = lua_gettop(L);
  PushFieldNames(L, e.cache, e.schema, IndexOf(e.schema, type));
  int names = base + 1;
  int v = names;  // the stack top: values read are dropped in batches
  bool force = e.opt->encodeDefaults;
  const PbField* fields = type.fields.data();
  for (size_t i = 0, n = type.fields.size(); i < n; ++i) {
    const PbField& f = fields[i];
    lua_rawgeti(L, names, lua_Integer(i) + 1);
    ++v;
    int vt = lua_rawget(L, t);
    if (vt != LUA_TNIL) {
      if (f.isMap) EncodeMap(e, f, v, vt);
      else if (f.repeated) EncodeRepeated(e, f, v, vt);
      else EncodeValue(e, f, v, vt, force, f.number, f.name.c_str());
    }
    if (v - names >= kDropBatch) {
      lua_settop(L, names);
      v = names;
    }
  }
  lua_settop(L, base);
}

// ---- decoding ---------------------------------------------------------------------------------

struct Dec {
  lua_State* L;
  const PbSchema* schema;
  const Options* opt;
  Scratch* s;
  int cache;
  const uint8_t* base;
  int depth;
  int chainLen;
  int32_t chain[64];  // message types being filled as defaults, against endless recursion (the
                      // first chainLen are set)

  Dec(lua_State* l, const PbSchema* sc, const Options* o, Scratch* scratch, int c, const uint8_t* b)
      : L(l), schema(sc), opt(o), s(scratch), cache(c), base(b), depth(0), chainLen(0) {}
};

[[noreturn]] void DecodeError(Dec& d, const uint8_t* at, const PbType& type, const PbField* f) {
  if (f)
    Raise(d.L, "pb.decode: invalid or truncated value of field '%s' of '%s' at offset %d",
               f->name.c_str(), type.fullName.c_str(), int(at - d.base));
  Raise(d.L, "pb.decode: invalid or truncated data in '%s' at offset %d", type.fullName.c_str(),
             int(at - d.base));
}

[[gnu::noinline]] void PushInt64Text(lua_State* L, uint64_t v, bool isUnsigned, uint8_t mode) {
  int64_t s = int64_t(v);
  if ((isUnsigned ? v <= UINT32_MAX : (s >= INT32_MIN && s <= int64_t(UINT32_MAX)))) {
    lua_pushinteger(L, lua_Integer(s));
    return;
  }
  bool neg = !isUnsigned && s < 0;
  uint64_t mag = neg ? ~v + 1 : v;
  char buf[32];
  int n = mode == Int64_String ? std::snprintf(buf, sizeof buf, "#%s%" PRIu64, neg ? "-" : "", mag)
                               : std::snprintf(buf, sizeof buf, "#%s0x%" PRIX64, neg ? "-" : "", mag);
  lua_pushlstring(L, buf, size_t(n));
}

inline void PushInt64(lua_State* L, uint64_t v, bool isUnsigned, uint8_t mode) {
  if (mode == Int64_Number) lua_pushinteger(L, lua_Integer(v));
  else PushInt64Text(L, v, isUnsigned, mode);
}

void PushEnum(Dec& d, const PbField& f, int32_t v) {
  if (!d.opt->enumAsValue && f.typeIndex >= 0) {
    const PbEnumValue* ev = d.schema->TypeAt(f.typeIndex).ValueByNumber(v);
    if (ev) {
      PushName(d.L, d.cache, d.schema, ev->nameId);
      return;
    }
  }
  lua_pushinteger(d.L, v);
}

// Reads one value of a non-message field with its wire type and pushes it. Returns the position
// after it, or nullptr on malformed input.
[[gnu::always_inline]] inline const uint8_t* PushScalar(Dec& d, const PbField& f, const uint8_t* p,
                                                         const uint8_t* end) {
  lua_State* L = d.L;
  uint64_t v;  // a varint's value, or the bits of a fixed-width value
  switch (f.wireType) {
    case Varint: p = ReadVarint(p, end, &v); break;
    case Fixed64: p = ReadFixed64(p, end, &v); break;
    case Fixed32: {
      uint32_t v32 = 0;
      p = ReadFixed32(p, end, &v32);
      v = v32;
      break;
    }
    case Bytes: {
      size_t len;
      if (!(p = ReadLength(p, end, &len))) return nullptr;
      lua_pushlstring(L, reinterpret_cast<const char*>(p), len);
      return p + len;
    }
    default: return nullptr;
  }
  if (!p) return nullptr;
  switch (f.type) {
    case PbType_Int32: case PbType_Sfixed32: lua_pushinteger(L, int32_t(uint32_t(v))); break;
    case PbType_Uint32: case PbType_Fixed32: lua_pushinteger(L, uint32_t(v)); break;
    case PbType_Sint32: lua_pushinteger(L, UnZigZag32(uint32_t(v))); break;
    case PbType_Enum: PushEnum(d, f, int32_t(uint32_t(v))); break;
    case PbType_Int64: case PbType_Sfixed64: PushInt64(L, v, false, d.opt->int64Mode); break;
    case PbType_Uint64: case PbType_Fixed64: PushInt64(L, v, true, d.opt->int64Mode); break;
    case PbType_Sint64: PushInt64(L, uint64_t(UnZigZag64(v)), false, d.opt->int64Mode); break;
    case PbType_Bool: lua_pushboolean(L, v != 0); break;
    case PbType_Float: {
      uint32_t bits = uint32_t(v);
      float fl;
      std::memcpy(&fl, &bits, 4);
      lua_pushnumber(L, fl);
      break;
    }
    case PbType_Double: {
      double db;
      std::memcpy(&db, &v, 8);
      lua_pushnumber(L, db);
      break;
    }
    default: return nullptr;
  }
  return p;
}

// Pushes the default of a non-repeated, non-message field.
void PushDefault(Dec& d, const PbField& f) {
  lua_State* L = d.L;
  switch (f.type) {
    case PbType_Float: case PbType_Double: lua_pushnumber(L, f.defNumber); break;
    case PbType_Bool: lua_pushboolean(L, f.defInt != 0); break;
    case PbType_String: case PbType_Bytes:
      lua_pushlstring(L, f.defaultValue.data(), f.hasDefault ? f.defaultValue.size() : 0);
      break;
    case PbType_Enum: PushEnum(d, f, int32_t(f.defInt)); break;
    case PbType_Uint64: case PbType_Fixed64: PushInt64(L, uint64_t(f.defInt), true, d.opt->int64Mode); break;
    case PbType_Int64: case PbType_Sint64: case PbType_Sfixed64:
      PushInt64(L, uint64_t(f.defInt), false, d.opt->int64Mode);
      break;
    default: lua_pushinteger(L, f.defInt); break;
  }
}

void DecodeMessage(Dec& d, const PbType& type, const uint8_t* p, const uint8_t* end, int t, bool existing);

// Decodes a sub-message value of field f of `type` (field names at stack index `names`) into a new
// table, or into the one the field already holds. Leaves nothing on the stack; the table is stored
// into t[name].
void DecodeSubMessage(Dec& d, int names, size_t fi, const PbType& sub,
                      const uint8_t* q, size_t len, int t, bool merge) {
  lua_State* L = d.L;
  if (merge) {
    PushFieldKey(L, names, fi);
    if (lua_rawget(L, t) == LUA_TTABLE) {
      DecodeMessage(d, sub, q, q + len, lua_gettop(L), true);
      lua_pop(L, 1);
      return;
    }
    lua_pop(L, 1);
  }
  PushFieldKey(L, names, fi);
  lua_createtable(L, 0, int(std::min<size_t>(sub.fields.size(), 64)));
  DecodeMessage(d, sub, q, q + len, lua_gettop(L), false);
  lua_rawset(L, t);
}

bool InChain(const Dec& d, int32_t typeIndex) {
  for (int i = 0; i < d.chainLen; ++i)
    if (d.chain[i] == typeIndex) return true;
  return false;
}

// Pushes an empty message's table: its defaults under the current options.
void PushEmptyMessage(Dec& d, int32_t typeIndex) {
  const PbType& sub = d.schema->TypeAt(typeIndex);
  lua_createtable(d.L, 0, int(std::min<size_t>(sub.fields.size(), 64)));
  DecodeMessage(d, sub, nullptr, nullptr, lua_gettop(d.L), false);
}

void DecodeMapEntry(Dec& d, const PbType& type, const PbField& f, const uint8_t* q, const uint8_t* qend,
                    int map) {
  lua_State* L = d.L;
  const PbType& entry = ResolvedType(L, d.schema, f, "decode");
  const PbField* kf = entry.FieldByNumber(1);
  const PbField* vf = entry.FieldByNumber(2);
  if (!kf || !vf) Raise(L, "pb.decode: map entry '%s' lacks its key or value", entry.fullName.c_str());
  CheckStack(L, 6);
  int k = lua_gettop(L) + 1, v = k + 1;
  // The usual entry, its key and then its value, each once: both pushed where they belong. Anything
  // else goes on through the general loop below, which starts from what was pushed.
  bool haveKey = false;
  if (q < qend && *q == uint8_t(1 << 3 | kf->wireType) && kf->type != PbType_Message) {
    const uint8_t* at = q;
    if (!(q = PushScalar(d, *kf, q + 1, qend))) DecodeError(d, at, type, &f);
    haveKey = true;
  } else {
    lua_pushnil(L);
  }
  if (haveKey && q < qend && *q == uint8_t(2 << 3 | vf->wireType)) {
    const uint8_t* at = q;
    if (vf->type == PbType_Message) {
      size_t len;
      if (!(q = ReadLength(q + 1, qend, &len))) DecodeError(d, at, type, &f);
      const PbType& sub = ResolvedType(L, d.schema, *vf, "decode");
      if (++d.depth > kMaxDepth) DecodeError(d, at, type, &f);
      lua_createtable(L, 0, int(std::min<size_t>(sub.fields.size(), 64)));
      DecodeMessage(d, sub, q, q + len, v, false);
      --d.depth;
      q += len;
    } else if (!(q = PushScalar(d, *vf, q + 1, qend))) {
      DecodeError(d, at, type, &f);
    }
    if (q == qend) {
      lua_rawset(L, map);
      return;
    }
  } else {
    lua_pushnil(L);
  }
  while (q < qend) {
    const uint8_t* at = q;
    uint64_t tag;
    if (!(q = ReadVarint(q, qend, &tag)) || (tag >> 3) == 0) DecodeError(d, at, type, &f);
    uint32_t number = uint32_t(tag >> 3), wt = uint32_t(tag & 7);
    const PbField* ef = number == 1 ? kf : number == 2 ? vf : nullptr;
    if (!ef || ef->wireType != wt) {
      if (!(q = SkipValue(q, qend, wt, number))) DecodeError(d, at, type, &f);
      continue;
    }
    if (ef->type == PbType_Message) {
      size_t len;
      if (!(q = ReadLength(q, qend, &len))) DecodeError(d, at, type, &f);
      const PbType& sub = ResolvedType(L, d.schema, *ef, "decode");
      if (++d.depth > kMaxDepth) DecodeError(d, at, type, &f);
      if (lua_type(L, v) == LUA_TTABLE) {
        DecodeMessage(d, sub, q, q + len, v, true);
      } else {
        lua_createtable(L, 0, int(std::min<size_t>(sub.fields.size(), 64)));
        DecodeMessage(d, sub, q, q + len, lua_gettop(L), false);
        lua_replace(L, v);
      }
      --d.depth;
      q += len;
      continue;
    }
    if (!(q = PushScalar(d, *ef, q, qend))) DecodeError(d, at, type, &f);
    lua_replace(L, ef == kf ? k : v);
  }
  if (lua_isnil(L, k)) {
    PushDefault(d, *kf);
    lua_replace(L, k);
  }
  if (lua_isnil(L, v)) {
    if (vf->type == PbType_Message) {
      ResolvedType(L, d.schema, *vf, "decode");
      PushEmptyMessage(d, vf->typeIndex);
    } else {
      PushDefault(d, *vf);
    }
    lua_replace(L, v);
  }
  lua_rawset(L, map);
}

// Number of values in a packed run, for sizing the array (a truncated last value still counts).
int PackedCount(const PbField& f, const uint8_t* p, size_t len) {
  if (f.wireType == Fixed32) return int(std::min<size_t>(len / 4, 1 << 20));
  if (f.wireType == Fixed64) return int(std::min<size_t>(len / 8, 1 << 20));
  size_t n = 0;
  for (size_t i = 0; i < len; ++i) n += p[i] < 0x80;
  return int(std::min<size_t>(n, 1 << 20));
}

// Gets or creates the table that collects a repeated or map field's elements in this message and
// remembers it in the slot. Returns its stack index.
// `hint` is the number of elements expected, to size a new table once.
int CollectionOf(Dec& d, int names, size_t fi, const PbField& f, size_t slot, int t, bool existing, int hint) {
  lua_State* L = d.L;
  Slot& sl = d.s->slots[slot];
  if (sl.stackIdx) return sl.stackIdx;
  CheckStack(L, 4);
  if (existing) {
    PushFieldKey(L, names, fi);
    if (lua_rawget(L, t) == LUA_TTABLE) {
      int idx = lua_gettop(L);
      Slot& s2 = d.s->slots[slot];
      s2.stackIdx = idx;
      s2.count = f.isMap ? 0 : uint32_t(lua_rawlen(L, idx));
      return idx;
    }
    lua_pop(L, 1);
  }
  if (f.isMap) lua_createtable(L, 0, hint);
  else lua_createtable(L, hint, 0);
  int idx = lua_gettop(L);
  PushFieldKey(L, names, fi);
  lua_pushvalue(L, idx);
  lua_rawset(L, t);
  Slot& s2 = d.s->slots[slot];
  s2.stackIdx = idx;
  s2.count = 0;
  return idx;
}

void DecodeMessage(Dec& d, const PbType& type, const uint8_t* p, const uint8_t* end, int t, bool existing) {
  lua_State* L = d.L;
  if (d.depth > kMaxDepth) DecodeError(d, p, type, nullptr);
  CheckStack(L, 9);
  int top = lua_gettop(L);
  PushFieldNames(L, d.cache, d.schema, IndexOf(d.schema, type));
  int names = top + 1;
  size_t nf = type.fields.size();
  const PbField* fields = type.fields.data();
  size_t slotBase = d.s->nslots;
  if (d.s->capSlots - slotBase < nf) GrowArray(L, &d.s->slots, &d.s->capSlots, slotBase + nf);
  if (nf) std::memset(d.s->slots + slotBase, 0, nf * sizeof(Slot));
  d.s->nslots = slotBase + nf;
  size_t seen = 0;  // distinct fields the input carried

  while (p < end) {
    const uint8_t* at = p;
    uint64_t tag;
    if (*p < 0x80) {
      tag = *p++;
    } else if (!(p = ReadVarint(p, end, &tag))) {
      DecodeError(d, at, type, nullptr);
    }
    uint32_t number = uint32_t(tag >> 3), wt = uint32_t(tag & 7);
    if (number == 0 || tag >> 32) DecodeError(d, at, type, nullptr);
    const PbField* fp;
    size_t fi;
    if (number < type.byNumber.size()) {
      int32_t i = type.byNumber[number];
      fp = i < 0 ? nullptr : fields + i;
      fi = size_t(i);
    } else {
      fp = type.FieldByNumber(number);
      fi = fp ? size_t(fp - fields) : 0;
    }
    if (!fp || (fp->wireType != wt && !(fp->packable && wt == Bytes))) {
      if (!(p = SkipValue(p, end, wt, number))) DecodeError(d, at, type, nullptr);
      continue;
    }
    const PbField& f = *fp;
    size_t slot = slotBase + fi;
    seen += !d.s->slots[slot].stackIdx && !d.s->slots[slot].count;  // every branch below marks it
    if (f.isMap) {
      size_t len;
      if (!(p = ReadLength(p, end, &len))) DecodeError(d, at, type, &f);
      int map = CollectionOf(d, names, fi, f, slot, t, existing, 4);
      DecodeMapEntry(d, type, f, p, p + len, map);
      p += len;
    } else if (f.repeated) {
      bool packed = wt == Bytes && f.packable;
      size_t len = 0;
      if (packed && !(p = ReadLength(p, end, &len))) DecodeError(d, at, type, &f);
      int arr = CollectionOf(d, names, fi, f, slot, t, existing, packed ? PackedCount(f, p, len) : 4);
      if (f.type == PbType_Message) {
        size_t len;
        if (!(p = ReadLength(p, end, &len))) DecodeError(d, at, type, &f);
        const PbType& sub = ResolvedType(L, d.schema, f, "decode");
        lua_createtable(L, 0, int(std::min<size_t>(sub.fields.size(), 64)));
        ++d.depth;
        DecodeMessage(d, sub, p, p + len, lua_gettop(L), false);
        --d.depth;
        lua_rawseti(L, arr, ++d.s->slots[slot].count);
        p += len;
      } else if (packed) {
        const uint8_t* q = p;
        const uint8_t* qend = p + len;
        uint32_t count = d.s->slots[slot].count;
        while (q < qend) {
          const uint8_t* vat = q;
          if (!(q = PushScalar(d, f, q, qend))) DecodeError(d, vat, type, &f);
          lua_rawseti(L, arr, ++count);
        }
        d.s->slots[slot].count = count;
        p = qend;
      } else {
        if (!(p = PushScalar(d, f, p, end))) DecodeError(d, at, type, &f);
        lua_rawseti(L, arr, ++d.s->slots[slot].count);
      }
    } else if (f.type == PbType_Message) {
      size_t len;
      if (!(p = ReadLength(p, end, &len))) DecodeError(d, at, type, &f);
      const PbType& sub = ResolvedType(L, d.schema, f, "decode");
      bool merge = existing || d.s->slots[slot].count;
      d.s->slots[slot].count = 1;
      ++d.depth;
      DecodeSubMessage(d, names, fi, sub, p, len, t, merge);
      --d.depth;
      p += len;
    } else {
      PushFieldKey(L, names, fi);
      if (!(p = PushScalar(d, f, p, end))) DecodeError(d, at, type, &f);
      lua_rawset(L, t);
      d.s->slots[slot].count = 1;
    }
  }

  // Fields the input did not carry.
  const Options& o = *d.opt;
  bool useDefaults = o.defaultMode == Default_Use || (o.defaultMode == Default_Auto && type.proto3);
  if (seen < nf && (useDefaults || o.decodeDefaultArray || o.decodeDefaultMessage)) {
    for (size_t i = 0; i < nf; ++i) {
      const PbField& f = fields[i];
      const Slot& sl = d.s->slots[slotBase + i];
      if (sl.stackIdx || sl.count) continue;
      bool isMessage = !f.repeated && f.type == PbType_Message;
      if (f.repeated ? !o.decodeDefaultArray
                     : isMessage ? (!o.decodeDefaultMessage || f.typeIndex < 0 || InChain(d, f.typeIndex) ||
                                    d.chainLen == int(sizeof d.chain / sizeof d.chain[0]))
                                 : !(useDefaults && (type.proto3 || f.hasDefault)))
        continue;
      if (existing) {
        PushFieldKey(L, names, i);
        bool present = lua_rawget(L, t) != LUA_TNIL;
        lua_pop(L, 1);
        if (present) continue;
      }
      PushFieldKey(L, names, i);
      if (f.repeated) {
        lua_createtable(L, 0, 0);
      } else if (isMessage) {
        d.chain[d.chainLen++] = f.typeIndex;
        ++d.depth;
        PushEmptyMessage(d, f.typeIndex);
        --d.depth;
        --d.chainLen;
      } else {
        PushDefault(d, f);
      }
      lua_rawset(L, t);
    }
  }
  lua_settop(L, top);
  d.s->nslots = slotBase;
}

// ---- module functions -------------------------------------------------------------------------

constexpr int kCache = lua_upvalueindex(2);

int l_encode(lua_State* L) {
  State* st = GetState(L);
  luaL_checktype(L, 2, LUA_TTABLE);
  lua_settop(L, 2);
  int cache = kCache;
  const PbType& type = CheckMessageType(L, st, 1, cache, "encode");
  Scratch* s = AcquireScratch(L, st);
  Enc e{L, st->schema.get(), &st->opt, s, cache, 0, st->enumHits};
  EncodeMessage(e, type, 2);
  lua_pushlstring(L, reinterpret_cast<const char*>(s->buf), s->size);
  ReleaseScratch(st, s);
  return 1;
}

int l_decode(lua_State* L) {
  State* st = GetState(L);
  size_t len = 0;
  const char* data = luaL_optlstring(L, 2, "", &len);
  bool given = !lua_isnoneornil(L, 3);
  if (given) luaL_checktype(L, 3, LUA_TTABLE);
  lua_settop(L, 3);
  int cache = kCache;
  const PbType& type = CheckMessageType(L, st, 1, cache, "decode");
  int t = 3;
  if (!given) {
    lua_createtable(L, 0, int(std::min<size_t>(type.fields.size(), 64)));
    t = lua_gettop(L);
  }
  Scratch* s = AcquireScratch(L, st);
  Dec d(L, st->schema.get(), &st->opt, s, cache, reinterpret_cast<const uint8_t*>(data));
  DecodeMessage(d, type, d.base, d.base + len, t, given);
  ReleaseScratch(st, s);
  lua_pushvalue(L, t);
  return 1;
}

void PushKind(lua_State* L, const PbType& t) {
  lua_pushstring(L, t.isEnum ? "enum" : t.mapEntry ? "map" : "message");
}

int PushTypeInfo(lua_State* L, const PbType& t) {
  lua_pushlstring(L, t.fullName.data(), t.fullName.size());
  std::string_view base = t.BaseName();
  lua_pushlstring(L, base.data(), base.size());
  PushKind(L, t);
  return 3;
}

int l_type(lua_State* L) {
  State* st = GetState(L);
  lua_settop(L, 1);
  int cache = kCache;
  const PbType* t = FindType(L, st, 1, cache);
  return t ? PushTypeInfo(L, *t) : 0;
}

int TypesIter(lua_State* L) {
  State* st = GetState(L);
  lua_Integer i = lua_tointeger(L, lua_upvalueindex(2));
  if (!st->schema || i >= lua_Integer(st->schema->Types().size())) return 0;
  lua_pushinteger(L, i + 1);
  lua_replace(L, lua_upvalueindex(2));
  return PushTypeInfo(L, st->schema->TypeAt(int32_t(i)));
}

int l_types(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, TypesIter, 2);
  return 1;
}

// name, number, type name, default, label [, oneof name, oneof index]
int PushFieldInfo(lua_State* L, const State* st, const PbField& f) {
  lua_pushlstring(L, f.name.data(), f.name.size());
  lua_pushinteger(L, f.number);
  if (f.typeIndex >= 0) {
    const std::string& n = st->schema->TypeAt(f.typeIndex).fullName;
    lua_pushlstring(L, n.data(), n.size());
  } else if (!f.typeName.empty()) {
    lua_pushlstring(L, f.typeName.data(), f.typeName.size());
  } else {
    lua_pushstring(L, TypeNameOf(f.type));
  }
  if (f.hasDefault) {
    switch (f.type) {
      case PbType_Bool: lua_pushboolean(L, f.defInt != 0); break;
      case PbType_Float: case PbType_Double: lua_pushnumber(L, f.defNumber); break;
      case PbType_String: case PbType_Bytes: case PbType_Enum:
        lua_pushlstring(L, f.defaultValue.data(), f.defaultValue.size());
        break;
      default: lua_pushinteger(L, f.defInt); break;
    }
  } else {
    lua_pushnil(L);
  }
  lua_pushstring(L, f.packed ? "packed" : f.repeated ? "repeated" : "optional");
  return 5;
}

int PushMember(lua_State* L, const State* st, const PbType& t, size_t i) {
  if (t.isEnum) {
    const PbEnumValue& v = t.values[i];
    lua_pushlstring(L, v.name.data(), v.name.size());
    lua_pushinteger(L, v.number);
    lua_pushstring(L, "enum");
    return 3;
  }
  const PbField& f = t.fields[i];
  int n = PushFieldInfo(L, st, f);
  if (f.oneofIndex >= 0 && size_t(f.oneofIndex) < t.oneofs.size()) {
    lua_pushstring(L, t.oneofs[size_t(f.oneofIndex)].c_str());
    lua_pushinteger(L, f.oneofIndex + 1);
    n += 2;
  }
  return n;
}

int l_field(lua_State* L) {
  State* st = GetState(L);
  lua_settop(L, 2);
  int cache = kCache;
  const PbType* t = FindType(L, st, 1, cache);
  if (!t) return 0;
  size_t len;
  const char* name = luaL_checklstring(L, 2, &len);
  std::string_view sv(name, len);
  size_t n = t->isEnum ? t->values.size() : t->fields.size();
  for (size_t i = 0; i < n; ++i)
    if ((t->isEnum ? t->values[i].name : t->fields[i].name) == sv) return PushMember(L, st, *t, i);
  return 0;
}

int FieldsIter(lua_State* L) {
  State* st = GetState(L);
  int32_t ti = int32_t(lua_tointeger(L, lua_upvalueindex(2)));
  lua_Integer i = lua_tointeger(L, lua_upvalueindex(3));
  // The schema may have been replaced by pb.load or pb.clear while iterating.
  if (!st->schema || ti >= int32_t(st->schema->Types().size())) return 0;
  const PbType& t = st->schema->TypeAt(ti);
  if (size_t(i) >= (t.isEnum ? t.values.size() : t.fields.size())) return 0;
  lua_pushinteger(L, i + 1);
  lua_replace(L, lua_upvalueindex(3));
  return PushMember(L, st, t, size_t(i));
}

int l_fields(lua_State* L) {
  State* st = GetState(L);
  lua_settop(L, 1);
  int cache = kCache;
  const PbType* t = FindType(L, st, 1, cache);
  if (!t) luaL_error(L, "pb.fields: type '%s' does not exist", lua_tostring(L, 1));
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushinteger(L, t - st->schema->Types().data());
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, FieldsIter, 3);
  return 1;
}

int l_enum(lua_State* L) {
  State* st = GetState(L);
  lua_settop(L, 2);
  int cache = kCache;
  const PbType* t = FindType(L, st, 1, cache);
  if (!t || !t->isEnum) return 0;
  if (lua_type(L, 2) == LUA_TNUMBER) {
    int isnum;
    lua_Integer n = lua_tointegerx(L, 2, &isnum);
    const PbEnumValue* v = isnum ? t->ValueByNumber(int32_t(n)) : nullptr;
    if (!v) return 0;
    lua_pushlstring(L, v->name.data(), v->name.size());
    return 1;
  }
  size_t len;
  const char* name = luaL_checklstring(L, 2, &len);
  int32_t n;
  if (!t->NumberByName(std::string_view(name, len), &n)) return 0;
  lua_pushinteger(L, n);
  return 1;
}

int l_defaults(lua_State* L) {
  State* st = GetState(L);
  lua_settop(L, 1);
  int cache = kCache;
  const PbType& type = CheckMessageType(L, st, 1, cache, "defaults");
  // The defaults table is what decoding an empty message gives with use_default_values.
  Options opt = st->opt;
  opt.defaultMode = Default_Use;
  opt.decodeDefaultArray = false;
  opt.decodeDefaultMessage = false;
  lua_createtable(L, 0, int(std::min<size_t>(type.fields.size(), 64)));
  int t = lua_gettop(L);
  Scratch* s = AcquireScratch(L, st);
  Dec d(L, st->schema.get(), &opt, s, cache, nullptr);
  DecodeMessage(d, type, nullptr, nullptr, t, false);
  ReleaseScratch(st, s);
  lua_pushvalue(L, t);
  return 1;
}

int l_option(lua_State* L) {
  static const char* const names[] = {"enum_as_name", "enum_as_value", "int64_as_number", "int64_as_string",
                                      "int64_as_hexstring", "auto_default_values", "no_default_values",
                                      "use_default_values", "encode_default_values",
                                      "no_encode_default_values", "decode_default_array",
                                      "no_decode_default_array", "decode_default_message",
                                      "no_decode_default_message", nullptr};
  Options& o = GetState(L)->opt;
  switch (luaL_checkoption(L, 1, nullptr, names)) {
    case 0: o.enumAsValue = false; break;
    case 1: o.enumAsValue = true; break;
    case 2: o.int64Mode = Int64_Number; break;
    case 3: o.int64Mode = Int64_String; break;
    case 4: o.int64Mode = Int64_Hex; break;
    case 5: o.defaultMode = Default_Auto; break;
    case 6: o.defaultMode = Default_None; break;
    case 7: o.defaultMode = Default_Use; break;
    case 8: o.encodeDefaults = true; break;
    case 9: o.encodeDefaults = false; break;
    case 10: o.decodeDefaultArray = true; break;
    case 11: o.decodeDefaultArray = false; break;
    case 12: o.decodeDefaultMessage = true; break;
    case 13: o.decodeDefaultMessage = false; break;
  }
  return 0;
}

// Names and type indices cached for the old schema no longer apply. The cache table is shared by
// every function of the module, so it is emptied in place.
void ClearCache(lua_State* L, State* st) {
  st->lastTypeName = nullptr;
  for (EnumHit& h : st->enumHits) h = EnumHit();
  lua_pushnil(L);
  while (lua_next(L, kCache)) {
    lua_pop(L, 1);
    lua_pushvalue(L, -1);
    lua_pushnil(L);
    lua_rawset(L, kCache);
  }
}

// Schema changes run in plain C++ (no Lua call while a smart pointer is alive); a new, empty name
// cache is pushed first and installed once the schema is in place.
bool LoadSchema(State* st, std::string_view data, size_t* offset) {
  try {
    std::shared_ptr<const PbSchema> next = PbSchema::Load(st->schema.get(), data, offset);
    if (!next) return false;
    st->schema = std::move(next);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool DropType(State* st, std::string_view name) {
  try {
    if (!st->schema || st->schema->FindIndex(name) < 0) return false;
    st->schema = PbSchema::Without(*st->schema, name);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int l_load(lua_State* L) {
  State* st = GetState(L);
  size_t len;
  const char* data = luaL_checklstring(L, 1, &len);
  size_t offset = 0;
  bool ok = LoadSchema(st, std::string_view(data, len), &offset);
  if (ok) ClearCache(L, st);
  lua_pushboolean(L, ok);
  lua_pushinteger(L, lua_Integer(offset));
  return 2;
}

int l_clear(lua_State* L) {
  State* st = GetState(L);
  size_t len = 0;
  const char* name = lua_isnoneornil(L, 1) ? nullptr : luaL_checklstring(L, 1, &len);
  if (!name) st->schema.reset();
  else if (!DropType(st, std::string_view(name, len))) return 0;
  ClearCache(L, st);
  return 0;
}

int l_tohex(lua_State* L) {
  size_t len;
  const auto* s = reinterpret_cast<const uint8_t*>(luaL_checklstring(L, 1, &len));
  static const char digits[] = "0123456789ABCDEF";
  luaL_Buffer b;
  char* out = luaL_buffinitsize(L, &b, len ? len * 3 - 1 : 0);
  for (size_t i = 0; i < len; ++i) {
    if (i) *out++ = ' ';
    *out++ = digits[s[i] >> 4];
    *out++ = digits[s[i] & 15];
  }
  luaL_pushresultsize(&b, len ? len * 3 - 1 : 0);
  return 1;
}

int l_fromhex(lua_State* L) {
  size_t len;
  const char* s = luaL_checklstring(L, 1, &len);
  luaL_Buffer b;
  char* out = luaL_buffinitsize(L, &b, len / 2);
  size_t n = 0;
  int pending = -1;
  for (size_t i = 0; i < len; ++i) {
    char c = s[i];
    int dgt = (c >= '0' && c <= '9') ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (dgt < 0) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      return luaL_error(L, "pb.fromhex: invalid character at offset %d", int(i));
    }
    if (pending < 0) {
      pending = dgt;
    } else {
      out[n++] = char(pending << 4 | dgt);
      pending = -1;
    }
  }
  if (pending >= 0) return luaL_error(L, "pb.fromhex: odd number of hexadecimal digits");
  luaL_pushresultsize(&b, n);
  return 1;
}

const luaL_Reg kFunctions[] = {
    {"encode", l_encode}, {"decode", l_decode}, {"enum", l_enum},   {"type", l_type},
    {"types", l_types},   {"field", l_field},   {"fields", l_fields}, {"defaults", l_defaults},
    {"option", l_option}, {"load", l_load},     {"clear", l_clear}, {"tohex", l_tohex},
    {"fromhex", l_fromhex}, {nullptr, nullptr}};

}  // namespace

void PbModule::Push(lua_State* L, std::shared_ptr<const PbSchema> schema) {
  luaL_checkstack(L, 6, "pb");
  lua_createtable(L, 0, int(sizeof kFunctions / sizeof kFunctions[0]) - 1);
  auto* st = static_cast<State*>(lua_newuserdatauv(L, sizeof(State), 0));
  new (st) State();
  st->schema = std::move(schema);
  if (luaL_newmetatable(L, kStateMeta)) {
    lua_pushcfunction(L, StateGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  lua_newtable(L);
  luaL_setfuncs(L, kFunctions, 2);
}

int PbModule::OpenEmpty(lua_State* L) {
  Push(L, nullptr);
  return 1;
}

int PbModule::OpenBuiltin(lua_State* L) {
  Push(L, BuiltinSchema());
  return 1;
}

void PbModule::SetBuiltinSchema(std::shared_ptr<const PbSchema> schema) {
  std::lock_guard<std::mutex> lock(g_builtinMutex);
  g_builtin = std::move(schema);
}

std::shared_ptr<const PbSchema> PbModule::BuiltinSchema() {
  std::lock_guard<std::mutex> lock(g_builtinMutex);
  return g_builtin;
}

std::shared_ptr<const PbSchema> PbModule::CompileFileDescriptor(std::string_view fileDescriptorProto) {
  // A FileDescriptorSet holding the one file: field 1, length-delimited.
  std::string set;
  set.reserve(fileDescriptorProto.size() + 11);
  set.push_back('\x0A');
  uint8_t len[10];
  uint8_t* end = WriteVarint(len, fileDescriptorProto.size());
  set.append(reinterpret_cast<const char*>(len), size_t(end - len));
  set.append(fileDescriptorProto);
  return PbSchema::Load(nullptr, set, nullptr);
}

}  // namespace script
