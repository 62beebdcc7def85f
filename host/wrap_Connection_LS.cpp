// The login-server connection as scripts see it (Host.Connection_LS).
#include "net/Connection_LS.h"
#include "platform/script/LuaBind.h"

namespace {

void CloseConnect(Connection_LS& self, std::string_view method) { self.CloseConnect(method, nullptr); }

}  // namespace

void Wrap_Connection_LS() {
  script::ClassBuilder<Connection_LS>("Connection_LS")
      .Base<NetWork>()
      .Instance<&Connection_LS::Instance>()
      .DefaultConstructor()
      .Method<&Connection_LS::MsgToLua>("MsgToLua")
      .Method<&CloseConnect>("CloseConnect")
      .Field<&Connection_LS::LuaMsgToLua>("LuaMsgToLua")
      .Register();
}
