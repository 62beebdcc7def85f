#pragma once
// The "pb" module with the pb_game schema built in: every machine that opens it knows the
// schema's 359 messages and 35 enumerations from its start, with no pb.load. The schema is
// compiled once per process and shared by every machine.
#include <memory>

struct lua_State;

namespace script {

class PbSchema;

class PbGameModule {
 public:
  // The compiled pb_game schema, built on first use from any thread; also registered as the
  // process-wide built-in schema of the "pb" module.
  static std::shared_ptr<const PbSchema> Schema();

  // lua_CFunction opener for the built-in module "pb": pushes the module table.
  static int Open(lua_State* L);
};

// The host's entry for registering "pb" in a machine (same as PbGameModule::Open).
int OpenPbModule(lua_State* L);

}  // namespace script
