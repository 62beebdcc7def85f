#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "net/Connector.h"
#include "net/NetDefine.h"
#include "net/ProtocolToLua.h"
#include "net/SlabPool.h"
#include "net/eNetError.h"
#include "net/eNetState.h"

namespace google::protobuf {
class Message;
}

// One managed connection to one server: owns the connector of the current attempt and its
// receive queue, wraps outgoing messages in the request envelope, and, once per frame on the
// main thread, delivers received payloads, counts the connect time-out down and runs the
// deferred stop callback.
class NetWork {
 public:
  // A script function that receives one payload.
  using MsgFunction = std::function<void(const QelNet::ByteArray&)>;

  // Seconds that a connection attempt may spend in Connecting.
  static constexpr float ConnectTimeout = 5.0f;

  NetWork() = default;
  virtual ~NetWork();

  NetWork(const NetWork&) = delete;
  NetWork& operator=(const NetWork&) = delete;

  // Connections made with new lie side by side, apart from their connectors and queues, so that
  // a frame's loop over the Update of thousands of them reads consecutive memory.
  static void* operator new(std::size_t size) { return QelNet::SlabPool::Allocate(size); }
  static void operator delete(void* block, std::size_t size) noexcept {
    QelNet::SlabPool::Deallocate(block, size);
  }

  // Stops the current attempt (asking for the stop callback) and starts a new one. The host
  // name is resolved synchronously here; a failure is raised to the caller.
  void StartNetWork(const std::string& ip, int port);
  void StopNetWork(QelNet::eNetError err, std::string_view txt, bool sendCallback);
  // An idle frame is inline in the caller's loop over its connections: three loads of this
  // object and no call, so a pump over many idle connections overlaps their cache misses.
  void Update(float deltaTime) {
    if (m_PayloadWaiting.load(std::memory_order_relaxed) ||
        m_ConnectorState.load(std::memory_order_relaxed) == QelNet::eNetState::Connecting ||
        DoStopConnectCallback.load(std::memory_order_relaxed))
      UpdateWork(deltaTime);
  }

  // Sends an envelope {Method = method, SerializedRequest = msg} when the connection works.
  void SendRPC(std::string_view method, std::span<const std::uint8_t> msg);
  // Sends an envelope carrying msg under its full schema name.
  void SendRPC(const google::protobuf::Message& msg);

  // Diagnostic probe of a working connection: writes one log line when a zero-byte send fails.
  void CheckConnected();

  void RegisterAllinOneMsgToLua(QelNet::ProtocolHandlerToLua handler);

  const std::string& IP() const { return m_sIP; }
  int Port() const { return m_nPort; }
  bool IsDisconnect() const;
  bool IsConnecting() const;
  bool IsWorking() const;
  QelNet::eNetError LastNetError() const;

  // Set by a stop that asked for the stop callback (on any thread); cleared by Update.
  std::atomic<bool> DoStopConnectCallback{false};

 private:
  // What Update looks at on every frame, kept beside the flag above so that an idle Update
  // reads this object alone: whether a payload was queued since the last drain, and the
  // current connector's state as it last announced it.
  std::atomic<bool> m_PayloadWaiting{false};
  std::atomic<QelNet::eNetState> m_ConnectorState{QelNet::eNetState::None};
  // The current receive queue, on the same cache line, for the Update that delivers. Replaced
  // on the main thread, and only while no connector is attached (the old one is detached
  // first); the attached connector's completions put payloads in under its lock, so neither
  // side needs a lock or a reference of its own for it.
  std::shared_ptr<QelNet::ProtocolToLua> m_Protocol;

 protected:
  virtual void InitialProtocol() {}
  virtual void OnStateChange(QelNet::eNetState /*netState*/) {}
  // Queues the payload (I/O thread); false when it filled the receive queue, and the connector
  // then stops reading until the queue has been delivered down.
  virtual bool OnReceiveData(std::uint32_t buffId, QelNet::ByteArray data);
  virtual void StopConnectCallback() {}

  // Stops the connector and cuts it off from this object. Every class that derives from
  // NetWork calls it from its destructor, so no I/O thread calls an override of an object
  // being destroyed; NetWork's own destructor calls it once more.
  void Shutdown();

  // Calls a connection's payload function; a missing one is an error raised to the caller.
  static void CallMsgFunction(const MsgFunction& function, const QelNet::ByteArray& data);
  // Writes a connection's state text through the engine log at information level.
  static void LogStateText(QelNet::eNetState netState, const char* none, const char* connecting,
                           const char* working);

  std::shared_ptr<QelNet::Connector> m_Connector;
  float startConnectTimeout = ConnectTimeout;
  std::string m_sIP;
  int m_nPort = 0;

 private:
  // Update of a frame that has something to do: deliver, count the connect time-out down, run
  // the stop callback.
  void UpdateWork(float deltaTime);
  // Stops the current connector with the given reason, remembers it and drops it.
  void DropConnector(QelNet::eNetError err, std::string_view txt, bool sendCallback);
  QelNet::eNetState State() const;
  void Send(QelNet::ByteArray envelope);

  QelNet::eNetError m_LastDroppedError = QelNet::eNetError::NE_None;
};
