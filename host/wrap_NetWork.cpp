// The connection base as scripts see it (Host.NetWork), the network enumerations
// (Host.QelNet.eNetError, Host.QelNet.eNetState) and the schema's message objects
// (Host.PbMessage), which NetWork.SendRPC takes in its one-argument form.
#include <google/protobuf/message.h>

#include "net/NetWork.h"
#include "net/eNetError.h"
#include "net/eNetState.h"
#include "platform/script/LuaBind.h"
#include "schema/PbGameReflection.h"

namespace {

void StopNetWork(NetWork& self, int err, std::string_view txt, bool sendCallback) {
  self.StopNetWork(static_cast<QelNet::eNetError>(err), txt, sendCallback);
}
using google::protobuf::Message;

// Host.PbMessage(fullName [, bytes]): a message of the schema, by its full name, read from its
// encoding (empty when none is given).
std::shared_ptr<Message> MakeMessage(script::RequiredString fullName,
                                     std::span<const std::uint8_t> bytes) {
  auto found = PbGameReflection::FindMessage(fullName.value);
  if (!found) {
    throw std::invalid_argument("PbMessage: no message \"" + std::string(fullName.value) +
                                "\" in the schema");
  }
  if (!found->message->ParseFromArray(bytes.data(), static_cast<int>(bytes.size())))
    throw std::invalid_argument("PbMessage: the bytes are no " + std::string(fullName.value));
  return std::shared_ptr<Message>(std::move(found->message));
}
std::string TypeNameOf(Message& self) { return self.GetDescriptor()->full_name(); }
std::string ToBytes(Message& self) { return self.SerializeAsString(); }

// SendRPC(method, bytes), or SendRPC(msg) with a message object.
int SendRPC(lua_State* L) {
  return script::detail::Guarded(L, [L] {
    NetWork& self = script::Stack<NetWork&>::Get(L, 1);
    if (lua_type(L, 2) == LUA_TUSERDATA && lua_isnoneornil(L, 3)) {
      self.SendRPC(script::Stack<Message&>::Get(L, 2));
    } else {
      self.SendRPC(script::Stack<std::string_view>::Get(L, 2),
                   script::Stack<std::span<const std::uint8_t>>::Get(L, 3));
    }
    return 0;
  });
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
  script::ClassBuilder<Message>("PbMessage")
      .Constructor<&MakeMessage>()
      .Property<&TypeNameOf>("TypeName")
      .Method<&ToBytes>("ToBytes")
      .Register();
  script::ClassBuilder<NetWork>("NetWork")
      // Robots drive their own connections side by side; a connection locks what its I/O
      // thread shares.
      .Concurrent()
      .DefaultConstructor()
      .Method<&NetWork::StartNetWork>("StartNetWork")
      .Method<&StopNetWork>("StopNetWork")
      .Method<&NetWork::Update>("Update")
      .Raw("SendRPC", &SendRPC)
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
