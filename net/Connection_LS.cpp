#include "net/Connection_LS.h"

Connection_LS::~Connection_LS() { Shutdown(); }

Connection_LS& Connection_LS::Instance() {
  static Connection_LS* instance = new Connection_LS();
  return *instance;
}

void Connection_LS::MsgToLua(const QelNet::ByteArray& data) { CallMsgFunction(LuaMsgToLua, data); }

void Connection_LS::CloseConnect(std::string_view /*method*/, const void* /*o*/) {}

void Connection_LS::InitialProtocol() {
  RegisterAllinOneMsgToLua([this](const QelNet::ByteArray& data) { MsgToLua(data); });
}

void Connection_LS::OnStateChange(QelNet::eNetState netState) {
  NetWork::OnStateChange(netState);
  LogStateText(netState, "断开Login服务器", "Login服务器连接中...", "连接Login服务器成功");
}
