#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>

#include "net/BufferInfo.h"
#include "net/NetDefine.h"
#include "net/eNetError.h"
#include "net/eNetState.h"

class NetWork;

namespace QelNet {

class Connector;

// While one is alive on a thread, the connections that thread sends on are written when it ends,
// all in one hand-over to the I/O thread: each connection's sends of the batch leave in one write.
// Without one, a send with nothing queued or in flight ahead of it is written at once on the
// sending thread, and one behind others leaves after them. Batches on one thread nest; the
// outermost one writes.
class SendBatch {
 public:
  SendBatch();
  ~SendBatch();
  SendBatch(const SendBatch&) = delete;
  SendBatch& operator=(const SendBatch&) = delete;

 private:
  friend class Connector;
  // The outermost batch of the running thread, or null.
  static SendBatch*& Current();

  bool outermost_;
  std::vector<std::shared_ptr<Connector>> connectors_;
};

// One TCP connection to one server address, carrying the wire framing: an 8-byte header
// (frame id uint32 LE, payload length int32 LE) then the payload. Resolves the address at
// construction, connects asynchronously, reads frames in a loop, writes frames in the order
// they were sent, and stops itself with a recorded reason on every failure.
//
// Threads: completions run on the thread that runs the process-wide context at the time (the
// I/O thread, or a frame driver waiting in engine::FrameWake), one at a time. Every socket call, the
// state, the send queue and the callbacks are under the connector's (re-entrant) lock; state
// and last error are also atomic so that owners can poll them without it. A pending completion keeps
// the connector alive, so it must be made with std::make_shared.
class Connector : public std::enable_shared_from_this<Connector> {
 public:
  using StateChangeHandler = std::function<void(eNetState)>;
  // Takes one payload; false asks the connector to stop reading until ResumeReceive.
  using ReceiveDataHandler = std::function<bool(std::uint32_t, ByteArray)>;
  using StopCallbackHandler = std::function<void()>;

  // Resolves sIP synchronously (first address of the answer, IPv4 or IPv6); throws when it
  // cannot be resolved.
  Connector(const std::string& sIP, int nPort, StateChangeHandler onStateChange,
            ReceiveDataHandler onReceiveData, StopCallbackHandler stopConnectCallback);
  virtual ~Connector();

  Connector(const Connector&) = delete;
  Connector& operator=(const Connector&) = delete;

  void StartConnect();
  void SendToServer(ByteArray byData);
  void StopConnect(eNetError reason, std::string_view txt, bool sendCallback);

  eNetState CurNetState() const { return m_CurNetState.load(); }
  eNetError LastNetError() const { return m_LastNetError.load(); }
  // True exactly while the connection is open (a socket exists).
  bool HasClient() const;

  // The owner reference, set by the owner right after construction.
  void SetNetwork(::NetWork* owner);
  // Clears the callbacks and the owner reference under the lock: once it returns, nothing of
  // this connector calls into its owner again. The owner calls it before it drops or dies.
  void Detach();

  // Reading was stopped because the owner could take no more: it goes on, on the I/O thread,
  // from the bytes already read. Any thread; nothing happens once the connector has stopped
  // or when it is reading anyway.
  void ResumeReceive();
  // Whether reading is stopped for the owner (test hook; under the lock).
  bool IsReceiveParked() const;

  // A zero-byte non-blocking send on the socket, under the lock. Empty when there is no
  // socket; otherwise 0 on success or the error code (SocketError numbering).
  std::optional<int> ProbeSend();

  // Address and port as the log lines write them.
  const std::string& AddressText() const { return m_sAddressPort; }

  // Test hook: presets the outgoing frame-id counter.
  void SetSendBuffIdForTest(std::uint32_t id);

 private:
  // Bound to the io_context's own executor type: each read and write then carries no
  // type-erased executor of its own.
  using Socket = asio::basic_stream_socket<asio::ip::tcp, asio::io_context::executor_type>;

  void SetCurNetState(eNetState state);
  // The second half of StartConnect, on the I/O thread: hands the socket made on the caller's
  // thread to the I/O thread's reactor and starts the connect, whose handshake (on loopback the
  // whole of it) then runs there rather than in the caller's system call.
  void BeginConnect();
  void ConnectCallback(const std::error_code& ec);
  // Read loop, one read outstanding at any time. A read takes what the socket has, up to the
  // connector's small buffer (asynchronously) or the running thread's larger one (at once, while a
  // read fills its buffer), and the bytes are cut into frames here.
  void ReceiveHead();
  void ReceiveSome();
  void ReceiveCallBack(const std::error_code& ec, std::size_t bytes);
  void ReadAvailable();
  // Reads on, after the other work of this I/O thread.
  void PostRead();
  // Cuts bytes read into the header and payload of the frame being read; hands every whole
  // payload over. False when the connector stopped on the way.
  bool ReceiveBytes(const std::uint8_t* data, std::size_t size);
  // False when the owner asks the read loop to stop.
  bool HandOver(ByteArray payload);
  // Stops the read loop, keeping the bytes read but not yet framed for ResumeReceive.
  void Park(const std::uint8_t* data, std::size_t size);
  void PeerClosed();
  // A read failed or could not be started: writes the line of the point of the frame that the
  // loop was at, then stops with that point's reason.
  void ReadFailed(const std::error_code& ec);
  void ReadStartFailed(const std::exception& e);
  // A socket operation that could not start: writes what + the error and stops.
  void StartFailed(const char* what, const std::exception& e, eNetError reason);
  friend class SendBatch;

  void SendLocked(ByteArray byData);
  // On the I/O thread: writes what each of them has queued.
  static void PostWrites(const std::vector<std::shared_ptr<Connector>>& connectors);
  void WriteQueued();
  // Frames the queued payloads, in order, into the bytes to write, up to kGatherBytes (at least
  // one). Returns the length of the payload at the head of the queue when it is a bad one and
  // nothing came before it (its turn has come); nothing else then changes.
  std::optional<std::size_t> GatherFrames();
  // Writes the gathered frames and whatever is queued behind them, as far as the socket takes
  // them at once; the rest goes to the asynchronous write, whose completion carries on.
  void WriteFrames();
  // A stop while the connection works: the frames sent before it, and not yet written, go out
  // as far as the socket takes them now.
  void WriteBeforeClose();
  void StartWrite();
  void SendToServerCallBack(const std::error_code& ec, std::size_t bytes);
  void WakeOwner();

  StateChangeHandler OnStateChange;
  ReceiveDataHandler OnReceiveData;
  StopCallbackHandler StopConnectCallback;
  ::NetWork* network = nullptr;

  // The process-wide context that runs every completion of this connector.
  asio::io_context* m_Context;

  std::atomic<eNetState> m_CurNetState{eNetState::None};
  std::atomic<eNetError> m_LastNetError{eNetError::NE_None};
  asio::ip::address m_ServerIpAdd;
  int m_nServerPort = 0;
  std::string m_sAddressPort;
  // The socket is also the byte stream; present exactly while the connection is open.
  std::unique_ptr<Socket> m_TcpClient;
  // The descriptor StartConnect made, until BeginConnect gives it to m_TcpClient (or a stop
  // closes it); -1 otherwise.
  int m_PendingSocket = -1;

  // Read side: one read outstanding at any time. The header of the frame being read,
  // and, when its payload came in pieces, the part that came (reserved at the length that the
  // checked header announced, handed over whole).
  std::uint8_t m_byHead[NetDefine::HEAD_LENGTH] = {};
  int m_readHeadSize = 0;
  // What the asynchronous read reads into: room for a typical message, header included.
  std::array<std::uint8_t, 512> m_byReadBuf;
  ByteArray m_byReceiveBuf;
  BufferInfo m_BufferInfo;
  // Set while no read is outstanding because the owner's queue is full; the bytes that were
  // read after the payload that filled it (at most one read's worth) wait here.
  bool m_receiveParked = false;
  ByteArray m_parkedBytes;

  // Write side. A send queues its payload. Within a SendBatch the I/O thread frames what is
  // queued and writes it, so that the sends one owner makes in a batch leave in one system call,
  // and that call (on loopback, the receiver's work too) is not paid on the owner's thread.
  // Outside one, a send with nothing ahead of it is written at once on the sending thread. The
  // bytes in flight are written before anything queued after them.
  static constexpr std::size_t kGatherBytes = 64 * 1024;
  std::uint32_t m_sendBuffId = 1;
  std::vector<ByteArray> m_sendBytesQueue;
  // Gathered frames being written (from m_sendOffset on); a write is outstanding or about to be.
  bool isSending = false;
  ByteArray m_sendFrame;
  std::size_t m_sendOffset = 0;
  // A write of the queue is posted to the I/O thread (or waits in a batch) and has not run yet.
  bool m_writePosted = false;

  // Set under the lock when the owner was handed a payload or asked for its stop callback;
  // the completion then wakes a waiting frame driver after releasing the lock.
  std::atomic<bool> m_wakeOwner{false};

  mutable std::recursive_mutex m_Lock;
};

}  // namespace QelNet
