// The game-server connection as scripts see it (Host.Connection_GS).
#include "net/Connection_GS.h"
#include "platform/script/LuaBind.h"

namespace {

void CloseConnect(Connection_GS& self, std::string_view method) { self.CloseConnect(method, nullptr); }

}  // namespace

void Wrap_Connection_GS() {
  script::ClassBuilder<Connection_GS>("Connection_GS")
      // Robots drive their own connections side by side; a connection locks what its I/O
      // thread shares.
      .Concurrent()
      .Base<NetWork>()
      .Instance<&Connection_GS::Instance>()
      .DefaultConstructor()
      .Method<&Connection_GS::MsgToLua>("MsgToLua")
      .Method<&Connection_GS::ReciveHeartBeat>("ReciveHeartBeat")
      .Method<&CloseConnect>("CloseConnect")
      .Field<&Connection_GS::LuaMsgToLua>("LuaMsgToLua")
      .Field<&Connection_GS::LuaStopConnectCallback>("LuaStopConnectCallback")
      .Register();
}
