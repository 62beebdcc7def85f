// The game-server connection as scripts see it (Host.Connection_GS).
#include "net/Connection_GS.h"
#include "platform/script/LuaBind.h"

namespace {

Connection_GS* Instance() { return &Connection_GS::Instance(); }
std::shared_ptr<Connection_GS> Make() { return std::make_shared<Connection_GS>(); }
void CloseConnect(Connection_GS& self, std::string_view method) { self.CloseConnect(method, nullptr); }

}  // namespace

void Wrap_Connection_GS() {
  script::ClassBuilder<Connection_GS>("Connection_GS")
      .Base<NetWork>()
      .Instance<&Instance>()
      .Constructor<&Make>()
      .Method<&Connection_GS::MsgToLua>("MsgToLua")
      .Method<&Connection_GS::ReciveHeartBeat>("ReciveHeartBeat")
      .Method<&CloseConnect>("CloseConnect")
      .Field<&Connection_GS::LuaMsgToLua>("LuaMsgToLua")
      .Field<&Connection_GS::LuaStopConnectCallback>("LuaStopConnectCallback")
      .Register();
}
