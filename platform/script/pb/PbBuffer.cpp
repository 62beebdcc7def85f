// The submodules of "pb": pb.buffer and pb.slice (writing and reading wire-format values by format
// letters), pb.conv (the integer and float conversions of the wire format), pb.io (whole files and
// the standard streams as bytes) and pb.unsafe (raw memory, and the choice between the machine's
// own schema and the process-wide one).
#include <lua.hpp>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/script/pb/PbInternal.h"
#include "platform/script/pb/PbWire.h"

namespace script::pbimpl {

// Defined with the module functions.
int l_tohex(lua_State* L);
int l_result(lua_State* L);

namespace {

using namespace pbwire;

constexpr const char* kDataExpected = "string/buffer/slice expected, got %s";

// ---- values to integers -----------------------------------------------------------------------

// A number with an integer value, or a text in the module's integer syntax. `type` names the
// field type in the errors of the typed formats (int32, sint64, ...); null for pb.conv and the
// untyped formats.
uint64_t CheckInteger(lua_State* L, int idx, const char* type = nullptr) {
  int isnum;
  lua_Integer v = lua_tointegerx(L, idx, &isnum);
  if (isnum) return uint64_t(v);
  uint64_t u;
  size_t len;
  if (lua_type(L, idx) == LUA_TSTRING) {
    const char* s = lua_tolstring(L, idx, &len);
    if (ParseIntegerText(s, len, &u)) return u;
    if (!type) luaL_error(L, "integer format error: '%s'", s);
  }
  if (type) luaL_error(L, "number/'#number' expected for type '%s', got %s", type, luaL_typename(L, idx));
  if (lua_type(L, idx) == LUA_TNUMBER) luaL_error(L, "integer format error: '%s'", luaL_tolstring(L, idx, &len));
  luaL_error(L, "number/string expected, got %s", luaL_typename(L, idx));
  return 0;
}

uint8_t Int64Mode(lua_State* L) { return GetState(L)->opt.int64Mode; }

}  // namespace

// ---- shared with the module -------------------------------------------------------------------

char* BufferReserve(lua_State* L, Buffer* b, size_t extra) {
  if (b->cap - b->size < extra) {
    size_t n = b->cap ? b->cap : 64;
    while (n - b->size < extra) {
      if (n > (SIZE_MAX >> 2)) luaL_error(L, "pb.Buffer: out of memory");
      n *= 2;
    }
    void* p = std::realloc(b->data, n);
    if (!p) luaL_error(L, "pb.Buffer: out of memory");
    b->data = static_cast<char*>(p);
    b->cap = n;
  }
  return b->data + b->size;
}

void BufferAppend(lua_State* L, Buffer* b, const void* p, size_t n) {
  if (!n) return;
  std::memcpy(BufferReserve(L, b, n), p, n);
  b->size += n;
}

const char* ToData(lua_State* L, int idx, size_t* len) {
  if (lua_type(L, idx) == LUA_TSTRING) return lua_tolstring(L, idx, len);
  if (auto* b = static_cast<Buffer*>(luaL_testudata(L, idx, kBufferMeta))) {
    *len = b->size;
    return b->data ? b->data : "";
  }
  if (auto* s = static_cast<Slice*>(luaL_testudata(L, idx, kSliceMeta))) {
    const SliceLevel& v = s->levels[s->level];
    *len = v.end - v.pos;
    return s->data ? s->data + v.pos : "";
  }
  return nullptr;
}

const char* CheckData(lua_State* L, int idx, size_t* len) {
  const char* p = ToData(L, idx, len);
  if (!p) luaL_argerror(L, idx, lua_pushfstring(L, kDataExpected, luaL_typename(L, idx)));
  return p;
}

namespace {

// ---- pb.buffer --------------------------------------------------------------------------------

int BufferGc(lua_State* L) {
  auto* b = static_cast<Buffer*>(luaL_checkudata(L, 1, kBufferMeta));
  std::free(b->data);
  b->data = nullptr;
  b->size = b->cap = 0;
  return 0;
}

// Appends the concatenation of the arguments from `first` on.
void BufferFill(lua_State* L, Buffer* b, int first) {
  for (int i = first, top = lua_gettop(L); i <= top; ++i) {
    size_t len;
    const char* p = CheckData(L, i, &len);
    BufferAppend(L, b, p, len);
  }
}

Buffer* PushBuffer(lua_State* L) {
  auto* b = static_cast<Buffer*>(lua_newuserdatauv(L, sizeof(Buffer), 0));
  new (b) Buffer();
  luaL_setmetatable(L, kBufferMeta);
  return b;
}

int BufferNew(lua_State* L) {
  int first = lua_type(L, 1) == LUA_TTABLE ? 2 : 1;  // buffer(...) passes the module table first
  int top = lua_gettop(L);
  Buffer* b = PushBuffer(L);
  lua_insert(L, first);
  lua_settop(L, top + 1);
  BufferFill(L, b, first + 1);
  lua_settop(L, first);
  return 1;
}

int BufferReset(lua_State* L) {
  auto* b = static_cast<Buffer*>(luaL_checkudata(L, 1, kBufferMeta));
  b->size = 0;
  BufferFill(L, b, 2);
  lua_settop(L, 1);
  return 1;
}

int BufferDelete(lua_State* L) {
  BufferGc(L);
  lua_settop(L, 1);
  return 1;
}

int BufferLen(lua_State* L) {
  lua_pushinteger(L, lua_Integer(static_cast<Buffer*>(luaL_checkudata(L, 1, kBufferMeta))->size));
  return 1;
}

int BufferToString(lua_State* L) {
  lua_pushfstring(L, "pb.Buffer: %p", luaL_checkudata(L, 1, kBufferMeta));
  return 1;
}

void PutVarint(lua_State* L, Buffer* b, uint64_t v) {
  char* w = BufferReserve(L, b, 10);
  b->size += size_t(WriteVarint(reinterpret_cast<uint8_t*>(w), v) - reinterpret_cast<uint8_t*>(w));
}

template <class T>
void PutFixed(lua_State* L, Buffer* b, T v) {
  BufferAppend(L, b, &v, sizeof v);  // little-endian host
}

// Puts a length prefix in front of the bytes from `at` to the end.
void InsertLength(lua_State* L, Buffer* b, size_t at) {
  size_t len = b->size - at;
  uint8_t tmp[10];
  int k = int(WriteVarint(tmp, len) - tmp);
  BufferReserve(L, b, size_t(k));
  std::memmove(b->data + at + k, b->data + at, len);
  std::memcpy(b->data + at, tmp, size_t(k));
  b->size += size_t(k);
}

// Packs the arguments from `arg` on by the format; raises on a bad format or value.
void Pack(lua_State* L, Buffer* b, const char* fmt, int arg) {
  size_t opens[32];
  int nopen = 0;
  for (const char* f = fmt; *f; ++f) {
    char c = *f;
    if (c == '(') {
      if (nopen == int(sizeof opens / sizeof opens[0])) luaL_error(L, "format nested too deep");
      opens[nopen++] = b->size;
      continue;
    }
    if (c == ')') {
      if (!nopen) luaL_error(L, "unexpected ')' in format");
      InsertLength(L, b, opens[--nopen]);
      continue;
    }
    int i = arg++;
    switch (c) {
      case 'v': PutVarint(L, b, CheckInteger(L, i)); break;
      case 'd': PutFixed(L, b, uint32_t(CheckInteger(L, i))); break;
      case 'q': PutFixed(L, b, CheckInteger(L, i)); break;
      case 's': case 't': {
        size_t len;
        const char* p = CheckData(L, i, &len);
        PutVarint(L, b, len);
        BufferAppend(L, b, p, len);
        break;
      }
      case 'c': {
        size_t len;
        const char* p = CheckData(L, i, &len);
        BufferAppend(L, b, p, len);
        break;
      }
      case 'b': PutVarint(L, b, lua_toboolean(L, i) ? 1 : 0); break;
      case 'f': PutFixed(L, b, float(luaL_checknumber(L, i))); break;
      case 'F': PutFixed(L, b, double(luaL_checknumber(L, i))); break;
      case 'i': PutVarint(L, b, uint64_t(int64_t(int32_t(CheckInteger(L, i, "int32"))))); break;
      case 'j': PutVarint(L, b, ZigZag32(int32_t(CheckInteger(L, i, "sint32")))); break;
      case 'u': PutVarint(L, b, uint32_t(CheckInteger(L, i, "uint32"))); break;
      case 'x': PutFixed(L, b, uint32_t(CheckInteger(L, i, "fixed32"))); break;
      case 'y': PutFixed(L, b, uint32_t(CheckInteger(L, i, "sfixed32"))); break;
      case 'I': PutVarint(L, b, CheckInteger(L, i, "int64")); break;
      case 'J': PutVarint(L, b, ZigZag64(int64_t(CheckInteger(L, i, "sint64")))); break;
      case 'U': PutVarint(L, b, CheckInteger(L, i, "uint64")); break;
      case 'X': PutFixed(L, b, CheckInteger(L, i, "fixed64")); break;
      case 'Y': PutFixed(L, b, CheckInteger(L, i, "sfixed64")); break;
      case '#': {
        lua_Integer at = luaL_checkinteger(L, i);
        if (at < 0 || size_t(at) > b->size) luaL_error(L, "encode bytes failed");
        InsertLength(L, b, size_t(at));
        break;
      }
      default: luaL_error(L, "invalid formater: '%c'", c);
    }
  }
  if (nopen) luaL_error(L, "unmatch '(' in format");
}

// b:pack(fmt, ...) gives b; buffer.pack(fmt, ...) gives the bytes.
int BufferPack(lua_State* L) {
  if (auto* b = static_cast<Buffer*>(luaL_testudata(L, 1, kBufferMeta))) {
    Pack(L, b, luaL_checkstring(L, 2), 3);
    lua_settop(L, 1);
    return 1;
  }
  const char* fmt = luaL_checkstring(L, 1);
  Buffer* b = PushBuffer(L);
  lua_insert(L, 2);  // the values follow at 3...
  Pack(L, b, fmt, 3);
  lua_pushlstring(L, b->data ? b->data : "", b->size);
  return 1;
}

// ---- pb.slice ---------------------------------------------------------------------------------

Slice* CheckSlice(lua_State* L, int idx) { return static_cast<Slice*>(luaL_checkudata(L, idx, kSliceMeta)); }

// The range [i, j] (arguments `arg`, `arg` + 1) of `len` bytes starting at `base`.
void Range(lua_State* L, int arg, size_t base, size_t len, size_t* from, size_t* to) {
  SubRange(L, arg, len, from, to);
  *from += base;
  *to += base;
}

// Points the slice at the data argument `arg` (with its range at arg + 1, arg + 2), owned by a
// string kept as the slice's user value.
void SliceSet(lua_State* L, int self, Slice* s, int arg) {
  size_t len = 0;
  const char* p = "";
  if (!lua_isnoneornil(L, arg)) {
    if (lua_type(L, arg) == LUA_TSTRING) {
      p = lua_tolstring(L, arg, &len);
      lua_pushvalue(L, arg);
    } else {
      p = CheckData(L, arg, &len);
      lua_pushlstring(L, p, len);
      p = lua_tostring(L, -1);
    }
  } else {
    lua_pushliteral(L, "");
  }
  lua_setiuservalue(L, self, 1);
  size_t from, to;
  Range(L, arg + 1, 0, len, &from, &to);
  s->data = p;
  s->size = len;
  s->level = 0;
  s->levels[0] = {from, from, to};
}

int SliceNew(lua_State* L) {
  int first = lua_type(L, 1) == LUA_TTABLE ? 2 : 1;  // slice(...) passes the module table first
  lua_settop(L, first + 2);
  auto* s = static_cast<Slice*>(lua_newuserdatauv(L, sizeof(Slice), 1));
  new (s) Slice();
  luaL_setmetatable(L, kSliceMeta);
  int self = lua_gettop(L);
  SliceSet(L, self, s, first);
  lua_settop(L, self);
  return 1;
}

int SliceReset(lua_State* L) {
  Slice* s = CheckSlice(L, 1);
  lua_settop(L, 4);
  SliceSet(L, 1, s, 2);
  lua_settop(L, 1);
  return 1;
}

int SliceDelete(lua_State* L) {
  Slice* s = CheckSlice(L, 1);
  lua_pushliteral(L, "");
  lua_setiuservalue(L, 1, 1);
  *s = Slice();
  lua_settop(L, 1);
  return 1;
}

int SliceLen(lua_State* L) {
  Slice* s = CheckSlice(L, 1);
  const SliceLevel& v = s->levels[s->level];
  lua_pushinteger(L, lua_Integer(v.end - v.pos));
  return 1;
}

int SliceToString(lua_State* L) {
  lua_pushfstring(L, "pb.Slice: %p", luaL_checkudata(L, 1, kSliceMeta));
  return 1;
}

// s:level() is the number of levels; s:level(n) gives the read position, start and end of level
// n (1-based positions; a negative n counts from the current level).
int SliceLevelInfo(lua_State* L) {
  Slice* s = CheckSlice(L, 1);
  if (lua_isnoneornil(L, 2)) {
    lua_pushinteger(L, s->level + 1);
    return 1;
  }
  lua_Integer n = luaL_checkinteger(L, 2);
  if (n < 0) n += s->level + 2;
  if (n < 1 || n > s->level + 1) return 0;
  const SliceLevel& v = s->levels[n - 1];
  lua_pushinteger(L, lua_Integer(v.pos) + 1);
  lua_pushinteger(L, lua_Integer(v.start) + 1);
  lua_pushinteger(L, lua_Integer(v.end));
  return 3;
}

// s:enter() reads a length-delimited value and makes it the view; s:enter(i, j) views bytes i..j
// of the current view.
int SliceEnter(lua_State* L) {
  Slice* s = CheckSlice(L, 1);
  if (s->level + 1 >= kSliceLevels) luaL_error(L, "level overflow: at most %d levels", kSliceLevels);
  SliceLevel& cur = s->levels[s->level];
  SliceLevel next;
  if (lua_isnoneornil(L, 2)) {
    const auto* base = reinterpret_cast<const uint8_t*>(s->data);
    size_t len = 0;
    const uint8_t* p = s->data ? ReadLength(base + cur.pos, base + cur.end, &len) : nullptr;
    if (!p) luaL_error(L, "bytes wireformat expected at offset %d", int(cur.pos) + 1);
    size_t start = size_t(p - base);
    next = {start, start, start + len};
    cur.pos = start + len;
  } else {
    size_t from, to;
    Range(L, 2, cur.start, cur.end - cur.start, &from, &to);
    next = {from, from, to};
  }
  s->levels[++s->level] = next;
  lua_settop(L, 1);
  return 1;
}

int SliceLeave(lua_State* L) {
  Slice* s = CheckSlice(L, 1);
  lua_Integer n = luaL_optinteger(L, 2, 1);
  if (n > s->level + 1) luaL_error(L, "level (%d) exceed max level %d", int(n), s->level + 1);
  s->level = int(std::max<lua_Integer>(s->level - std::max<lua_Integer>(n, 0), 0));
  lua_settop(L, 1);
  lua_pushinteger(L, s->level + 1);
  return 2;
}

// Reads values from `v` (positions into `data`) by the format; extra arguments from `arg` on.
// Returns the number of values pushed.
int Unpack(lua_State* L, const char* data, SliceLevel& v, const char* fmt, int arg) {
  const auto* base = reinterpret_cast<const uint8_t*>(data ? data : "");
  int pushed = 0;
  uint8_t mode = Int64Mode(L);
  for (const char* f = fmt; *f; ++f) {
    luaL_checkstack(L, 2, "pb.slice: too many values");
    char c = *f;
    const uint8_t* p = base + v.pos;
    const uint8_t* end = base + v.end;
    if (c == '@') {
      lua_pushinteger(L, lua_Integer(v.pos - v.start) + 1);
      ++pushed;
      continue;
    }
    if (c == '*' || c == '+') {
      lua_Integer n = luaL_checkinteger(L, arg++);
      lua_Integer to = c == '*' ? lua_Integer(v.start) + n - 1 : lua_Integer(v.pos) + n;
      v.pos = size_t(std::clamp<lua_Integer>(to, lua_Integer(v.start), lua_Integer(v.end)));
      continue;
    }
    if (!std::strchr("vdqstcbfFijuxyIJUXY", c)) luaL_error(L, "invalid formater: '%c'", c);
    if (c == 'c') {
      lua_Integer n = luaL_checkinteger(L, arg++);
      if (n < 0 || n > end - p) luaL_error(L, "invalid sub string at offset %d", int(v.pos) + 1);
      lua_pushlstring(L, reinterpret_cast<const char*>(p), size_t(n));
      v.pos += size_t(n);
      ++pushed;
      continue;
    }
    if (p == end) {  // nothing left: nil
      lua_pushnil(L);
      ++pushed;
      continue;
    }
    uint64_t u = 0;
    const uint8_t* q;
    switch (c) {
      case 'd': case 'x': case 'y': case 'f': {
        uint32_t u32 = 0;
        if (!(q = ReadFixed32(p, end, &u32))) luaL_error(L, "invalid fixed32 value at offset %d", int(v.pos) + 1);
        u = u32;
        break;
      }
      case 'q': case 'X': case 'Y': case 'F':
        if (!(q = ReadFixed64(p, end, &u))) luaL_error(L, "invalid fixed64 value at offset %d", int(v.pos) + 1);
        break;
      case 's': case 't': {
        size_t len = 0;
        if (!(q = ReadLength(p, end, &len))) luaL_error(L, "invalid bytes value at offset %d", int(v.pos) + 1);
        lua_pushlstring(L, reinterpret_cast<const char*>(q), len);
        q += len;
        break;
      }
      default:
        if (!(q = ReadVarint(p, end, &u))) luaL_error(L, "invalid varint value at offset %d", int(v.pos) + 1);
        break;
    }
    v.pos = size_t(q - base);
    switch (c) {
      case 's': case 't': break;
      case 'v': case 'q': case 'U': case 'X': PushInt64(L, u, true, mode); break;
      case 'I': case 'Y': PushInt64(L, u, false, mode); break;
      case 'J': PushInt64(L, uint64_t(UnZigZag64(u)), false, mode); break;
      case 'd': case 'x': case 'u': lua_pushinteger(L, lua_Integer(uint32_t(u))); break;
      case 'y': case 'i': lua_pushinteger(L, int32_t(uint32_t(u))); break;
      case 'j': lua_pushinteger(L, UnZigZag32(uint32_t(u))); break;
      case 'b': lua_pushboolean(L, u != 0); break;
      case 'f': {
        uint32_t bits = uint32_t(u);
        float fl;
        std::memcpy(&fl, &bits, 4);
        lua_pushnumber(L, fl);
        break;
      }
      case 'F': {
        double d;
        std::memcpy(&d, &u, 8);
        lua_pushnumber(L, d);
        break;
      }
    }
    ++pushed;
  }
  return pushed;
}

// s:unpack(fmt, ...) reads from the slice; slice.unpack(data, fmt, ...) from any data.
int SliceUnpack(lua_State* L) {
  if (auto* s = static_cast<Slice*>(luaL_testudata(L, 1, kSliceMeta))) {
    return Unpack(L, s->data, s->levels[s->level], luaL_checkstring(L, 2), 3);
  }
  size_t len;
  const char* data = CheckData(L, 1, &len);
  const char* fmt = luaL_checkstring(L, 2);
  SliceLevel v{0, 0, len};
  return Unpack(L, data, v, fmt, 3);
}

}  // namespace

Slice* PushSlice(lua_State* L, const char* data, size_t len, int owner) {
  if (owner) owner = lua_absindex(L, owner);
  if (luaL_getmetatable(L, kSliceMeta) == LUA_TNIL) {  // pb.slice not opened yet
    OpenSlice(L);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  auto* s = static_cast<Slice*>(lua_newuserdatauv(L, sizeof(Slice), 1));
  new (s) Slice();
  luaL_setmetatable(L, kSliceMeta);
  if (owner) {
    lua_pushvalue(L, owner);
    lua_setiuservalue(L, -2, 1);
  }
  s->data = data;
  s->size = len;
  s->levels[0] = {0, 0, len};
  return s;
}

namespace {

void NewClass(lua_State* L, const char* meta, const luaL_Reg* methods, lua_CFunction len, lua_CFunction str,
              lua_CFunction gc) {
  if (luaL_newmetatable(L, meta)) {
    lua_newtable(L);
    SetFuncs(L, methods);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, len);
    lua_setfield(L, -2, "__len");
    lua_pushcfunction(L, str);
    lua_setfield(L, -2, "__tostring");
    lua_pushstring(L, meta);
    lua_setfield(L, -2, "__name");
    if (gc) {
      lua_pushcfunction(L, gc);
      lua_setfield(L, -2, "__gc");
    }
  }
  lua_pop(L, 1);
}

// The module table, callable as its `new`.
void PushClassModule(lua_State* L, const luaL_Reg* fns, lua_CFunction ctor) {
  lua_newtable(L);
  SetFuncs(L, fns);
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, ctor);
  lua_setfield(L, -2, "__call");
  lua_setmetatable(L, -2);
}

// ---- pb.conv ----------------------------------------------------------------------------------

int ConvEncodeInt32(lua_State* L) {
  PushInt64(L, uint64_t(int64_t(int32_t(CheckInteger(L, 1)))), true, Int64Mode(L));
  return 1;
}
int ConvDecodeInt32(lua_State* L) {
  lua_pushinteger(L, int32_t(uint32_t(CheckInteger(L, 1))));
  return 1;
}
int ConvUint32(lua_State* L) {
  lua_pushinteger(L, lua_Integer(uint32_t(CheckInteger(L, 1))));
  return 1;
}
int ConvEncodeSint32(lua_State* L) {
  lua_pushinteger(L, lua_Integer(ZigZag32(int32_t(CheckInteger(L, 1)))));
  return 1;
}
int ConvDecodeSint32(lua_State* L) {
  lua_pushinteger(L, UnZigZag32(uint32_t(CheckInteger(L, 1))));
  return 1;
}
int ConvEncodeSint64(lua_State* L) {
  PushInt64(L, ZigZag64(int64_t(CheckInteger(L, 1))), true, Int64Mode(L));
  return 1;
}
int ConvDecodeSint64(lua_State* L) {
  PushInt64(L, uint64_t(UnZigZag64(CheckInteger(L, 1))), false, Int64Mode(L));
  return 1;
}
int ConvEncodeFloat(lua_State* L) {
  float f = float(luaL_checknumber(L, 1));
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  lua_pushinteger(L, lua_Integer(bits));
  return 1;
}
int ConvDecodeFloat(lua_State* L) {
  uint32_t bits = uint32_t(CheckInteger(L, 1));
  float f;
  std::memcpy(&f, &bits, 4);
  lua_pushnumber(L, f);
  return 1;
}
int ConvEncodeDouble(lua_State* L) {
  double d = luaL_checknumber(L, 1);
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  PushInt64(L, bits, true, Int64Mode(L));
  return 1;
}
int ConvDecodeDouble(lua_State* L) {
  uint64_t bits = CheckInteger(L, 1);
  double d;
  std::memcpy(&d, &bits, 8);
  lua_pushnumber(L, d);
  return 1;
}

// ---- pb.io ------------------------------------------------------------------------------------

int IoFail(lua_State* L, const char* name) {
  luaL_pushfail(L);
  lua_pushfstring(L, "%s: %s", name, std::strerror(errno));
  return 2;
}

// io.read([name]): the whole file, or the whole standard input, as bytes.
int IoRead(lua_State* L) {
  const char* name = luaL_optstring(L, 1, nullptr);
  FILE* f = name ? std::fopen(name, "rb") : stdin;
  if (!f) return IoFail(L, name);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  size_t n;
  do {
    n = std::fread(luaL_prepbuffer(&b), 1, LUAL_BUFFERSIZE, f);
    luaL_addsize(&b, n);
  } while (n == LUAL_BUFFERSIZE);
  bool failed = std::ferror(f) != 0;
  if (name) std::fclose(f);
  if (failed) return IoFail(L, name ? name : "stdin");
  luaL_pushresult(&b);
  return 1;
}

int WriteAll(lua_State* L, FILE* f, int first, const char* name) {
  for (int i = first, top = lua_gettop(L); i <= top; ++i) {
    size_t len;
    const char* p = CheckData(L, i, &len);
    if (std::fwrite(p, 1, len, f) != len) return IoFail(L, name);
  }
  lua_pushboolean(L, 1);
  return 1;
}

int IoWrite(lua_State* L) {
  int n = WriteAll(L, stdout, 1, "stdout");
  std::fflush(stdout);
  return n;
}

// io.dump(name, ...): writes the data to the file, replacing it.
int IoDump(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  FILE* f = std::fopen(name, "wb");
  if (!f) return IoFail(L, name);
  int n = WriteAll(L, f, 2, name);
  if (std::fclose(f) != 0 && n == 1) return IoFail(L, name);
  return n;
}

// ---- pb.unsafe --------------------------------------------------------------------------------

// A raw pointer argument: a light userdata that is not null.
const char* CheckPointer(lua_State* L, int idx) {
  const void* p = lua_type(L, idx) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, idx) : nullptr;
  if (!p) luaL_argerror(L, idx, lua_pushfstring(L, "userdata expected, got %s", luaL_typename(L, idx)));
  return static_cast<const char*>(p);
}

size_t CheckSize(lua_State* L, int idx) {
  lua_Integer n = luaL_checkinteger(L, idx);
  luaL_argcheck(L, n >= 0, idx, "size must not be negative");
  return size_t(n);
}

// unsafe.touserdata(data): the address of the data's bytes and their count; a null pointer for
// anything that is not data.
int UnsafeToUserdata(lua_State* L) {
  size_t len = 0;
  const char* p = ToData(L, 1, &len);
  lua_pushlightuserdata(L, const_cast<char*>(p));
  lua_pushinteger(L, lua_Integer(p ? len : 0));
  return 2;
}

int UnsafeLoad(lua_State* L) {
  const char* p = CheckPointer(L, 1);
  return LoadBytes(L, p, CheckSize(L, 2));
}

int UnsafeDecode(lua_State* L) {
  const char* p = CheckPointer(L, 2);
  size_t n = CheckSize(L, 3);
  lua_settop(L, 1);
  return DecodeBytes(L, 1, p, n);
}

int UnsafeSlice(lua_State* L) {
  const char* p = CheckPointer(L, 1);
  PushSlice(L, p, CheckSize(L, 2), 0);
  return 1;
}

// unsafe.use("global"): the machine uses the process-wide schema, which pb.load and pb.clear
// then change for every machine that uses it; unsafe.use("local") returns to its own.
int UnsafeUse(lua_State* L) {
  static const char* const modes[] = {"local", "global", nullptr};
  int mode = luaL_checkoption(L, 1, nullptr, modes);
  UseGlobal(L, GetState(L), mode == 1);
  lua_pushboolean(L, 1);
  return 1;
}

}  // namespace

int OpenBuffer(lua_State* L) {
  static const luaL_Reg methods[] = {{"pack", BufferPack},   {"reset", BufferReset}, {"delete", BufferDelete},
                                     {"result", l_result},   {"tohex", l_tohex},     {nullptr, nullptr}};
  static const luaL_Reg fns[] = {{"new", BufferNew},     {"pack", BufferPack}, {"reset", BufferReset},
                                 {"delete", BufferDelete}, {"result", l_result}, {"tohex", l_tohex},
                                 {nullptr, nullptr}};
  NewClass(L, kBufferMeta, methods, BufferLen, BufferToString, BufferGc);
  PushClassModule(L, fns, BufferNew);
  return 1;
}

int OpenSlice(lua_State* L) {
  static const luaL_Reg methods[] = {{"unpack", SliceUnpack}, {"reset", SliceReset}, {"delete", SliceDelete},
                                     {"level", SliceLevelInfo}, {"enter", SliceEnter}, {"leave", SliceLeave},
                                     {"result", l_result},      {"tohex", l_tohex},    {nullptr, nullptr}};
  static const luaL_Reg fns[] = {{"new", SliceNew},         {"unpack", SliceUnpack}, {"reset", SliceReset},
                                 {"delete", SliceDelete},   {"level", SliceLevelInfo}, {"enter", SliceEnter},
                                 {"leave", SliceLeave},     {"result", l_result},    {"tohex", l_tohex},
                                 {nullptr, nullptr}};
  NewClass(L, kSliceMeta, methods, SliceLen, SliceToString, nullptr);
  PushClassModule(L, fns, SliceNew);
  return 1;
}

int OpenConv(lua_State* L) {
  static const luaL_Reg fns[] = {
      {"encode_int32", ConvEncodeInt32},   {"decode_int32", ConvDecodeInt32},   {"encode_uint32", ConvUint32},
      {"decode_uint32", ConvUint32},       {"encode_sint32", ConvEncodeSint32}, {"decode_sint32", ConvDecodeSint32},
      {"encode_sint64", ConvEncodeSint64}, {"decode_sint64", ConvDecodeSint64}, {"encode_float", ConvEncodeFloat},
      {"decode_float", ConvDecodeFloat},   {"encode_double", ConvEncodeDouble}, {"decode_double", ConvDecodeDouble},
      {nullptr, nullptr}};
  lua_newtable(L);
  SetFuncs(L, fns);
  return 1;
}

int OpenIo(lua_State* L) {
  static const luaL_Reg fns[] = {{"read", IoRead}, {"write", IoWrite}, {"dump", IoDump}, {nullptr, nullptr}};
  lua_newtable(L);
  SetFuncs(L, fns);
  return 1;
}

int OpenUnsafe(lua_State* L) {
  static const luaL_Reg fns[] = {{"load", UnsafeLoad},   {"decode", UnsafeDecode},
                                 {"slice", UnsafeSlice}, {"touserdata", UnsafeToUserdata},
                                 {"use", UnsafeUse},     {nullptr, nullptr}};
  lua_newtable(L);
  SetFuncs(L, fns);
  return 1;
}

}  // namespace script::pbimpl
