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

#include "platform/script/pb/PbInternal.h"
#include "platform/script/pb/PbSchema.h"
#include "platform/script/pb/PbWire.h"

// Lua errors unwind with longjmp through the functions below, so no frame between a Lua API call
// and the module's entry points may own an object with a destructor: buffers live in userdata that
// the collector frees.

namespace script {

namespace pbimpl {

using namespace pbwire;

constexpr int kMaxDepth = 100;
constexpr const char* kStateMeta = "script.pb.State";
constexpr const char* kScratchMeta = "script.pb.Scratch";
constexpr const char* kCacheMeta = "script.pb.Cache";
constexpr const char* kDbMeta = "pb.State";
// Registry key of the machine's state userdata.
char g_stateKey;


// The scratch of this thread's encode and decode calls: a call that starts while it is in use
// (from a finalizer run by the collector, or from a hook, during another call, in the same machine
// or another one) gets a temporary one. Calls on a thread nest strictly, so `nested` counts those
// on temporary scratches above the one that holds it. Trivially destructible, so that a call from
// a machine closed late in the thread's life still finds it; ScratchFree gives its arrays back
// when the thread ends.
struct ThreadScratch {
  Scratch s;
  bool busy = false;
  bool freedAtExit = false;
  int nested = 0;
};
thread_local constinit ThreadScratch t_scratch;

struct ScratchFree {
  ~ScratchFree() { t_scratch.s.Free(); }
};
thread_local ScratchFree t_scratchFree;

// Gives back the scratch of the innermost call, which `st`'s machine made.
void EndCall(State* st) {
  --st->calls;
  if (t_scratch.nested > 0) --t_scratch.nested;
  else t_scratch.busy = false;
}

// Raises a Lua error from inside an encode or decode call, first giving back the scratch of the
// call that fails (the innermost one).
[[noreturn]] void Raise(lua_State* L, const char* fmt, ...) {
  EndCall(GetState(L));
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

// The first size of the scratch's slot and map entry arrays, and the largest kept after a call.
constexpr size_t kKeptSlots = 64;

template <class T>
void GrowArray(lua_State* L, T** ptr, size_t* cap, size_t need) {
  size_t n = *cap ? *cap : kKeptSlots;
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

// The scratch for a call: the thread's, or a temporary one left on the stack (freed by the
// collector) when the thread's is in use.
Scratch* AcquireScratch(lua_State* L, State* st) {
  if (!t_scratch.busy) {
    if (!t_scratch.freedAtExit) {
      (void)&t_scratchFree;  // made, and so destroyed at the thread's end
      t_scratch.freedAtExit = true;
    }
    t_scratch.busy = true;
    ++st->calls;
    Scratch& s = t_scratch.s;
    s.size = s.nslots = s.nrecs = 0;
    return &s;
  }
  auto* s = static_cast<Scratch*>(lua_newuserdatauv(L, sizeof(Scratch), 0));
  new (s) Scratch();
  if (luaL_newmetatable(L, kScratchMeta)) {
    lua_pushcfunction(L, ScratchGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  ++t_scratch.nested;
  ++st->calls;
  return s;
}

void ReleaseScratch(State* st, Scratch* s) {
  if (s != &t_scratch.s) {
    EndCall(st);
    return;
  }
  if (s->cap > (1u << 20)) {  // do not keep a huge buffer after one large message
    std::free(s->buf);
    s->buf = nullptr;
    s->cap = 0;
  }
  // Nor the field slots or map entries that one large message needed (an account decoded once
  // at login): the usual messages fit the first ones, which are made again when needed.
  if (s->capSlots > kKeptSlots) {
    std::free(s->slots);
    s->slots = nullptr;
    s->capSlots = 0;
  }
  if (s->capRecs > kKeptSlots) {
    std::free(s->recs);
    s->recs = nullptr;
    s->capRecs = 0;
  }
  EndCall(st);
}

// The name cache of a machine is bounded: once it holds this many field-name arrays, or this many
// other names, it is emptied and fills again with what the machine uses from then on.
constexpr uint32_t kMaxCachedTypes = 128;
constexpr uint32_t kMaxCachedNames = 2048;

// `slot`, when not 0, is the stack slot where the caller holds the cache: it then holds the new one.
void ClearCache(lua_State* L, State* st, int slot = 0);

// Pushes the machine's name cache; returns its stack index.
inline int PushCache(lua_State* L) {
  lua_getiuservalue(L, lua_upvalueindex(1), 1);
  return lua_gettop(L);
}

// Pushes the name with the id, interned once per machine in the cache table.
inline void PushName(lua_State* L, State* st, int cache, const PbSchema* schema, int32_t id) {
  if (lua_rawgeti(L, cache, lua_Integer(id) + 1) == LUA_TSTRING) return;
  lua_pop(L, 1);
  if (++st->cachedNames > kMaxCachedNames) ClearCache(L, st, cache);
  const std::string& n = *schema->Names()[size_t(id)];
  lua_pushlstring(L, n.data(), n.size());
  lua_pushvalue(L, -1);
  lua_rawseti(L, cache, lua_Integer(id) + 1);
}

// Pushes the field names of message type `ti` as an array in field order. The array is built once
// per machine and kept in the cache under the key -(ti + 1); the codec keeps it on the stack while
// it walks a message, so that a field's key costs one array read.
void PushFieldNames(lua_State* L, State* st, int cache, const PbSchema* schema, int32_t ti) {
  if (lua_rawgeti(L, cache, -lua_Integer(ti) - 1) == LUA_TTABLE) return;
  lua_pop(L, 1);
  if (++st->cachedTypes > kMaxCachedTypes) ClearCache(L, st, cache);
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
    default: return "<unknown>";
  }
}

const PbType* FindTypeSlow(lua_State* L, State* st, int arg, int cache);

// Looks the type argument up, through the machine's cache of names already seen. A call naming
// the same string object as one of the last two (the usual loops) is answered without a table
// read.
const PbType* FindType(lua_State* L, State* st, int arg) {
  const char* str = nullptr;
  if (lua_type(L, arg) == LUA_TSTRING) {
    str = lua_tostring(L, arg);
    for (int i = 0; i < 2; ++i)
      if (str == st->recentTypeName[i]) return &st->schema->TypeAt(st->recentTypeIndex[i]);
  }
  arg = lua_absindex(L, arg);
  const PbType* t = FindTypeSlow(L, st, arg, PushCache(L));
  lua_pop(L, 1);
  if (t && str) {
    // The strings stay alive, and so their addresses, as long as they are remembered.
    constexpr int kState = lua_upvalueindex(1);
    lua_getiuservalue(L, kState, 3);
    lua_setiuservalue(L, kState, 4);
    lua_pushvalue(L, arg);
    lua_setiuservalue(L, kState, 3);
    st->recentTypeName[1] = st->recentTypeName[0];
    st->recentTypeIndex[1] = st->recentTypeIndex[0];
    st->recentTypeName[0] = str;
    st->recentTypeIndex[0] = IndexOf(st->schema.get(), *t);
  }
  return t;
}

const PbType* FindTypeSlow(lua_State* L, State* st, int arg, int cache) {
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
  if (++st->cachedNames > kMaxCachedNames) ClearCache(L, st, cache);
  lua_pushvalue(L, arg);
  lua_pushinteger(L, i);
  lua_rawset(L, cache);
  return &st->schema->TypeAt(i);
}

const PbType& CheckMessageType(lua_State* L, State* st, int arg) {
  const PbType* t = FindType(L, st, arg);
  if (!t || t->isEnum) luaL_argerror(L, arg, lua_pushfstring(L, "type '%s' does not exists", luaL_checkstring(L, arg)));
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
  while (s < e && (*s == '-' || *s == '+')) neg ^= *s++ == '-';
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

// Raises a Lua error about argument `arg` of the running function (as luaL_argerror words it),
// first giving back the scratch of the call that fails.
[[noreturn]] void RaiseArg(lua_State* L, int arg, const char* fmt, ...) {
  EndCall(GetState(L));
  va_list args;
  va_start(args, fmt);
  const char* msg = lua_pushvfstring(L, fmt, args);
  va_end(args);
  luaL_argerror(L, arg, msg);
  std::abort();  // not reached
}

// Raises the value on the top of the stack again (an error from a hook).
[[noreturn]] void RaiseTop(lua_State* L) {
  EndCall(GetState(L));
  lua_error(L);
  std::abort();
}

// ---- encoding ---------------------------------------------------------------------------------

struct Enc {
  lua_State* L;
  const PbSchema* schema;
  const Options* opt;
  Scratch* s;
  int cache;
  int depth;
  int arg;    // the argument that errors name
  int hooks;  // stack index of the encode hooks by type index, 0 when hooks are off
  State* st;
};

// `name` names the field in errors: the field itself, or the key or value field of a map entry.
[[noreturn]] void FieldTypeError(Enc& e, const char* name, int idx, const char* expected) {
  RaiseArg(e.L, e.arg, "%s expected for field '%s', got %s", expected, name, luaL_typename(e.L, idx));
}

[[gnu::noinline]] uint64_t ToIntegerSlow(Enc& e, const char* name, int idx) {
  lua_State* L = e.L;
  uint64_t u;
  if (lua_type(L, idx) == LUA_TSTRING) {
    size_t len;
    const char* s = lua_tolstring(L, idx, &len);
    if (ParseIntegerText(s, len, &u)) return u;
  }
  if (lua_type(L, idx) == LUA_TNUMBER)
    RaiseArg(L, e.arg, "number has no integer representation for field '%s'", name);
  FieldTypeError(e, name, idx, "number/'#number'");
}

inline uint64_t ToInteger(Enc& e, const char* name, int idx) {
  int isnum;
  lua_Integer v = lua_tointegerx(e.L, idx, &isnum);
  return isnum ? uint64_t(v) : ToIntegerSlow(e, name, idx);
}

double ToNumber(Enc& e, const char* name, int idx) {
  int isnum;
  lua_Number v = lua_tonumberx(e.L, idx, &isnum);
  if (!isnum) FieldTypeError(e, name, idx, "number");
  return v;
}

inline void Reserve(Enc& e, size_t n) {
  if (e.s->cap - e.s->size < n) GrowArray(e.L, &e.s->buf, &e.s->cap, e.s->size + n);
}

inline void PutVarint(Enc& e, uint64_t v) {
  Reserve(e, 10);
  e.s->size = size_t(WriteVarint(e.s->buf + e.s->size, v) - e.s->buf);
}

inline void PutTag(Enc& e, int32_t number, uint32_t wt) { PutVarint(e, uint64_t(uint32_t(number)) << 3 | wt); }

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

const PbType& ResolvedType(lua_State* L, const PbSchema* schema, const PbField& f) {
  if (f.typeIndex < 0)
    Raise(L, "type '%s' of field '%s' is not loaded", f.typeName.empty() ? "<unknown>" : f.typeName.c_str(),
          f.name.c_str());
  return schema->TypeAt(f.typeIndex);
}

// Calls the hook of type `ti` from the hook table at stack index `hooks` with the value at `idx`;
// a result other than nil takes the value's place. Returns the value's Lua type.
int CallHook(lua_State* L, int hooks, int32_t ti, int idx, int vt) {
  if (lua_rawgeti(L, hooks, lua_Integer(ti)) != LUA_TFUNCTION) {
    lua_pop(L, 1);
    return vt;
  }
  lua_pushvalue(L, idx);
  if (lua_pcall(L, 1, 1, 0) != LUA_OK) RaiseTop(L);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return vt;
  }
  lua_replace(L, idx);
  return lua_type(L, idx);
}

int32_t EnumNumber(Enc& e, const PbField& f, int idx, int vt, const char* name) {
  lua_State* L = e.L;
  if (vt == LUA_TSTRING) {
    size_t len;
    const char* s = lua_tolstring(L, idx, &len);
    EnumHit* hits = e.st->enumHits.get();
    if (hits == nullptr) {
      // Without memory for the hits every name is looked up in the schema.
      e.st->enumHits.reset(new (std::nothrow) EnumHit[kEnumHits]);
      hits = e.st->enumHits.get();
    }
    EnumHit* h = hits ? &hits[((uintptr_t(s) >> 4) ^ uint32_t(f.typeIndex)) % kEnumHits] : nullptr;
    if (h && h->text == s && h->typeIndex == f.typeIndex && h->name.size() == len &&
        std::memcmp(h->name.data(), s, len) == 0)
      return h->number;
    const PbType& et = ResolvedType(L, e.schema, f);
    auto it = et.valueByName.find(std::string_view(s, len));
    if (it != et.valueByName.end()) {
      if (h) *h = EnumHit{s, it->first, f.typeIndex, it->second};
      return it->second;
    }
    uint64_t u;
    if (ParseIntegerText(s, len, &u)) return int32_t(u);
    RaiseArg(L, e.arg, "can not encode unknown enum '%s' at field '%s'", s, name);
  }
  if (vt != LUA_TNUMBER)
    RaiseArg(L, e.arg, "number/string expected at enum field '%s', got %s", name, luaL_typename(L, idx));
  return int32_t(ToInteger(e, name, idx));
}

// Writes one value of the field (with its tag when `tagNumber` >= 0) when `force` or it differs
// from the default; `idx` is the value's absolute stack index and `vt` its Lua type. Returns false
// when nothing was written.
bool EncodeValue(Enc& e, const PbField& f, int idx, int vt, bool force, int32_t tagNumber, const char* name) {
  lua_State* L = e.L;
  uint64_t u;  // a varint's value, or the bits of a fixed-width value
  switch (f.type) {
    case PbType_Int32: u = uint64_t(int64_t(int32_t(ToInteger(e, name, idx)))); break;
    case PbType_Enum:
      if (e.hooks && f.typeIndex >= 0) vt = CallHook(L, e.hooks, f.typeIndex, idx, vt);
      u = uint64_t(int64_t(EnumNumber(e, f, idx, vt, name)));
      break;
    case PbType_Uint32: case PbType_Fixed32: case PbType_Sfixed32: u = uint32_t(ToInteger(e, name, idx)); break;
    case PbType_Int64: case PbType_Uint64: case PbType_Fixed64: case PbType_Sfixed64:
      u = ToInteger(e, name, idx);
      break;
    case PbType_Sint32: u = ZigZag32(int32_t(ToInteger(e, name, idx))); break;
    case PbType_Sint64: u = ZigZag64(int64_t(ToInteger(e, name, idx))); break;
    case PbType_Bool: u = lua_toboolean(L, idx); break;  // Lua truth: 0 and "false" are true
    case PbType_Float: {
      float v = float(ToNumber(e, name, idx));
      if (v == 0 && !force) return false;  // both zeros; a NaN is written
      uint32_t bits;
      std::memcpy(&bits, &v, 4);
      u = bits;
      force = true;
      break;
    }
    case PbType_Double: {
      double v = ToNumber(e, name, idx);
      if (v == 0 && !force) return false;
      std::memcpy(&u, &v, 8);
      force = true;
      break;
    }
    case PbType_String: case PbType_Bytes: {
      if (vt != LUA_TSTRING) FieldTypeError(e, name, idx, "string");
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
      if (e.hooks && f.typeIndex >= 0) vt = CallHook(L, e.hooks, f.typeIndex, idx, vt);
      if (vt != LUA_TTABLE)
        RaiseArg(L, e.arg, "table expected at field '%s', got %s", name, luaL_typename(L, idx));
      const PbType& sub = ResolvedType(L, e.schema, f);
      if (tagNumber >= 0) PutTag(e, tagNumber, Bytes);
      size_t at = BeginLength(e);
      if (++e.depth > kMaxDepth)
        Raise(L, "messages nested deeper than %d at field '%s'", kMaxDepth, f.name.c_str());
      EncodeMessage(e, sub, idx);
      --e.depth;
      EndLength(e, at);
      return true;
    }
    default:
      Raise(L, "unknown type %s of field '%s'", f.type ? "group" : "<unknown>", f.name.c_str());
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
  if (vt != LUA_TTABLE)
    RaiseArg(L, e.arg, "table expected at field '%s', got %s", f.name.c_str(), luaL_typename(L, arr));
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
    if (vt == LUA_TNIL)
      RaiseArg(L, e.arg, "array with a hole at index %d of field '%s'", int(i), f.name.c_str());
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
  if (vt != LUA_TTABLE)
    RaiseArg(L, e.arg, "table expected at field '%s', got %s", f.name.c_str(), luaL_typename(L, map));
  const PbType& entry = ResolvedType(L, e.schema, f);
  const PbField* kf = entry.FieldByNumber(1);
  const PbField* vf = entry.FieldByNumber(2);
  if (!kf || !vf) Raise(L, "map entry '%s' lacks its key or value", entry.fullName.c_str());
  size_t recBase = e.s->nrecs;
  size_t start = e.s->size;
  CheckStack(L, 4);
  lua_pushnil(L);
  int k = lua_gettop(L), v = k + 1;
  // Integer keys and values (int32, int64, uint32, uint64) given as Lua integers take a short
  // path: the entry is written in one go.
  auto plainInt = [](uint8_t t) {
    return t == PbType_Int32 || t == PbType_Int64 || t == PbType_Uint32 || t == PbType_Uint64;
  };
  const bool plain = plainInt(kf->type) && plainInt(vf->type) && !e.hooks;
  uint8_t tagBytes[5];
  const int tagLen = int(WriteVarint(tagBytes, uint64_t(uint32_t(f.number)) << 3 | Bytes) - tagBytes);
  while (lua_next(L, map)) {
    size_t off = e.s->size;
    int kt = lua_type(L, k);
    int kIsInt = 0, vIsInt = 0;
    lua_Integer ik = 0, iv = 0;
    if (plain) {
      ik = lua_tointegerx(L, k, &kIsInt);
      iv = lua_tointegerx(L, v, &vIsInt);
    }
    if (kIsInt && vIsInt) {
      auto wire = [](uint8_t t, lua_Integer x) {
        return t == PbType_Int32 ? uint64_t(int64_t(int32_t(x))) : t == PbType_Uint32 ? uint64_t(uint32_t(x)) : uint64_t(x);
      };
      uint64_t uk = wire(kf->type, ik), uv = wire(vf->type, iv);
      Reserve(e, size_t(tagLen) + 23);
      uint8_t* w = e.s->buf + e.s->size;
      std::memcpy(w, tagBytes, size_t(tagLen));
      w += tagLen;
      *w++ = uint8_t(2 + VarintSize(uk) + VarintSize(uv));
      *w++ = 1 << 3 | Varint;
      w = WriteVarint(w, uk);
      *w++ = 2 << 3 | Varint;
      w = WriteVarint(w, uv);
      e.s->size = size_t(w - e.s->buf);
    } else {
      PutTag(e, f.number, Bytes);
      size_t at = BeginLength(e);
      EncodeValue(e, *kf, k, kt, true, 1, kf->name.c_str());
      EncodeValue(e, *vf, v, lua_type(L, v), true, 2, vf->name.c_str());
      EndLength(e, at);
    }
    if (e.s->nrecs == e.s->capRecs) GrowArray(L, &e.s->recs, &e.s->capRecs, e.s->nrecs + 1);
    EntryRec& r = e.s->recs[e.s->nrecs++];
    r.off = off;
    r.len = e.s->size - off;
    r.skey = nullptr;
    r.slen = 0;
    r.ikey = 0;
    if (kIsInt) r.ikey = kf->type == PbType_Int32 ? int32_t(ik) : kf->type == PbType_Uint32 ? int64_t(uint32_t(ik)) : ik;
    else if (kt == LUA_TSTRING && (kf->type == PbType_String || kf->type == PbType_Bytes)) r.skey = lua_tolstring(L, k, &r.slen);
    else if (kf->type == PbType_Bool) r.ikey = lua_toboolean(L, k);
    else if (kf->type != PbType_String && kf->type != PbType_Bytes)
      r.ikey = int64_t(ToInteger(e, kf->name.c_str(), k));
    lua_pop(L, 1);
  }
  size_t count = e.s->nrecs - recBase;
  EntryRec* recs = e.s->recs + recBase;
  uint8_t keyType = kf->type;
  bool sorted = true;
  for (size_t i = 1; i < count && sorted; ++i) sorted = !EntryLess(recs[i], recs[i - 1], keyType);
  if (!sorted) {
    if (keyType == PbType_String || keyType == PbType_Bytes)
      std::sort(recs, recs + count, [](const EntryRec& a, const EntryRec& b) { return EntryLess(a, b, PbType_String); });
    else if (EntryLess(EntryRec{-1, nullptr, 0, 0, 0}, EntryRec{0, nullptr, 0, 0, 0}, keyType))
      std::sort(recs, recs + count, [](const EntryRec& a, const EntryRec& b) { return a.ikey < b.ikey; });
    else
      std::sort(recs, recs + count,
                [](const EntryRec& a, const EntryRec& b) { return uint64_t(a.ikey) < uint64_t(b.ikey); });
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

// Encodes the field with the value at `v` (Lua type `vt`, not nil). A singular field of a proto3
// message is left out when it equals its default, unless it belongs to a oneof (or is a proto3
// optional field); proto2 fields that are set are always written.
inline void EncodeField(Enc& e, const PbType& type, const PbField& f, int v, int vt) {
  if (f.isMap) EncodeMap(e, f, v, vt);
  else if (f.repeated) EncodeRepeated(e, f, v, vt);
  else EncodeValue(e, f, v, vt, e.opt->encodeDefaults || !type.proto3 || f.oneofIndex >= 0, f.number,
                   f.name.c_str());
}

void EncodeMessage(Enc& e, const PbType& type, int t) {
  lua_State* L = e.L;
  CheckStack(L, kDropBatch + 8);
  int base = lua_gettop(L);
  PushFieldNames(L, e.st, e.cache, e.schema, IndexOf(e.schema, type));
  int names = base + 1;
  int v = names;  // the stack top: values read are dropped in batches
  const PbField* fields = type.fields.data();
  for (size_t i = 0, n = type.fields.size(); i < n; ++i) {
    const PbField& f = fields[i];
    lua_rawgeti(L, names, lua_Integer(i) + 1);
    ++v;
    int vt = lua_rawget(L, t);
    if (vt != LUA_TNIL) EncodeField(e, type, f, v, vt);
    if (v - names >= kDropBatch) {
      lua_settop(L, names);
      v = names;
    }
  }
  lua_settop(L, base);
}

// ---- decoding ---------------------------------------------------------------------------------

// The schema's Lua-side data (user value 2 of the state): hooks and default tables by type index.
enum DbSlot { Db_Hooks = 1, Db_EncHooks = 2, Db_Defaults = 3 };

struct Dec {
  lua_State* L;
  const PbSchema* schema;
  const Options* opt;
  Scratch* s;
  int cache;
  const uint8_t* base;
  int depth;
  int chainLen;
  State* st;
  int db;              // stack index of the schema's Lua-side data
  int hooks;           // stack index of the decode hooks, 0 when hooks are off
  bool forDefaults;    // filling a defaults table: no arrays, metatables or hooks
  bool unpack = false; // pb.unpack: the outermost message gets no default pass
  int32_t chain[64];   // message types being filled as defaults, against endless recursion (the
                       // first chainLen are set)

  Dec(lua_State* l, State* state, const Options* o, Scratch* scratch, int c, const uint8_t* b, int dbIdx)
      : L(l), schema(state->schema.get()), opt(o), s(scratch), cache(c), base(b), depth(0), chainLen(0),
        st(state), db(dbIdx), hooks(0), forDefaults(false) {}
};

const char* WireName(uint32_t wt) {
  switch (wt) {
    case Varint: return "varint";
    case Fixed64: return "64bit";
    case Bytes: return "bytes";
    case StartGroup: return "gstart";
    case EndGroup: return "gend";
    case Fixed32: return "32bit";
    default: return "<unknown>";
  }
}

inline int Offset(const Dec& d, const uint8_t* p) { return int(p - d.base) + 1; }

// Raises the error for a value of wire type `wt` at `p` that does not read, saying why. `type`
// and `f` (may be null) name where it was.
[[noreturn]] [[gnu::noinline]] void ValueError(Dec& d, const uint8_t* p, const uint8_t* end, uint32_t wt,
                                               const PbType& type, const PbField* f) {
  char where[160] = "";
  if (f) std::snprintf(where, sizeof where, " (field '%s' of '%s')", f->name.c_str(), type.fullName.c_str());
  else std::snprintf(where, sizeof where, " (in '%s')", type.fullName.c_str());
  uint64_t v;
  switch (wt) {
    case Varint: Raise(d.L, "invalid varint value at offset %d%s", Offset(d, p), where);
    case Fixed64: Raise(d.L, "invalid fixed64 value at offset %d%s", Offset(d, p), where);
    case Fixed32: Raise(d.L, "invalid fixed32 value at offset %d%s", Offset(d, p), where);
    case Bytes: {
      const uint8_t* q = ReadVarint(p, end, &v);
      if (!q) Raise(d.L, "invalid bytes length: 0 (at offset %d)%s", Offset(d, p), where);
      Raise(d.L, "unfinished bytes (len %d at offset %d)%s", int(v > INT32_MAX ? INT32_MAX : v), Offset(d, q), where);
    }
    case StartGroup: Raise(d.L, "unfinished group at offset %d%s", Offset(d, p), where);
    case EndGroup: Raise(d.L, "unexpected end group at offset %d%s", Offset(d, p), where);
    default: Raise(d.L, "invalid wire type %d at offset %d%s", int(wt), Offset(d, p), where);
  }
}

[[noreturn]] [[gnu::noinline]] void MismatchError(Dec& d, const uint8_t* p, uint32_t wt, const PbField& f) {
  if (!f.type && wt > Fixed32) Raise(d.L, "unknown type <unknown> (%d)", int(f.type));
  Raise(d.L, "type mismatch for %sfield '%s' at offset %d, %s expected for type %s, got %s",
        f.repeated ? "repeated " : "", f.name.c_str(), Offset(d, p), WireName(f.wireType),
        TypeNameOf(f.type), WireName(wt));
}

// Reads a tag at p; raises on a malformed one (field number 0 included).
inline const uint8_t* ReadTag(Dec& d, const uint8_t* p, const uint8_t* end, const PbType& type,
                              uint32_t* number, uint32_t* wt) {
  const uint8_t* at = p;
  uint64_t tag;
  if (*p < 0x80) {
    tag = *p++;
  } else if (!(p = ReadVarint(p, end, &tag)) || tag >> 32) {
    Raise(d.L, "invalid tag at offset %d (in '%s')", Offset(d, at), type.fullName.c_str());
  }
  *number = uint32_t(tag >> 3);
  *wt = uint32_t(tag & 7);
  if (*number == 0) Raise(d.L, "invalid field number 0 at offset %d (in '%s')", Offset(d, at), type.fullName.c_str());
  return p;
}

// Skips the value of a field the message does not declare; `tag` is where its tag starts, which
// errors about groups and wire types point at.
inline const uint8_t* SkipUnknown(Dec& d, const uint8_t* tag, const uint8_t* p, const uint8_t* end, uint32_t wt,
                                  uint32_t number, const PbType& type) {
  const uint8_t* q = SkipValue(p, end, wt, number);
  if (!q) ValueError(d, wt == Varint || wt == Fixed64 || wt == Bytes || wt == Fixed32 ? p : tag, end, wt, type, nullptr);
  return q;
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

void PushInt64(lua_State* L, uint64_t v, bool isUnsigned, uint8_t mode) {
  if (mode == Int64_Number) lua_pushinteger(L, lua_Integer(v));
  else PushInt64Text(L, v, isUnsigned, mode);
}

// An enumeration value: its name, or (with enum_as_value, or for a number the enumeration does not
// name) the number; under the int64 text options a number read as more than 32 bits is given as
// its 64-bit text, as lua-protobuf gives it.
void PushEnum(Dec& d, const PbField& f, uint64_t raw) {
  int32_t v = int32_t(uint32_t(raw));
  const PbEnumValue* ev = nullptr;
  if (!d.opt->enumAsValue && f.typeIndex >= 0) ev = d.schema->TypeAt(f.typeIndex).ValueByNumber(v);
  if (ev) PushName(d.L, d.st, d.cache, d.schema, ev->nameId);
  else if (d.opt->int64Mode == Int64_Number || raw <= UINT32_MAX) lua_pushinteger(d.L, v);
  else PushInt64(d.L, raw, true, d.opt->int64Mode);
  if (d.hooks && f.typeIndex >= 0) CallHook(d.L, d.hooks, f.typeIndex, lua_gettop(d.L), LUA_TNIL);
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
    case PbType_Enum: PushEnum(d, f, v); break;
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
    case PbType_Enum: PushEnum(d, f, uint64_t(uint32_t(int32_t(f.defInt)))); break;
    case PbType_Uint64: case PbType_Fixed64: PushInt64(L, uint64_t(f.defInt), true, d.opt->int64Mode); break;
    case PbType_Int64: case PbType_Sint64: case PbType_Sfixed64:
      PushInt64(L, uint64_t(f.defInt), false, d.opt->int64Mode);
      break;
    default: lua_pushinteger(L, f.defInt); break;
  }
}

void DecodeMessage(Dec& d, const PbType& type, const uint8_t* p, const uint8_t* end, int t, bool existing);

// Pushes the defaults table of message type `ti` (every field that has a default, and __index
// referring to the table itself), built once per schema and kept with the schema's Lua data.
void PushDefaultsTable(Dec& d, int32_t ti) {
  lua_State* L = d.L;
  CheckStack(L, 4);
  lua_rawgeti(L, d.db, Db_Defaults);
  if (lua_rawgeti(L, -1, ti) == LUA_TTABLE) {
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  Options opt = *d.opt;
  opt.defaultMode = Default_Use;
  opt.decodeDefaultArray = false;
  opt.decodeDefaultMessage = false;
  Dec sub(L, d.st, &opt, d.s, d.cache, nullptr, d.db);
  sub.schema = d.schema;
  sub.forDefaults = true;
  const PbType& type = d.schema->TypeAt(ti);
  lua_createtable(L, 0, int(std::min<size_t>(type.fields.size(), 64)) + 1);
  int t = lua_gettop(L);
  DecodeMessage(sub, type, nullptr, nullptr, t, false);
  lua_pushvalue(L, t);
  lua_setfield(L, t, "__index");
  lua_pushvalue(L, t);
  lua_rawseti(L, -3, ti);
  lua_remove(L, -2);
}

// Finishes a new message table on the top of the stack: its metatable under use_default_metatable,
// then its hook, whose result (when not nil) replaces it.
inline void FinishMessage(Dec& d, int32_t ti) {
  if (d.forDefaults) return;
  if (d.opt->defaultMode == Default_Meta) {
    PushDefaultsTable(d, ti);
    lua_setmetatable(d.L, -2);
  }
  if (d.hooks) CallHook(d.L, d.hooks, ti, lua_gettop(d.L), LUA_TTABLE);
}

// Pushes a new table for a message of type `sub`, decoded from [q, q + len).
inline void PushMessage(Dec& d, const PbType& sub, const uint8_t* q, size_t len) {
  lua_createtable(d.L, 0, int(std::min<size_t>(sub.fields.size(), 64)));
  DecodeMessage(d, sub, q, q + len, lua_gettop(d.L), false);
  FinishMessage(d, IndexOf(d.schema, sub));
}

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
  PushMessage(d, sub, q, len);
  lua_rawset(L, t);
}

bool InChain(const Dec& d, int32_t typeIndex) {
  for (int i = 0; i < d.chainLen; ++i)
    if (d.chain[i] == typeIndex) return true;
  return false;
}

// Pushes an empty message's table: its defaults under the current options.
void PushEmptyMessage(Dec& d, int32_t typeIndex) {
  PushMessage(d, d.schema->TypeAt(typeIndex), nullptr, 0);
}

// A new table for the elements of a repeated (or map) field, with the metatable that
// pb.defaults("*arr") (or "*map") set.
inline void NewCollection(Dec& d, bool isMap, int hint) {
  lua_State* L = d.L;
  if (isMap) lua_createtable(L, 0, hint);
  else lua_createtable(L, hint, 0);
  if (!d.forDefaults && (isMap ? d.st->hasMapMeta : d.st->hasArrMeta)) {
    if (lua_getfield(L, d.db, isMap ? "*map" : "*arr") == LUA_TTABLE) lua_setmetatable(L, -2);
    else lua_pop(L, 1);
  }
}

void DecodeMapEntry(Dec& d, const PbType& type, const PbField& f, const uint8_t* q, const uint8_t* qend,
                    int map) {
  lua_State* L = d.L;
  const PbType& entry = ResolvedType(L, d.schema, f);
  const PbField* kf = entry.FieldByNumber(1);
  const PbField* vf = entry.FieldByNumber(2);
  if (!kf || !vf) Raise(L, "map entry '%s' lacks its key or value", entry.fullName.c_str());
  CheckStack(L, 6);
  int k = lua_gettop(L) + 1, v = k + 1;
  // The usual entry, its key and then its value, each once: both pushed where they belong. Anything
  // else goes on through the general loop below, which starts from what was pushed.
  bool haveKey = false;
  if (q < qend && *q == uint8_t(1 << 3 | kf->wireType) && kf->type != PbType_Message) {
    const uint8_t* at = q + 1;
    if (!(q = PushScalar(d, *kf, q + 1, qend))) ValueError(d, at, qend, kf->wireType, type, &f);
    haveKey = true;
  } else {
    lua_pushnil(L);
  }
  if (haveKey && q < qend && *q == uint8_t(2 << 3 | vf->wireType)) {
    const uint8_t* at = q + 1;
    if (vf->type == PbType_Message) {
      size_t len;
      if (!(q = ReadLength(q + 1, qend, &len))) ValueError(d, at, qend, Bytes, type, &f);
      const PbType& sub = ResolvedType(L, d.schema, *vf);
      if (++d.depth > kMaxDepth) Raise(L, "messages nested deeper than %d at offset %d", kMaxDepth, Offset(d, at));
      PushMessage(d, sub, q, len);
      --d.depth;
      q += len;
    } else if (!(q = PushScalar(d, *vf, q + 1, qend))) {
      ValueError(d, at, qend, vf->wireType, type, &f);
    }
    if (q == qend) {
      lua_rawset(L, map);
      return;
    }
  } else {
    lua_pushnil(L);
  }
  while (q < qend) {
    uint32_t number, wt;
    const uint8_t* tag = q;
    q = ReadTag(d, q, qend, entry, &number, &wt);
    const PbField* ef = number == 1 ? kf : number == 2 ? vf : nullptr;
    if (!ef) {
      q = SkipUnknown(d, tag, q, qend, wt, number, entry);
      continue;
    }
    if (ef->wireType != wt) MismatchError(d, q, wt, *ef);
    const uint8_t* at = q;
    if (ef->type == PbType_Message) {
      size_t len;
      if (!(q = ReadLength(q, qend, &len))) ValueError(d, at, qend, Bytes, type, &f);
      const PbType& sub = ResolvedType(L, d.schema, *ef);
      if (++d.depth > kMaxDepth) Raise(L, "messages nested deeper than %d at offset %d", kMaxDepth, Offset(d, at));
      if (lua_type(L, v) == LUA_TTABLE) {
        DecodeMessage(d, sub, q, q + len, v, true);
      } else {
        PushMessage(d, sub, q, len);
        lua_replace(L, v);
      }
      --d.depth;
      q += len;
      continue;
    }
    if (!(q = PushScalar(d, *ef, q, qend))) ValueError(d, at, qend, ef->wireType, type, &f);
    lua_replace(L, ef == kf ? k : v);
  }
  if (lua_isnil(L, k)) {
    PushDefault(d, *kf);
    lua_replace(L, k);
  }
  if (lua_isnil(L, v)) {
    if (vf->type == PbType_Message) {
      ResolvedType(L, d.schema, *vf);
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
  // A varint ends at each byte below 0x80: count them eight bytes at a time.
  size_t n = 0, i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    n += 8 - size_t((((w >> 7) & 0x0101010101010101ull) * 0x0101010101010101ull) >> 56);
  }
  for (; i < len; ++i) n += p[i] < 0x80;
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
  NewCollection(d, f.isMap, hint);
  int idx = lua_gettop(L);
  PushFieldKey(L, names, fi);
  lua_pushvalue(L, idx);
  lua_rawset(L, t);
  Slot& s2 = d.s->slots[slot];
  s2.stackIdx = idx;
  s2.count = 0;
  return idx;
}

// A member of a oneof was read: the other members are dropped (the last one on the wire wins)
// and the oneof's name reads as the member's name.
[[gnu::noinline]] void SetOneof(Dec& d, const PbType& type, size_t fi, int names, int t, size_t slotBase) {
  lua_State* L = d.L;
  const PbField& f = type.fields[fi];
  for (size_t j = 0; j < type.fields.size(); ++j) {
    if (j == fi || type.fields[j].oneofIndex != f.oneofIndex) continue;
    Slot& sl = d.s->slots[slotBase + j];
    sl.count = 0;
    sl.stackIdx = 0;
    PushFieldKey(L, names, j);
    lua_pushnil(L);
    lua_rawset(L, t);
  }
  if (f.proto3Optional || size_t(f.oneofIndex) >= type.oneofs.size()) return;
  const std::string& name = type.oneofs[size_t(f.oneofIndex)];
  lua_pushlstring(L, name.data(), name.size());
  PushFieldKey(L, names, fi);
  lua_rawset(L, t);
}

void DecodeMessage(Dec& d, const PbType& type, const uint8_t* p, const uint8_t* end, int t, bool existing) {
  lua_State* L = d.L;
  if (d.depth > kMaxDepth)
    Raise(L, "messages nested deeper than %d at offset %d", kMaxDepth, p ? Offset(d, p) : 0);
  CheckStack(L, 9);
  int top = lua_gettop(L);
  PushFieldNames(L, d.st, d.cache, d.schema, IndexOf(d.schema, type));
  int names = top + 1;
  size_t nf = type.fields.size();
  const PbField* fields = type.fields.data();
  size_t slotBase = d.s->nslots;
  if (d.s->capSlots - slotBase < nf) GrowArray(L, &d.s->slots, &d.s->capSlots, slotBase + nf);
  if (nf) std::memset(d.s->slots + slotBase, 0, nf * sizeof(Slot));
  d.s->nslots = slotBase + nf;
  size_t seen = 0;  // distinct fields the input carried

  while (p < end) {
    uint32_t number, wt;
    const uint8_t* tag = p;
    p = ReadTag(d, p, end, type, &number, &wt);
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
    if (!fp) {
      p = SkipUnknown(d, tag, p, end, wt, number, type);
      continue;
    }
    const PbField& f = *fp;
    if (f.wireType != wt && !(f.packable && wt == Bytes)) MismatchError(d, p, wt, f);
    const uint8_t* at = p;  // the value
    size_t slot = slotBase + fi;
    seen += !d.s->slots[slot].stackIdx && !d.s->slots[slot].count;  // every branch below marks it
    if (f.isMap) {
      size_t len;
      if (!(p = ReadLength(p, end, &len))) ValueError(d, at, end, Bytes, type, &f);
      int map = CollectionOf(d, names, fi, f, slot, t, existing, 4);
      DecodeMapEntry(d, type, f, p, p + len, map);
      p += len;
    } else if (f.repeated) {
      bool packed = wt == Bytes && f.packable;
      size_t len = 0;
      if (packed && !(p = ReadLength(p, end, &len))) ValueError(d, at, end, Bytes, type, &f);
      int arr = CollectionOf(d, names, fi, f, slot, t, existing, packed ? PackedCount(f, p, len) : 4);
      if (f.type == PbType_Message) {
        size_t len;
        if (!(p = ReadLength(p, end, &len))) ValueError(d, at, end, Bytes, type, &f);
        const PbType& sub = ResolvedType(L, d.schema, f);
        ++d.depth;
        PushMessage(d, sub, p, len);
        --d.depth;
        lua_rawseti(L, arr, ++d.s->slots[slot].count);
        p += len;
      } else if (packed) {
        const uint8_t* q = p;
        const uint8_t* qend = p + len;
        uint32_t count = d.s->slots[slot].count;
        bool plain = f.type == PbType_Int32 || f.type == PbType_Uint32 ||
                     ((f.type == PbType_Int64 || f.type == PbType_Uint64) && d.opt->int64Mode == Int64_Number);
        if (plain) {  // integers as they are read: no per-value dispatch
          auto run = [&](auto convert) {
            while (q < qend) {
              uint64_t v;
              if (*q < 0x80) {
                v = *q++;
              } else {
                const uint8_t* vat = q;
                if (!(q = ReadVarint(q, qend, &v))) ValueError(d, vat, qend, Varint, type, &f);
              }
              lua_pushinteger(L, convert(v));
              lua_rawseti(L, arr, ++count);
            }
          };
          if (f.type == PbType_Int32) run([](uint64_t v) { return lua_Integer(int32_t(uint32_t(v))); });
          else if (f.type == PbType_Uint32) run([](uint64_t v) { return lua_Integer(uint32_t(v)); });
          else run([](uint64_t v) { return lua_Integer(v); });
        }
        while (q < qend) {
          const uint8_t* vat = q;
          if (!(q = PushScalar(d, f, q, qend))) ValueError(d, vat, qend, f.wireType, type, &f);
          lua_rawseti(L, arr, ++count);
        }
        d.s->slots[slot].count = count;
        p = qend;
      } else {
        if (!(p = PushScalar(d, f, p, end))) ValueError(d, at, end, wt, type, &f);
        lua_rawseti(L, arr, ++d.s->slots[slot].count);
      }
    } else if (f.type == PbType_Message) {
      size_t len;
      if (!(p = ReadLength(p, end, &len))) ValueError(d, at, end, Bytes, type, &f);
      const PbType& sub = ResolvedType(L, d.schema, f);
      if (f.oneofIndex >= 0) SetOneof(d, type, fi, names, t, slotBase);
      bool merge = existing || d.s->slots[slot].count;
      d.s->slots[slot].count = 1;
      ++d.depth;
      DecodeSubMessage(d, names, fi, sub, p, len, t, merge);
      --d.depth;
      p += len;
    } else {
      if (f.oneofIndex >= 0) SetOneof(d, type, fi, names, t, slotBase);
      PushFieldKey(L, names, fi);
      if (!(p = PushScalar(d, f, p, end))) ValueError(d, at, end, wt, type, &f);
      lua_rawset(L, t);
      d.s->slots[slot].count = 1;
    }
  }

  // Fields the input did not carry, unless decoding into a table the caller gave. Scalars take
  // their defaults under use_default_values (proto3 zeros and proto2 explicit defaults) and
  // auto_default_values (proto3 only); lists and maps are empty tables in proto3 messages unless
  // defaults are off, and in every message with decode_default_array; oneof members stay absent.
  const Options& o = *d.opt;
  if (seen < nf && !existing && !(d.unpack && d.depth == 0)) {
    bool scalars = o.defaultMode == Default_Use || (o.defaultMode == Default_Auto && type.proto3);
    bool lists = !d.forDefaults && (o.decodeDefaultArray || (type.proto3 && o.defaultMode != Default_None));
    if (scalars || lists || o.decodeDefaultMessage) {
      for (size_t i = 0; i < nf; ++i) {
        const PbField& f = fields[i];
        const Slot& sl = d.s->slots[slotBase + i];
        if (sl.stackIdx || sl.count || f.oneofIndex >= 0) continue;
        bool isMessage = !f.repeated && f.type == PbType_Message;
        if (f.repeated ? !lists
                       : isMessage ? (!o.decodeDefaultMessage || f.typeIndex < 0 || InChain(d, f.typeIndex) ||
                                      d.chainLen == int(sizeof d.chain / sizeof d.chain[0]))
                                   : !(scalars && (type.proto3 || f.hasDefault)))
          continue;
        PushFieldKey(L, names, i);
        if (f.repeated) {
          NewCollection(d, f.isMap, 0);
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
  }
  lua_settop(L, top);
  d.s->nslots = slotBase;
}

// ---- module functions -------------------------------------------------------------------------

std::mutex g_builtinMutex;
std::shared_ptr<const PbSchema> g_builtin;  // also the schema that "global" machines share
std::atomic<uint64_t> g_builtinVersion{1};

// Pushes the schema's Lua-side data of the running function's machine.
inline int PushDb(lua_State* L) {
  lua_getiuservalue(L, lua_upvalueindex(1), 2);
  return lua_gettop(L);
}

void NewDb(lua_State* L) {
  lua_createtable(L, 3, 2);
  for (int i = Db_Hooks; i <= Db_Defaults; ++i) {
    lua_newtable(L);
    lua_rawseti(L, -2, i);
  }
}

// Rereads what the state keeps about the Lua-side data at the top of the stack.
void ReadDbFlags(lua_State* L, State* st, int db) {
  st->hasMapMeta = lua_getfield(L, db, "*map") != LUA_TNIL;
  st->hasArrMeta = lua_getfield(L, db, "*arr") != LUA_TNIL;
  lua_pop(L, 2);
}

// Pushes a new, empty name cache. It holds its field-name arrays weakly: a collection drops those
// of types the machine no longer decodes, and they are built again when needed.
void NewCache(lua_State* L) {
  lua_newtable(L);
  if (luaL_newmetatable(L, kCacheMeta)) {
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
  }
  lua_setmetatable(L, -2);
}

// Gives the state at `stateIdx` a new, empty name cache. The old table goes with the next
// collection, whatever size it grew to (a table never shrinks by having its entries removed).
void ReplaceCache(lua_State* L, State* st, int stateIdx) {
  stateIdx = lua_absindex(L, stateIdx);
  st->cachedTypes = st->cachedNames = 0;
  NewCache(L);
  lua_setiuservalue(L, stateIdx, 1);
}

// The machine's schema changed, or the cache is full: what it holds no longer applies, or no
// longer fits.
void ClearCache(lua_State* L, State* st, int slot) {
  if (EnumHit* hits = st->enumHits.get()) std::fill(hits, hits + kEnumHits, EnumHit());
  for (int i = 0; i < 2; ++i) {
    st->recentTypeName[i] = nullptr;
    st->recentTypeIndex[i] = -1;
  }
  ReplaceCache(L, st, lua_upvalueindex(1));
  if (slot != 0) {
    lua_getiuservalue(L, lua_upvalueindex(1), 1);
    lua_replace(L, slot);
  }
}

// Default tables are built from one schema; hooks are kept by type index and follow their types
// to the new schema (`remap`, when indices moved).
void SchemaChanged(lua_State* L, State* st, const PbSchema* before, bool remap) {
  ClearCache(L, st);
  int db = PushDb(L);
  lua_newtable(L);
  lua_rawseti(L, db, Db_Defaults);
  if (remap && before) {
    for (int slot : {int(Db_Hooks), int(Db_EncHooks)}) {
      lua_rawgeti(L, db, slot);
      int old = lua_gettop(L);
      lua_newtable(L);
      lua_pushnil(L);
      while (lua_next(L, old)) {
        lua_Integer i = lua_tointeger(L, -2);
        int32_t ni = -1;
        if (i >= 0 && size_t(i) < before->Types().size() && st->schema)
          ni = st->schema->FindIndex(before->TypeAt(int32_t(i)).fullName);
        if (ni >= 0) lua_rawseti(L, old + 1, ni);
        else lua_pop(L, 1);
      }
      lua_rawseti(L, db, slot);
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
}

void CheckNotBusy(lua_State* L, State* st) {
  if (st->Busy()) luaL_error(L, "the schema cannot change while an encode or decode is running");
}

void SyncGlobal(lua_State* L, State* st) {
  if (!st->global || g_builtinVersion.load(std::memory_order_acquire) == st->globalSeen) return;
  if (st->Busy()) return;  // a call in progress keeps the schema it started with
  st->retired = st->schema;
  {
    std::lock_guard<std::mutex> lock(g_builtinMutex);
    st->schema = g_builtin;
    st->globalSeen = g_builtinVersion.load(std::memory_order_relaxed);
  }
  SchemaChanged(L, st, st->retired.get(), true);
  st->retired.reset();
}

void UseGlobal(lua_State* L, State* st, bool global) {
  if (global == st->global) return;
  CheckNotBusy(L, st);
  st->retired = st->schema;
  if (global) {
    st->localSchema = std::move(st->schema);
    std::lock_guard<std::mutex> lock(g_builtinMutex);
    st->schema = g_builtin;
    st->globalSeen = g_builtinVersion.load(std::memory_order_relaxed);
  } else {
    st->schema = std::move(st->localSchema);
  }
  st->global = global;
  SchemaChanged(L, st, st->retired.get(), true);
  st->retired.reset();
}

inline State* Enter(lua_State* L) {
  State* st = GetState(L);
  if (st->global) SyncGlobal(L, st);
  return st;
}

// Buffer given as argument `idx`, or null.
inline Buffer* ToBuffer(lua_State* L, int idx) {
  return static_cast<Buffer*>(luaL_testudata(L, idx, kBufferMeta));
}

int l_encode(lua_State* L) {
  State* st = Enter(L);
  lua_settop(L, 3);
  Buffer* out = lua_isnil(L, 3) ? nullptr : static_cast<Buffer*>(luaL_checkudata(L, 3, kBufferMeta));
  const PbType& type = CheckMessageType(L, st, 1);
  int hooks = 0;
  if (st->opt.encHooks) {
    int db = PushDb(L);
    lua_rawgeti(L, db, Db_EncHooks);
    hooks = lua_gettop(L);
  } else {
    luaL_checktype(L, 2, LUA_TTABLE);
  }
  Scratch* s = AcquireScratch(L, st);
  Enc e{L, st->schema.get(), &st->opt, s, PushCache(L), 0, 2, hooks, st};
  if (hooks && CallHook(L, hooks, IndexOf(e.schema, type), 2, lua_type(L, 2)) != LUA_TTABLE)
    RaiseArg(L, 2, "table expected, got %s", luaL_typename(L, 2));
  EncodeMessage(e, type, 2);
  if (out) BufferAppend(L, out, s->buf, s->size);
  else lua_pushlstring(L, reinterpret_cast<const char*>(s->buf), s->size);
  ReleaseScratch(st, s);
  if (out) lua_pushvalue(L, 3);
  return 1;
}

// pb.pack(type, [buffer,] values...): the values of the message's fields in field-number order.
int l_pack(lua_State* L) {
  State* st = Enter(L);
  const PbType& type = CheckMessageType(L, st, 1);
  Buffer* out = ToBuffer(L, 2);
  int first = out ? 3 : 2;
  int last = lua_gettop(L);
  int hooks = 0;
  if (st->opt.encHooks) {
    int db = PushDb(L);
    lua_rawgeti(L, db, Db_EncHooks);
    hooks = lua_gettop(L);
  }
  Scratch* s = AcquireScratch(L, st);
  Enc e{L, st->schema.get(), &st->opt, s, PushCache(L), 0, first, hooks, st};
  for (size_t i = 0; i < type.fields.size() && first + int(i) <= last; ++i) {
    int idx = first + int(i);
    int vt = lua_type(L, idx);
    if (vt == LUA_TNIL) continue;
    e.arg = idx;
    EncodeField(e, type, type.fields[i], idx, vt);
  }
  if (out) BufferAppend(L, out, s->buf, s->size);
  else lua_pushlstring(L, reinterpret_cast<const char*>(s->buf), s->size);
  ReleaseScratch(st, s);
  if (out) lua_pushvalue(L, 2);
  return 1;
}

void DecodeInto(lua_State* L, State* st, const PbType& type, const char* data, size_t len, int t, bool given,
                bool unpack) {
  int db = PushDb(L);
  int hooks = 0;
  if (st->opt.hooks) {
    lua_rawgeti(L, db, Db_Hooks);
    hooks = lua_gettop(L);
  }
  Scratch* s = AcquireScratch(L, st);
  const auto* p = reinterpret_cast<const uint8_t*>(data);
  Dec d(L, st, &st->opt, s, PushCache(L), p, db);
  d.hooks = hooks;
  d.unpack = unpack;
  DecodeMessage(d, type, p, p + len, t, given);
  if (!unpack) {
    lua_pushvalue(L, t);
    if (given) {
      if (hooks) CallHook(L, hooks, IndexOf(d.schema, type), lua_gettop(L), LUA_TTABLE);
    } else {
      FinishMessage(d, IndexOf(d.schema, type));
    }
    lua_replace(L, t);
  } else {
    // The fields in number order; an absent one is its default when defaults apply (for a field
    // of a message type, the message's defaults).
    const Options& o = st->opt;
    bool defaults = o.defaultMode == Default_Use || (o.defaultMode == Default_Auto && type.proto3);
    CheckStack(L, 6);
    PushFieldNames(L, st, d.cache, d.schema, IndexOf(d.schema, type));
    int names = lua_gettop(L);
    lua_createtable(L, int(type.fields.size()), 0);
    int out = names + 1;
    for (size_t i = 0; i < type.fields.size(); ++i) {
      const PbField& f = type.fields[i];
      PushFieldKey(L, names, i);
      if (lua_rawget(L, t) == LUA_TNIL && defaults) {
        lua_pop(L, 1);
        ++d.depth;
        if (f.type == PbType_Message && f.typeIndex >= 0) PushEmptyMessage(d, f.typeIndex);
        else if (f.repeated) NewCollection(d, false, 0);
        else PushDefault(d, f);
        --d.depth;
      }
      lua_rawseti(L, out, lua_Integer(i) + 1);
    }
    lua_replace(L, t);  // the values in field order take the decoded table's place
  }
  ReleaseScratch(st, s);
}

int l_decode(lua_State* L) {
  State* st = Enter(L);
  size_t len = 0;
  const char* data = lua_isnoneornil(L, 2) ? "" : CheckData(L, 2, &len);
  bool given = !lua_isnoneornil(L, 3);
  if (given) luaL_checktype(L, 3, LUA_TTABLE);
  lua_settop(L, 3);
  const PbType& type = CheckMessageType(L, st, 1);
  if (!given) {
    lua_createtable(L, 0, int(std::min<size_t>(type.fields.size(), 64)));
    lua_replace(L, 3);
  }
  DecodeInto(L, st, type, data, len, 3, given, false);
  lua_settop(L, 3);
  return 1;
}

int l_unpack(lua_State* L) {
  State* st = Enter(L);
  const PbType& type = CheckMessageType(L, st, 1);
  size_t len = 0;
  const char* data = CheckData(L, 2, &len);
  lua_settop(L, 2);
  lua_createtable(L, 0, int(std::min<size_t>(type.fields.size(), 64)));
  int top = lua_gettop(L);
  DecodeInto(L, st, type, data, len, top, false, true);
  int n = int(type.fields.size());
  luaL_checkstack(L, n, "pb.unpack");
  for (int i = 1; i <= n; ++i) lua_rawgeti(L, top, i);
  return n;
}

int DecodeBytes(lua_State* L, int typeArg, const char* data, size_t len) {
  State* st = Enter(L);
  const PbType& type = CheckMessageType(L, st, typeArg);
  lua_createtable(L, 0, int(std::min<size_t>(type.fields.size(), 64)));
  int t = lua_gettop(L);
  DecodeInto(L, st, type, data, len, t, false, false);
  lua_settop(L, t);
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
  State* st = Enter(L);
  lua_settop(L, 1);
  const PbType* t = FindType(L, st, 1);
  return t ? PushTypeInfo(L, *t) : 0;
}

// The type after the one named by the control value (the first with nil), as a generic for
// calls it.
int TypesIter(lua_State* L) {
  State* st = Enter(L);
  if (!st->schema) return 0;
  int32_t i = 0;
  if (!lua_isnoneornil(L, 2)) {
    size_t len;
    const char* name = luaL_checklstring(L, 2, &len);
    i = st->schema->FindIndex(std::string_view(name, len));
    if (i < 0) return 0;
    ++i;
  }
  if (size_t(i) >= st->schema->Types().size()) return 0;
  return PushTypeInfo(L, st->schema->TypeAt(i));
}

int l_types(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushcclosure(L, TypesIter, 1);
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

// For an enumeration: the value's name, number, the enumeration's name, nil, "optional".
int PushMember(lua_State* L, const State* st, const PbType& t, size_t i) {
  if (t.isEnum) {
    const PbEnumValue& v = t.values[i];
    lua_pushlstring(L, v.name.data(), v.name.size());
    lua_pushinteger(L, v.number);
    lua_pushlstring(L, t.fullName.data(), t.fullName.size());
    lua_pushnil(L);
    lua_pushstring(L, "optional");
    return 5;
  }
  const PbField& f = t.fields[i];
  int n = PushFieldInfo(L, st, f);
  if (f.oneofIndex >= 0 && size_t(f.oneofIndex) < t.oneofs.size()) {
    lua_pushstring(L, t.oneofs[size_t(f.oneofIndex)].c_str());
    lua_pushinteger(L, f.oneofIndex);
    n += 2;
  }
  return n;
}

int l_field(lua_State* L) {
  State* st = Enter(L);
  lua_settop(L, 2);
  const PbType* t = FindType(L, st, 1);
  if (!t) return 0;
  if (lua_type(L, 2) == LUA_TNUMBER) {
    int isnum;
    lua_Integer n = lua_tointegerx(L, 2, &isnum);
    if (!isnum || n < INT32_MIN || n > INT32_MAX) return 0;
    if (t->isEnum) {
      const PbEnumValue* v = t->ValueByNumber(int32_t(n));
      return v ? PushMember(L, st, *t, size_t(v - t->values.data())) : 0;
    }
    const PbField* f = n < 0 ? nullptr : t->FieldByNumber(uint32_t(n));
    return f ? PushMember(L, st, *t, size_t(f - t->fields.data())) : 0;
  }
  size_t len;
  const char* name = luaL_checklstring(L, 2, &len);
  std::string_view sv(name, len);
  size_t n = t->isEnum ? t->values.size() : t->fields.size();
  for (size_t i = 0; i < n; ++i)
    if ((t->isEnum ? t->values[i].name : t->fields[i].name) == sv) return PushMember(L, st, *t, i);
  return 0;
}

int FieldsIter(lua_State* L) {
  State* st = Enter(L);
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
  State* st = Enter(L);
  lua_settop(L, 1);
  const PbType* t = FindType(L, st, 1);
  if (!t) luaL_argerror(L, 1, lua_pushfstring(L, "type '%s' does not exists", luaL_checkstring(L, 1)));
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushinteger(L, t - st->schema->Types().data());
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, FieldsIter, 3);
  return 1;
}

int l_enum(lua_State* L) {
  State* st = Enter(L);
  lua_settop(L, 2);
  const PbType* t = FindType(L, st, 1);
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

const PbType& CheckAnyType(lua_State* L, State* st, int arg) {
  const PbType* t = FindType(L, st, arg);
  if (!t) luaL_argerror(L, arg, "type not found");
  return *t;
}

// pb.defaults(type [, table or nil]): the defaults table of the type, or sets it (returning the
// one before). "*map" and "*arr" name the metatables of decoded maps and lists.
int l_defaults(lua_State* L) {
  State* st = Enter(L);
  bool set = lua_gettop(L) >= 2;
  if (set && !lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
  lua_settop(L, 2);
  int db = PushDb(L);
  size_t len;
  const char* name = luaL_checklstring(L, 1, &len);
  std::string_view sv(name, len);
  if (sv == "*map" || sv == "*arr") {
    lua_getfield(L, db, name);
    if (set) {
      lua_pushvalue(L, 2);
      lua_setfield(L, db, name);
    } else if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushvalue(L, -1);
      lua_setfield(L, db, name);
    }
    ReadDbFlags(L, st, db);
    return 1;
  }
  const PbType& type = CheckAnyType(L, st, 1);
  if (type.isEnum) luaL_argerror(L, 1, "type not found");
  int32_t ti = IndexOf(st->schema.get(), type);
  if (set) {
    lua_rawgeti(L, db, Db_Defaults);
    lua_rawgeti(L, -1, ti);
    lua_pushvalue(L, 2);
    lua_rawseti(L, -3, ti);
    return 1;
  }
  Scratch* s = AcquireScratch(L, st);
  Dec d(L, st, &st->opt, s, PushCache(L), nullptr, db);
  PushDefaultsTable(d, ti);
  ReleaseScratch(st, s);
  return 1;
}

int HookAccess(lua_State* L, int slot) {
  State* st = Enter(L);
  bool set = lua_gettop(L) >= 2;
  if (set && !lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_settop(L, 2);
  const PbType& type = CheckAnyType(L, st, 1);
  int32_t ti = IndexOf(st->schema.get(), type);
  int db = PushDb(L);
  lua_rawgeti(L, db, slot);
  lua_rawgeti(L, -1, ti);
  if (set) {
    lua_pushvalue(L, 2);
    lua_rawseti(L, -3, ti);
  }
  return 1;
}

int l_hook(lua_State* L) { return HookAccess(L, Db_Hooks); }
int l_encode_hook(lua_State* L) { return HookAccess(L, Db_EncHooks); }

int l_option(lua_State* L) {
  static const char* const names[] = {"enum_as_name", "enum_as_value", "int64_as_number", "int64_as_string",
                                      "int64_as_hexstring", "auto_default_values", "no_default_values",
                                      "use_default_values", "use_default_metatable", "encode_default_values",
                                      "no_encode_default_values", "decode_default_array",
                                      "no_decode_default_array", "decode_default_message",
                                      "no_decode_default_message", "enable_hooks", "disable_hooks",
                                      "enable_enchooks", "disable_enchooks", "encode_order",
                                      "no_encode_order", nullptr};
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
    case 8: o.defaultMode = Default_Meta; break;
    case 9: o.encodeDefaults = true; break;
    case 10: o.encodeDefaults = false; break;
    case 11: o.decodeDefaultArray = true; break;
    case 12: o.decodeDefaultArray = false; break;
    case 13: o.decodeDefaultMessage = true; break;
    case 14: o.decodeDefaultMessage = false; break;
    case 15: o.hooks = true; break;
    case 16: o.hooks = false; break;
    case 17: o.encHooks = true; break;
    case 18: o.encHooks = false; break;
    default: break;  // fields are always written in field-number order
  }
  return 0;
}

// Schema changes run in plain C++ (no Lua call while a smart pointer is alive besides the state's).
bool LoadSchema(State* st, std::string_view data, size_t* offset) {
  try {
    if (st->global) {
      std::lock_guard<std::mutex> lock(g_builtinMutex);
      std::shared_ptr<const PbSchema> next = PbSchema::Load(g_builtin.get(), data, offset);
      if (!next) return false;
      g_builtin = next;
      st->schema = std::move(next);
      st->globalSeen = g_builtinVersion.fetch_add(1, std::memory_order_acq_rel) + 1;
      return true;
    }
    std::shared_ptr<const PbSchema> next = PbSchema::Load(st->schema.get(), data, offset);
    if (!next) return false;
    st->schema = std::move(next);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool DropType(State* st, std::string_view name, const std::string_view* field) {
  try {
    if (!st->schema || st->schema->FindIndex(name) < 0) return false;
    std::shared_ptr<const PbSchema> next = PbSchema::Without(*st->schema, name, field);
    if (st->global) {
      std::lock_guard<std::mutex> lock(g_builtinMutex);
      g_builtin = next;
      st->globalSeen = g_builtinVersion.fetch_add(1, std::memory_order_acq_rel) + 1;
    }
    st->schema = std::move(next);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int LoadBytes(lua_State* L, const char* data, size_t len) {
  State* st = Enter(L);
  CheckNotBusy(L, st);
  size_t offset = 0;
  st->retired = st->schema;
  bool ok = LoadSchema(st, std::string_view(data, len), &offset);
  if (ok) SchemaChanged(L, st, st->retired.get(), false);
  st->retired.reset();
  lua_pushboolean(L, ok);
  lua_pushinteger(L, lua_Integer(offset));
  return 2;
}

int l_load(lua_State* L) {
  size_t len;
  const char* data = CheckData(L, 1, &len);
  return LoadBytes(L, data, len);
}

int l_loadfile(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  FILE* f = std::fopen(name, "rb");
  if (!f) {
    luaL_pushfail(L);
    lua_pushfstring(L, "%s: %s", name, std::strerror(errno));
    return 2;
  }
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  size_t n;
  do {
    char* p = luaL_prepbuffer(&b);
    n = std::fread(p, 1, LUAL_BUFFERSIZE, f);
    luaL_addsize(&b, n);
  } while (n == LUAL_BUFFERSIZE);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    luaL_pushfail(L);
    lua_pushfstring(L, "%s: read error", name);
    return 2;
  }
  luaL_pushresult(&b);
  size_t len;
  const char* data = lua_tolstring(L, -1, &len);
  return LoadBytes(L, data, len);
}

int l_clear(lua_State* L) {
  State* st = Enter(L);
  CheckNotBusy(L, st);
  st->retired = st->schema;
  if (lua_isnoneornil(L, 1)) {
    if (st->global) {
      std::lock_guard<std::mutex> lock(g_builtinMutex);
      g_builtin.reset();
      st->globalSeen = g_builtinVersion.fetch_add(1, std::memory_order_acq_rel) + 1;
    }
    st->schema.reset();
    SchemaChanged(L, st, nullptr, false);
    st->retired.reset();
    return 0;
  }
  size_t len, flen = 0;
  const char* name = luaL_checklstring(L, 1, &len);
  const char* field = lua_isnoneornil(L, 2) ? nullptr : luaL_checklstring(L, 2, &flen);
  std::string_view fv(field ? field : "", flen);
  if (DropType(st, std::string_view(name, len), field ? &fv : nullptr))
    SchemaChanged(L, st, st->retired.get(), true);
  st->retired.reset();
  return 0;
}

void SubRange(lua_State* L, int arg, size_t len, size_t* from, size_t* to) {
  lua_Integer i = luaL_optinteger(L, arg, 1), j = luaL_optinteger(L, arg + 1, -1);
  lua_Integer n = lua_Integer(len);
  if (i < 0) i = std::max<lua_Integer>(n + i + 1, 1);
  else if (i == 0) i = 1;
  if (i > n + 1) i = n + 1;
  if (j < 0) j = n + j + 1;
  else if (j > n) j = n;
  *from = size_t(i - 1);
  *to = i > j ? *from : size_t(j);
}

int l_tohex(lua_State* L) {
  size_t len, from, to;
  const auto* s = reinterpret_cast<const uint8_t*>(CheckData(L, 1, &len));
  SubRange(L, 2, len, &from, &to);
  static const char digits[] = "0123456789ABCDEF";
  size_t n = to - from;
  luaL_Buffer b;
  char* out = luaL_buffinitsize(L, &b, n ? n * 3 - 1 : 0);
  for (size_t i = from; i < to; ++i) {
    if (i > from) *out++ = ' ';
    *out++ = digits[s[i] >> 4];
    *out++ = digits[s[i] & 15];
  }
  luaL_pushresultsize(&b, n ? n * 3 - 1 : 0);
  return 1;
}

int l_result(lua_State* L) {
  size_t len, from, to;
  const char* s = CheckData(L, 1, &len);
  SubRange(L, 2, len, &from, &to);
  lua_pushlstring(L, s + from, to - from);
  return 1;
}

// Hexadecimal digits to bytes; other characters are skipped and an odd last digit is dropped.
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
    if (dgt < 0) continue;
    if (pending < 0) {
      pending = dgt;
    } else {
      out[n++] = char(pending << 4 | dgt);
      pending = -1;
    }
  }
  luaL_pushresultsize(&b, n);
  return 1;
}

// Field type names and the format letters of pb.buffer and pb.slice, both ways.
int l_typefmt(lua_State* L) {
  static const char* const pairs[][2] = {
      {"F", "double"}, {"f", "float"},   {"I", "int64"},    {"U", "uint64"},   {"i", "int32"},
      {"X", "fixed64"}, {"x", "fixed32"}, {"b", "bool"},    {"t", "string"},   {"g", "group"},
      {"S", "message"}, {"s", "bytes"},  {"u", "uint32"},   {"v", "enum"},     {"y", "sfixed32"},
      {"Y", "sfixed64"}, {"j", "sint32"}, {"J", "sint64"}};
  static const char* const wires[][2] = {{"v", "varint"}, {"q", "64bit"}, {"!", "gstart"},
                                         {"!", "gend"},   {"d", "32bit"}};
  size_t len;
  const char* s = luaL_checklstring(L, 1, &len);
  std::string_view sv(s, len);
  for (auto& p : pairs) {
    if (sv == p[0]) return lua_pushstring(L, p[1]), 1;
    if (sv == p[1]) return lua_pushstring(L, p[0]), 1;
  }
  for (auto& w : wires)
    if (sv == w[1]) return lua_pushstring(L, w[0]), 1;
  // A message or enumeration type name, as pb.field gives it.
  State* st = Enter(L);
  const PbType* t = FindType(L, st, 1);
  if (t) return lua_pushstring(L, t->isEnum ? "v" : "message"), 1;
  lua_pushstring(L, "!");
  return 1;
}

// ---- pb.state -----------------------------------------------------------------------------------

// A schema and its Lua-side data, as pb.state hands them out (user value 1: the data).
struct DbHandle {
  std::shared_ptr<const PbSchema> schema;
};

int DbHandleGc(lua_State* L) {
  static_cast<DbHandle*>(lua_touserdata(L, 1))->~DbHandle();
  return 0;
}

int l_state(lua_State* L);

void PushHandle(lua_State* L, State* st) {
  auto* h = static_cast<DbHandle*>(lua_newuserdatauv(L, sizeof(DbHandle), 1));
  new (h) DbHandle();
  h->schema = st->schema;
  if (luaL_newmetatable(L, kDbMeta)) {
    lua_pushcfunction(L, DbHandleGc);
    lua_setfield(L, -2, "__gc");
    lua_newtable(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushcclosure(L, l_state, 1);
    lua_setfield(L, -2, "setdefault");
    lua_setfield(L, -2, "__index");
  }
  lua_setmetatable(L, -2);
  PushDb(L);
  lua_setiuservalue(L, -2, 1);
}

// pb.state() gives the machine's schema and its hooks and default tables; pb.state(s) puts s in
// their place and pb.state(nil) empty ones, each giving back what was there.
int l_state(lua_State* L) {
  State* st = Enter(L);
  if (lua_gettop(L) == 0) {
    PushHandle(L, st);
    return 1;
  }
  CheckNotBusy(L, st);
  DbHandle* h = lua_isnil(L, 1) ? nullptr : static_cast<DbHandle*>(luaL_checkudata(L, 1, kDbMeta));
  lua_settop(L, 1);
  PushHandle(L, st);
  if (st->global) {
    st->global = false;
    st->localSchema.reset();
  }
  st->schema = h ? h->schema : nullptr;
  if (h) lua_getiuservalue(L, 1, 1);
  else NewDb(L);
  int db = lua_gettop(L);
  ReadDbFlags(L, st, db);
  lua_setiuservalue(L, lua_upvalueindex(1), 2);
  ClearCache(L, st);
  return 1;
}

const luaL_Reg kFunctions[] = {
    {"encode", l_encode},   {"decode", l_decode},     {"pack", l_pack},         {"unpack", l_unpack},
    {"enum", l_enum},       {"type", l_type},         {"types", l_types},       {"field", l_field},
    {"fields", l_fields},   {"defaults", l_defaults}, {"hook", l_hook},         {"encode_hook", l_encode_hook},
    {"option", l_option},   {"load", l_load},         {"loadfile", l_loadfile}, {"clear", l_clear},
    {"tohex", l_tohex},     {"fromhex", l_fromhex},   {"result", l_result},     {"typefmt", l_typefmt},
    {"state", l_state},     {nullptr, nullptr}};

int StateGc(lua_State* L) {
  static_cast<State*>(lua_touserdata(L, 1))->~State();
  return 0;
}

// Creates the machine's state (with its name cache and an empty Lua-side data table) and records
// it in the registry; leaves the state on the stack.
void NewState(lua_State* L, std::shared_ptr<const PbSchema> schema) {
  luaL_checkstack(L, 6, "pb");
  auto* st = static_cast<State*>(lua_newuserdatauv(L, sizeof(State), 4));
  new (st) State();
  st->schema = std::move(schema);
  if (luaL_newmetatable(L, kStateMeta)) {
    lua_pushcfunction(L, StateGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  NewCache(L);
  lua_setiuservalue(L, -2, 1);
  NewDb(L);
  lua_setiuservalue(L, -2, 2);
  lua_pushvalue(L, -1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &g_stateKey);
}

void PushState(lua_State* L) {
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &g_stateKey) != LUA_TUSERDATA) {
    lua_pop(L, 1);
    lua_getglobal(L, "require");
    lua_pushstring(L, "pb");
    lua_call(L, 1, 0);
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &g_stateKey) != LUA_TUSERDATA)
      luaL_error(L, "the \"pb\" module is not available");
  }
}

void SetFuncs(lua_State* L, const luaL_Reg* fns) {
  PushState(L);
  luaL_setfuncs(L, fns, 1);
}

}  // namespace pbimpl

using namespace pbimpl;

const std::vector<PbModule::Submodule>& PbModule::Submodules() {
  static const std::vector<Submodule> list = {{"pb.io", OpenIo},         {"pb.conv", OpenConv},
                                              {"pb.buffer", OpenBuffer}, {"pb.slice", OpenSlice},
                                              {"pb.unsafe", OpenUnsafe}};
  return list;
}

void PbModule::Push(lua_State* L, std::shared_ptr<const PbSchema> schema) {
  luaL_checkstack(L, 8, "pb");
  lua_createtable(L, 0, int(sizeof kFunctions / sizeof kFunctions[0]) - 1);
  NewState(L, std::move(schema));
  luaL_setfuncs(L, kFunctions, 1);
  // The submodules, for require from the host's machines as from pb.so.
  luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
  for (const Submodule& m : Submodules()) {
    if (lua_getfield(L, -1, m.name) == LUA_TNIL) {
      lua_pushcfunction(L, m.open);
      lua_setfield(L, -3, m.name);
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

void PbModule::TrimCache(lua_State* L) {
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &g_stateKey) == LUA_TUSERDATA) {
    // A call under way (this may run from a hook) keeps the table it holds.
    ReplaceCache(L, static_cast<State*>(lua_touserdata(L, -1)), -1);
  }
  lua_pop(L, 1);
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
  g_builtinVersion.fetch_add(1, std::memory_order_acq_rel);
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
