#pragma once
// The Lua module "pb": encode and decode protobuf messages between Lua tables and wire bytes,
// with the functions and default conventions of the lua-protobuf library.
//
// Each opened module keeps a small per-machine state (options, a bounded cache of interned names,
// hooks and default tables) and a reference to an immutable PbSchema, which any number of machines
// share; the scratch of encode and decode calls belongs to the thread that runs them. pb.load and pb.clear give that machine a new schema and leave every
// other machine's untouched, unless the machine chose the process-wide schema with
// pb.unsafe.use("global"): then they change it for every machine that uses it.
#include <memory>
#include <string_view>
#include <vector>

struct lua_State;

namespace script {

class PbSchema;

class PbModule {
 public:
  // Pushes a new module table whose schema starts as `schema` (null: no types until pb.load).
  static void Push(lua_State* L, std::shared_ptr<const PbSchema> schema);

  // lua_CFunction openers. OpenEmpty starts with no types (the stand-alone pb.so); OpenBuiltin
  // starts with the process-wide built-in schema.
  static int OpenEmpty(lua_State* L);
  static int OpenBuiltin(lua_State* L);

  // Gives the machine's "pb" (when it is open) a new, empty name cache: what the old one kept of
  // the types and names decoded so far (a large message's, decoded once) goes with the next
  // collection, and the machine's later calls fill the new one with what they use. Nothing a
  // script sees changes.
  static void TrimCache(lua_State* L);

  // The process-wide built-in schema. Set once at start-up, before machines open the module;
  // reading it is safe from any thread.
  static void SetBuiltinSchema(std::shared_ptr<const PbSchema> schema);
  static std::shared_ptr<const PbSchema> BuiltinSchema();

  // The submodules pb.io, pb.conv, pb.buffer, pb.slice and pb.unsafe with their openers. Opening
  // "pb" also registers them as preloaded modules of its machine.
  struct Submodule {
    const char* name;
    int (*open)(lua_State*);
  };
  static const std::vector<Submodule>& Submodules();

  // Compiles the bytes of one serialized FileDescriptorProto (not a set) into a schema.
  static std::shared_ptr<const PbSchema> CompileFileDescriptor(std::string_view fileDescriptorProto);
};

}  // namespace script
