// The connection base as scripts see it (Host.NetWork) and the network enumerations
// (Host.QelNet.eNetError, Host.QelNet.eNetState).
#include "net/NetWork.h"
#include "net/eNetError.h"
#include "net/eNetState.h"
#include "platform/script/LuaBind.h"

namespace {

void StopNetWork(NetWork& self, int err, std::string_view txt, bool sendCallback) {
  self.StopNetWork(static_cast<QelNet::eNetError>(err), txt, sendCallback);
}
void SendRPC(NetWork& self, std::string_view method, std::span<const std::uint8_t> msg) {
  self.SendRPC(method, msg);
}
const std::string& IPOf(NetWork& self) { return self.IP(); }
bool DoStopOf(NetWork& self) { return self.DoStopConnectCallback.load(); }
void SetDoStopOf(NetWork& self, bool value) { self.DoStopConnectCallback.store(value); }

}  // namespace

void Wrap_NetWork() {
  script::RegisterEnum("QelNet.eNetError",
                       {{"NE_None", 0}, {"NE_ReadBufferOverflow", 1}, {"NE_WriteBufferOverflow", 2},
                        {"NE_WriteBufferError", 3}, {"NE_OutOfWorking", 4}, {"NE_TimeOut", 5},
                        {"NE_VersionError", 6}, {"NE_HeadDataError", 7}, {"NE_PackDataError", 8}});
  script::RegisterEnum("QelNet.eNetState", {{"None", 1}, {"Connecting", 2}, {"Working", 3}});
  script::ClassBuilder<NetWork>("NetWork")
      .Method<&NetWork::StartNetWork>("StartNetWork")
      .Method<&StopNetWork>("StopNetWork")
      .Method<&NetWork::Update>("Update")
      .Method<&SendRPC>("SendRPC")
      .Method<&NetWork::CheckConnected>("CheckConnected")
      .Property<&IPOf>("IP")
      .Property<&NetWork::Port>("Port")
      .Property<&NetWork::IsDisconnect>("IsDisconnect")
      .Property<&NetWork::IsConnecting>("IsConnecting")
      .Property<&NetWork::IsWorking>("IsWorking")
      .Property<&NetWork::LastNetError>("LastNetError")
      .Property<&DoStopOf, &SetDoStopOf>("DoStopConnectCallback")
      .Register();
}
