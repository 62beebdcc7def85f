#include "net/Connection_GS.h"

#include "schema/pb_game.pb.h"

Connection_GS::~Connection_GS() { Shutdown(); }

Connection_GS& Connection_GS::Instance() {
  static Connection_GS* instance = new Connection_GS();
  return *instance;
}

void Connection_GS::MsgToLua(const QelNet::ByteArray& data) { CallMsgFunction(LuaMsgToLua, data); }

void Connection_GS::ReciveHeartBeat() { SendRPC(pb_game::Server_HeartBeat()); }

void Connection_GS::CloseConnect(std::string_view /*method*/, const void* /*o*/) {}

void Connection_GS::InitialProtocol() {
  RegisterAllinOneMsgToLua([this](const QelNet::ByteArray& data) { MsgToLua(data); });
}

void Connection_GS::OnStateChange(QelNet::eNetState netState) {
  NetWork::OnStateChange(netState);
  LogStateText(netState, "断开Game服务器", "Game服务器连接中...", "连接Game服务器成功");
}

void Connection_GS::StopConnectCallback() {
  if (LuaStopConnectCallback) LuaStopConnectCallback();
}
