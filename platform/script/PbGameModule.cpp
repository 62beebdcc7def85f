#include "platform/script/PbGameModule.h"

#include <mutex>

#include "platform/engine/Debug.h"
#include "platform/script/pb/PbModule.h"
#include "platform/script/pb/PbSchema.h"
#include "schema/PbGameReflection.h"

namespace script {

std::shared_ptr<const PbSchema> PbGameModule::Schema() {
  static std::once_flag once;
  static std::shared_ptr<const PbSchema> schema;
  std::call_once(once, [] {
    schema = PbModule::CompileFileDescriptor(PbGameReflection::SerializedDescriptor());
    if (!schema) engine::Debug::LogError("pb: the pb_game descriptor does not decode");
    PbModule::SetBuiltinSchema(schema);
  });
  return schema;
}

int PbGameModule::Open(lua_State* L) {
  PbModule::Push(L, Schema());
  return 1;
}

int OpenPbModule(lua_State* L) { return PbGameModule::Open(L); }

}  // namespace script
