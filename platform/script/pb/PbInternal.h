#pragma once
// What the parts of the "pb" module share: the per-machine state that every module function
// reaches as its first upvalue, the byte buffer and slice objects, and the number conversions.
// Internal to platform/script/pb.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/script/pb/PbSchema.h"

namespace script::pbimpl {

enum Int64Mode : uint8_t { Int64_Number, Int64_String, Int64_Hex };
enum DefaultMode : uint8_t { Default_Auto, Default_None, Default_Use, Default_Meta };

struct Options {
  bool enumAsValue = false;
  uint8_t int64Mode = Int64_Number;
  uint8_t defaultMode = Default_Auto;
  bool encodeDefaults = false;
  bool decodeDefaultArray = false;
  bool decodeDefaultMessage = false;
  bool hooks = false;     // decode hooks
  bool encHooks = false;  // encode hooks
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
  std::string_view name;  // the schema's name of the value
  int32_t typeIndex = -1;
  int32_t number = 0;
};
constexpr size_t kEnumHits = 32;

// Per-machine state: the upvalue of every module function. Its user values are the name cache (1),
// the schema's Lua-side data (2): hooks, default tables and the array and map metatables, which
// travel with the schema through pb.state, and the recent type names (3 and 4). The cache is
// reached through the state only, so that emptying it can put a new, small table in its place.
// Encode and decode calls take their scratch from the thread they run on (machines on one thread
// run their calls one at a time), not from the machine: thousands of robot machines need no
// scratch of their own.
struct State {
  std::shared_ptr<const PbSchema> schema;
  Options opt;
  int calls = 0;  // encode and decode calls of this machine under way
  // The type-name strings of the last two lookups that differed (kept alive as user values 3 and
  // 4), and their types: a script that decodes an envelope and then the message it names
  // alternates between two.
  const char* recentTypeName[2] = {nullptr, nullptr};
  int32_t recentTypeIndex[2] = {-1, -1};
  // Refer to the schema: emptied whenever it changes. Made on the first enumeration value encoded
  // by name; most machines never do.
  std::unique_ptr<EnumHit[]> enumHits;
  // Entries in the name cache, bounded so that a machine that has seen every type of a large
  // schema does not keep all their names.
  uint32_t cachedTypes = 0;
  uint32_t cachedNames = 0;
  // Set while the machine uses the process-wide schema (pb.unsafe.use "global"); `globalSeen`
  // is the version of that schema this machine last took.
  bool global = false;
  uint64_t globalSeen = 0;
  std::shared_ptr<const PbSchema> localSchema;  // the machine's own, while it uses the global one
  std::shared_ptr<const PbSchema> retired;      // the schema before the last change
  bool hasMapMeta = false, hasArrMeta = false;

  bool Busy() const { return calls > 0; }
};

inline State* GetState(lua_State* L) {
  return static_cast<State*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Pushes the machine's state userdata, opening "pb" first when no module function has been
// opened in this machine yet.
void PushState(lua_State* L);
// Registers functions with the state as their upvalue.
void SetFuncs(lua_State* L, const luaL_Reg* fns);
// Takes the process-wide schema again when this machine uses it and it changed.
void SyncGlobal(lua_State* L, State* st);

// Parses "[#][-](0x<hex>|<decimal>)" into the 64-bit pattern of the value.
bool ParseIntegerText(const char* s, size_t len, uint64_t* out);
// A 64-bit value as the int64 option says: an integer, or a "#"-prefixed text when it does not
// fit 32 bits.
void PushInt64(lua_State* L, uint64_t v, bool isUnsigned, uint8_t mode);

// The range [i, j] of `len` bytes given by arguments `arg` and `arg` + 1, as string.sub counts
// (1-based, inclusive, negative from the end, both optional): [*from, *to) as offsets.
void SubRange(lua_State* L, int arg, size_t len, size_t* from, size_t* to);

// ---- byte buffers and slices ------------------------------------------------------------------

constexpr const char* kBufferMeta = "pb.Buffer";
constexpr const char* kSliceMeta = "pb.Slice";

struct Buffer {
  char* data = nullptr;
  size_t size = 0, cap = 0;
};

// Grows the buffer to hold `extra` more bytes; raises a Lua error when memory runs out.
char* BufferReserve(lua_State* L, Buffer* b, size_t extra);
void BufferAppend(lua_State* L, Buffer* b, const void* p, size_t n);

struct SliceLevel {
  size_t pos, start, end;  // offsets into the data
};
constexpr int kSliceLevels = 64;

struct Slice {
  const char* data = nullptr;  // kept alive by the user value
  size_t size = 0;
  int level = 0;  // levels[0 .. level] are in use; levels[level] is the current view
  SliceLevel levels[kSliceLevels];
};

// The bytes of a string, a buffer or a slice (its current view from the read position).
// Raises "string/buffer/slice expected" for anything else.
const char* CheckData(lua_State* L, int idx, size_t* len);
const char* ToData(lua_State* L, int idx, size_t* len);  // nullptr when not data

// Pushes a new slice over [data, data + len); `owner` (a stack index or 0) keeps the bytes alive.
Slice* PushSlice(lua_State* L, const char* data, size_t len, int owner);

// pb.decode / pb.load on raw bytes, for the unsafe submodule.
int DecodeBytes(lua_State* L, int typeArg, const char* data, size_t len);
int LoadBytes(lua_State* L, const char* data, size_t len);

// Submodule openers.
int OpenIo(lua_State* L);
int OpenConv(lua_State* L);
int OpenBuffer(lua_State* L);
int OpenSlice(lua_State* L);
int OpenUnsafe(lua_State* L);

// Switches the machine between its own schema and the process-wide one.
void UseGlobal(lua_State* L, State* st, bool global);

}  // namespace script::pbimpl
