#include "net/NetWork.h"

#include <stdexcept>
#include <utility>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "platform/engine/Debug.h"
#include "net/NetConfig.h"
#include "net/SocketError.h"
#include "schema/pb_game.pb.h"

using QelNet::ByteArray;
using QelNet::eNetError;
using QelNet::eNetState;

namespace {

ByteArray Encode(const google::protobuf::Message& message) {
  ByteArray bytes(message.ByteSizeLong());
  if (!bytes.empty()) message.SerializeWithCachedSizesToArray(bytes.data());
  return bytes;
}

}  // namespace

NetWork::~NetWork() { Shutdown(); }

void NetWork::Shutdown() {
  if (m_Connector) {
    m_Connector->StopConnect(eNetError::NE_None, {}, false);
    m_Connector->Detach();
    m_Connector.reset();
  }
  m_Protocol.reset();
}

void NetWork::DropConnector(eNetError err, std::string_view txt, bool sendCallback) {
  m_Connector->StopConnect(err, txt, sendCallback);
  m_LastDroppedError = m_Connector->LastNetError();
  m_Connector->Detach();
  m_Connector.reset();
}

void NetWork::StartNetWork(const std::string& ip, int port) {
  if (m_Connector) DropConnector(eNetError::NE_None, {}, true);
  m_sIP = ip;
  m_nPort = port;
  m_Protocol = std::make_shared<QelNet::ProtocolToLua>(QelNet::NetConfig::maxReceiveQueueBytes);
  InitialProtocol();
  startConnectTimeout = ConnectTimeout;
  auto connector = std::make_shared<QelNet::Connector>(
      ip, port,
      [this](eNetState state) {
        m_ConnectorState.store(state, std::memory_order_relaxed);
        OnStateChange(state);
      },
      [this](std::uint32_t buffId, ByteArray data) { return OnReceiveData(buffId, std::move(data)); },
      [this] { StopConnectCallback(); });
  connector->SetNetwork(this);
  // The queue, once delivered down, lets this attempt's connector read on; a queue that
  // outlives its connector (a handler that restarted the connection) resumes nothing.
  m_Protocol->SetResume([weak = std::weak_ptr<QelNet::Connector>(connector)] {
    if (const auto c = weak.lock()) c->ResumeReceive();
  });
  m_Connector = std::move(connector);
  m_Connector->StartConnect();
}

void NetWork::StopNetWork(eNetError err, std::string_view txt, bool sendCallback) {
  if (m_Connector) DropConnector(err, txt, sendCallback);
  m_Protocol.reset();
}

void NetWork::UpdateWork(float deltaTime) {
  // Plain loads first: the exchange (and the queue) is reached only when a payload came.
  if (m_PayloadWaiting.load(std::memory_order_relaxed) &&
      m_PayloadWaiting.exchange(false, std::memory_order_acq_rel)) {
    // The copy keeps the queue it started with, also when a handler stops or restarts the
    // connection.
    if (const auto protocol = m_Protocol) {
      // Payloads left behind by a handler that throws wait for the next Update.
      struct Rearm {
        NetWork& self;
        QelNet::ProtocolToLua& queue;
        ~Rearm() {
          if (queue.HasMessages()) self.m_PayloadWaiting.store(true, std::memory_order_relaxed);
        }
      } rearm{*this, *protocol};
      protocol->ProcessMsg();
    }
  }

  if (IsConnecting()) {
    startConnectTimeout -= deltaTime;
    if (startConnectTimeout <= 0) {
      DropConnector(eNetError::NE_TimeOut, {}, true);
      m_Protocol.reset();
    }
  }

  // A plain read first: the exchange is paid only when the flag is set.
  if (DoStopConnectCallback.load(std::memory_order_relaxed) && DoStopConnectCallback.exchange(false))
    StopConnectCallback();
}

// Called under the attached connector's lock, while m_Protocol cannot be replaced.
bool NetWork::OnReceiveData(std::uint32_t /*buffId*/, ByteArray data) {
  if (!m_Protocol) return true;
  const bool more = m_Protocol->EnqueueProtocolMsg(std::move(data));
  m_PayloadWaiting.store(true, std::memory_order_release);
  return more;
}

void NetWork::RegisterAllinOneMsgToLua(QelNet::ProtocolHandlerToLua handler) {
  if (m_Protocol) m_Protocol->RegisterAllinOneMsgToLua(std::move(handler));
}

void NetWork::Send(ByteArray envelope) {
  if (m_Connector) m_Connector->SendToServer(std::move(envelope));
}

void NetWork::SendRPC(std::string_view method, std::span<const std::uint8_t> msg) {
  pb_game::Server_Request request;
  request.set_method(std::string(method));
  request.set_serializedrequest(reinterpret_cast<const char*>(msg.data()), msg.size());
  Send(Encode(request));
}

void NetWork::SendRPC(const google::protobuf::Message& msg) {
  pb_game::Server_Request request;
  request.set_method(msg.GetDescriptor()->full_name());
  msg.SerializeToString(request.mutable_serializedrequest());
  Send(Encode(request));
}

void NetWork::CheckConnected() {
  if (!IsWorking()) return;
  const auto code = m_Connector->ProbeSend();
  if (!code || *code == 0) return;
  if (*code == QelNet::SocketError::WouldBlock)
    engine::Debug::Log("Still Connected, but the Send would block");
  else
    engine::Debug::Log("Disconnected: error code" + std::to_string(*code));
}

// The state as the current connector last announced it: every change is announced under the
// connector's lock, so the announcements arrive in the order of the changes, and a new
// connector starts from None (the one before it announced None when it was dropped). Reading
// it here spares a look into the connector, which robot mode makes for every robot every frame.
eNetState NetWork::State() const {
  return m_Connector ? m_ConnectorState.load(std::memory_order_relaxed) : eNetState::None;
}

bool NetWork::IsDisconnect() const { return State() == eNetState::None; }

bool NetWork::IsConnecting() const { return State() == eNetState::Connecting; }

bool NetWork::IsWorking() const { return State() == eNetState::Working; }

void NetWork::CallMsgFunction(const MsgFunction& function, const ByteArray& data) {
  if (!function) throw std::runtime_error("MsgToLua: no script function is set");
  function(data);
}

void NetWork::LogStateText(eNetState netState, const char* none, const char* connecting,
                           const char* working) {
  switch (netState) {
    case eNetState::None: engine::Debug::Log(none); break;
    case eNetState::Connecting: engine::Debug::Log(connecting); break;
    case eNetState::Working: engine::Debug::Log(working); break;
  }
}

eNetError NetWork::LastNetError() const {
  return m_Connector ? m_Connector->LastNetError() : m_LastDroppedError;
}
