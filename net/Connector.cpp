#include "net/Connector.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <asio/detail/throw_error.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/socket_base.hpp>
#include <asio/system_error.hpp>

#include "net/NetIoContext.h"
#include "net/NetTool.h"
#include "net/NetWork.h"
#include "net/SocketError.h"
#include "platform/engine/FrameWake.h"

namespace QelNet {
namespace {

constexpr std::uint32_t kLastFrameId = 0xFFFFFFFFu;

bool FrameLengthOk(std::size_t length) {
  return length != 0 && length < static_cast<std::size_t>(NetDefine::BUFFER_LENGTH);
}

// The warning a stop writes for its reason, before the stop text; nullptr for none.
const char* StopWarning(eNetError reason) {
  switch (reason) {
    case eNetError::NE_ReadBufferOverflow:
      return "读取数据包长度不合法（不大于0或者超出缓冲区长度）, 自动断开连接 ";
    case eNetError::NE_WriteBufferOverflow:
      return "写入数据包长度不合法（不大于0或者超出缓冲区长度）, 自动断开连接 ";
    case eNetError::NE_OutOfWorking: return "网络无法工作, 自动断开连接 ";
    case eNetError::NE_TimeOut: return "网络超时 ";
    case eNetError::NE_VersionError: return "版本号不匹配 ";
    case eNetError::NE_HeadDataError: return "包头数据错误 ";
    case eNetError::NE_None:
    case eNetError::NE_WriteBufferError:
    case eNetError::NE_PackDataError: return nullptr;
  }
  return nullptr;
}

// Full description of an exception raised while starting a socket operation.
std::string FullText(const std::exception& e) {
  if (const auto* se = dynamic_cast<const std::system_error*>(&e))
    return SocketError::FullText(se->code());
  return std::string("exception: ") + e.what();
}

// Short message of an exception, for the connect lines.
std::string Message(const std::exception& e) {
  if (const auto* se = dynamic_cast<const std::system_error*>(&e))
    return SocketError::Message(se->code());
  return e.what();
}

void PutU32(std::uint8_t* out, std::uint32_t v) {
  out[0] = static_cast<std::uint8_t>(v);
  out[1] = static_cast<std::uint8_t>(v >> 8);
  out[2] = static_cast<std::uint8_t>(v >> 16);
  out[3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint32_t GetU32(const std::uint8_t* in) {
  return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
         static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

// A TCP socket of the given family with the connector's buffer sizes; throws the system's
// error (as asio's own open and set_option would) when it cannot be made.
int OpenSocket(int family) {
  const int descriptor = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
  if (descriptor < 0) asio::detail::throw_error(std::error_code(errno, asio::error::get_system_category()), "open");
  const int size = NetDefine::BUFFER_LENGTH;
  for (const int option : {SO_RCVBUF, SO_SNDBUF}) {
    if (::setsockopt(descriptor, SOL_SOCKET, option, &size, sizeof size) != 0) {
      const int error = errno;
      ::close(descriptor);
      asio::detail::throw_error(std::error_code(error, asio::error::get_system_category()), "set_option");
    }
  }
  return descriptor;
}

}  // namespace

Connector::Connector(const std::string& sIP, int nPort, StateChangeHandler onStateChange,
                     ReceiveDataHandler onReceiveData, StopCallbackHandler stopConnectCallback)
    : m_Context(&NetIoContext::Get()) {
  // Synchronous resolution on the calling thread; a literal address resolves to itself. No
  // "address configured" filter, so loopback-only hosts still resolve names.
  asio::ip::tcp::resolver resolver(*m_Context);
  auto results = resolver.resolve(sIP, std::string(), asio::ip::resolver_base::flags());
  if (results.empty()) throw asio::system_error(asio::error::host_not_found);
  m_ServerIpAdd = results.begin()->endpoint().address();
  m_nServerPort = nPort;
  m_sAddressPort = m_ServerIpAdd.to_string() + ":" + std::to_string(nPort);
  OnStateChange = std::move(onStateChange);
  OnReceiveData = std::move(onReceiveData);
  StopConnectCallback = std::move(stopConnectCallback);
}

Connector::~Connector() {
  StopConnect(eNetError::NE_None, {}, true);
  std::lock_guard lock(m_Lock);
  OnStateChange = nullptr;
  OnReceiveData = nullptr;
  StopConnectCallback = nullptr;
  network = nullptr;
}

bool Connector::HasClient() const {
  std::lock_guard lock(m_Lock);
  return m_TcpClient != nullptr;
}

void Connector::SetNetwork(::NetWork* owner) {
  std::lock_guard lock(m_Lock);
  network = owner;
}

void Connector::Detach() {
  std::lock_guard lock(m_Lock);
  OnStateChange = nullptr;
  OnReceiveData = nullptr;
  StopConnectCallback = nullptr;
  network = nullptr;
}

void Connector::SetSendBuffIdForTest(std::uint32_t id) {
  std::lock_guard lock(m_Lock);
  m_sendBuffId = id;
}

void Connector::SetCurNetState(eNetState state) {
  m_CurNetState.store(state);
  if (OnStateChange) OnStateChange(state);
}

void Connector::StartConnect() {
  std::lock_guard lock(m_Lock);
  if (m_TcpClient) {
    NetTool::LogWarning("重复操作 StartConnect！！！");
    return;
  }
  m_CurNetState.store(eNetState::None);

  // Creating the socket or setting its buffers fails to the caller. Only the descriptor is made
  // here; BeginConnect registers it and connects on the I/O thread.
  auto socket = std::make_unique<Socket>(*m_Context);
  m_PendingSocket = OpenSocket(m_ServerIpAdd.is_v4() ? AF_INET : AF_INET6);
  m_TcpClient = std::move(socket);

  m_sendBytesQueue.clear();
  isSending = false;
  m_sendFrame = ByteArray();

  try {
    NetTool::Log("Connect to " + m_sAddressPort);
    NetTool::Log(std::string("Net Type: ") +
                 (m_ServerIpAdd.is_v4() ? "InterNetwork" : "InterNetworkV6"));
    SetCurNetState(eNetState::Connecting);
    if (m_nServerPort < 0 || m_nServerPort > 65535)
      throw std::out_of_range("port " + std::to_string(m_nServerPort) + " is out of range");
    asio::post(*m_Context, [self = shared_from_this()] {
      self->BeginConnect();
      self->WakeOwner();
    });
  } catch (const std::exception& e) {
    NetTool::LogWarning(m_sAddressPort + " StartConnect Exception Failed: " + Message(e));
    StopConnect(eNetError::NE_OutOfWorking, {}, true);
  }
}

void Connector::BeginConnect() {
  std::lock_guard lock(m_Lock);
  // Stopped before this ran: the stop closed the descriptor.
  if (!m_TcpClient || m_PendingSocket < 0) return;
  const int descriptor = std::exchange(m_PendingSocket, -1);
  try {
    const asio::ip::tcp::endpoint endpoint(m_ServerIpAdd,
                                           static_cast<unsigned short>(m_nServerPort));
    std::error_code ec;
    m_TcpClient->assign(endpoint.protocol(), descriptor, ec);
    if (ec) {
      ::close(descriptor);
      asio::detail::throw_error(ec, "assign");
    }
    m_TcpClient->async_connect(endpoint, [self = shared_from_this()](const std::error_code& ec) {
      self->ConnectCallback(ec);
      self->WakeOwner();
    });
  } catch (const std::exception& e) {
    NetTool::LogWarning(m_sAddressPort + " StartConnect Exception Failed: " + Message(e));
    StopConnect(eNetError::NE_OutOfWorking, {}, true);
  }
}

void Connector::ConnectCallback(const std::error_code& ec) {
  std::lock_guard lock(m_Lock);
  if (!m_TcpClient) return;
  if (ec) {
    NetTool::LogWarning(m_sAddressPort + " ConnectCallback Exception Failed: " +
                        SocketError::Message(ec));
    StopConnect(eNetError::NE_OutOfWorking, {}, true);
    return;
  }
  // A connect that completes without error is connected. The socket's own calls below never
  // wait (reads and writes that cannot go on at once continue asynchronously). The read loop
  // is armed, asynchronously, before the state turns Working.
  NetTool::Log(m_sAddressPort + " Connecting Success");
  std::error_code ignored;
  m_TcpClient->non_blocking(true, ignored);
  ReceiveHead();
  if (m_TcpClient) SetCurNetState(eNetState::Working);
}

namespace {

// Bytes read per read system call, into a buffer of the running thread's own (the I/O thread,
// or a frame driver that runs completions while it waits).
constexpr std::size_t kScratchBytes = 64 * 1024;
// Full reads of one connection in a row; then its loop lets the others have their turn.
constexpr int kReadsPerTurn = 4;

std::uint8_t* Scratch() {
  thread_local std::unique_ptr<std::uint8_t[]> scratch(new std::uint8_t[kScratchBytes]);
  return scratch.get();
}

}  // namespace

// Arms the read loop: the first read, asynchronous, so that its bytes come after the caller
// has finished (the connect completion reports Working first).
void Connector::ReceiveHead() {
  m_readHeadSize = 0;
  try {
    ReceiveSome();
  } catch (const std::exception& e) {
    StartFailed("ReceiveHead Exception:", e, eNetError::NE_HeadDataError);
  }
}

// Waits for bytes and reads them into the connector's own small buffer, both in one operation
// of the reactor: a message that fits costs one read system call and nothing more.
void Connector::ReceiveSome() {
  m_TcpClient->async_read_some(
      asio::buffer(m_byReadBuf), [self = shared_from_this()](const std::error_code& ec, std::size_t bytes) {
        self->ReceiveCallBack(ec, bytes);
        self->WakeOwner();
      });
}

void Connector::PostRead() {
  asio::post(*m_Context, [self = shared_from_this()] {
    {
      std::lock_guard lock(self->m_Lock);
      if (self->m_TcpClient) self->ReadAvailable();
    }
    self->WakeOwner();
  });
}

void Connector::ReceiveCallBack(const std::error_code& ec, std::size_t bytes) {
  std::lock_guard lock(m_Lock);
  if (!m_TcpClient) return;
  if (ec == asio::error::eof || (!ec && bytes == 0)) return PeerClosed();
  if (ec) return ReadFailed(ec);
  try {
    if (!ReceiveBytes(m_byReadBuf.data(), bytes)) return;
    // A read that filled the buffer may have left more behind.
    if (bytes < m_byReadBuf.size()) return ReceiveSome();
  } catch (const std::exception& e) {
    return ReadStartFailed(e);
  }
  ReadAvailable();
}

// Reads, into the running thread's larger buffer, until the socket has nothing more (a read that
// returns less than it asked for has drained it) or until this connection's turn is over.
void Connector::ReadAvailable() {
  std::uint8_t* scratch = Scratch();
  try {
    for (int reads = 0; reads < kReadsPerTurn; ++reads) {
      std::error_code ec;
      const std::size_t bytes = m_TcpClient->read_some(asio::buffer(scratch, kScratchBytes), ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) return ReceiveSome();
      if (ec == asio::error::eof || (!ec && bytes == 0)) return PeerClosed();
      if (ec) return ReadFailed(ec);
      if (!ReceiveBytes(scratch, bytes)) return;
      if (bytes < kScratchBytes) return ReceiveSome();
    }
    // More may be waiting: go on after the other work of this thread.
    PostRead();
  } catch (const std::exception& e) {
    ReadStartFailed(e);
  }
}

bool Connector::ReceiveBytes(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    if (m_readHeadSize < NetDefine::HEAD_LENGTH) {
      const std::size_t take =
          std::min(static_cast<std::size_t>(NetDefine::HEAD_LENGTH - m_readHeadSize), size);
      std::memcpy(m_byHead + m_readHeadSize, data, take);
      m_readHeadSize += static_cast<int>(take);
      data += take;
      size -= take;
      if (m_readHeadSize < NetDefine::HEAD_LENGTH) return true;
      const std::uint32_t id = GetU32(m_byHead);
      const auto length = static_cast<std::int32_t>(GetU32(m_byHead + 4));
      m_BufferInfo = BufferInfo{id, length, 0};
      if (length < 1 || length >= NetDefine::BUFFER_LENGTH) {
        StopConnect(eNetError::NE_ReadBufferOverflow, "BuffSize=" + std::to_string(length), true);
        return false;
      }
      const auto whole = static_cast<std::size_t>(length);
      if (size >= whole) {
        // The whole payload is here: copied once, into an array of exactly its length.
        const bool more = HandOver(ByteArray(data, data + whole));
        data += whole;
        size -= whole;
        if (!m_TcpClient) return false;
        if (!more) return Park(data, size), false;
        continue;
      }
      m_byReceiveBuf = ByteArray();
      m_byReceiveBuf.reserve(whole);
    }
    const std::size_t take =
        std::min(static_cast<std::size_t>(m_BufferInfo.nBufferSize - m_BufferInfo.nReadSize), size);
    m_byReceiveBuf.insert(m_byReceiveBuf.end(), data, data + take);
    m_BufferInfo.nReadSize += static_cast<std::int32_t>(take);
    data += take;
    size -= take;
    if (m_BufferInfo.nReadSize == m_BufferInfo.nBufferSize) {
      const bool more = HandOver(std::exchange(m_byReceiveBuf, ByteArray()));
      if (!m_TcpClient) return false;
      if (!more) return Park(data, size), false;
    }
  }
  return true;
}

bool Connector::HandOver(ByteArray payload) {
  m_readHeadSize = 0;
  if (!OnReceiveData) return true;
  const bool more = OnReceiveData(m_BufferInfo.nBufferId, std::move(payload));
  m_wakeOwner.store(true, std::memory_order_relaxed);
  return more;
}

void Connector::Park(const std::uint8_t* data, std::size_t size) {
  m_receiveParked = true;
  m_parkedBytes.assign(data, data + size);
}

void Connector::ResumeReceive() {
  asio::post(*m_Context, [self = shared_from_this()] {
    {
      std::lock_guard lock(self->m_Lock);
      if (!self->m_TcpClient || !self->m_receiveParked) return;
      self->m_receiveParked = false;
      const ByteArray parked = std::exchange(self->m_parkedBytes, ByteArray());
      try {
        // The bytes read before the stop come first; they may fill the queue again.
        if (self->ReceiveBytes(parked.data(), parked.size())) self->ReadAvailable();
      } catch (const std::exception& e) {
        self->ReadStartFailed(e);
      }
    }
    self->WakeOwner();
  });
}

bool Connector::IsReceiveParked() const {
  std::lock_guard lock(m_Lock);
  return m_receiveParked;
}

// The peer closed the connection (a read yielded no bytes). This records NE_OutOfWorking at
// either point of the read loop: the connection no longer works, and the scripts treat it as a
// network loss like a failed connect, not as a corrupt header or payload.
void Connector::PeerClosed() { StopConnect(eNetError::NE_OutOfWorking, {}, true); }

void Connector::ReadFailed(const std::error_code& ec) {
  if (m_readHeadSize < NetDefine::HEAD_LENGTH) {
    NetTool::LogWarning("ReceiveHeadCallBack Exception:" + SocketError::FullText(ec));
    StopConnect(eNetError::NE_HeadDataError, {}, true);
  } else {
    NetTool::LogWarning("ReceivePackDataCallBack Exception1:" + SocketError::FullText(ec));
    StopConnect(eNetError::NE_PackDataError, {}, true);
  }
}

void Connector::ReadStartFailed(const std::exception& e) {
  if (m_readHeadSize == 0)
    StartFailed("ReceiveHead Exception:", e, eNetError::NE_HeadDataError);
  else if (m_readHeadSize < NetDefine::HEAD_LENGTH)
    StartFailed("ReceiveHeadCallBack Exception2:", e, eNetError::NE_HeadDataError);
  else if (m_BufferInfo.nReadSize == 0)
    StartFailed("ReceiveHeadCallBack Exception3:", e, eNetError::NE_PackDataError);
  else
    StartFailed("ReceivePackDataCallBack Exception2:", e, eNetError::NE_PackDataError);
}

void Connector::StartFailed(const char* what, const std::exception& e, eNetError reason) {
  NetTool::LogWarning(what + FullText(e));
  StopConnect(reason, {}, true);
}

void Connector::SendToServer(ByteArray byData) {
  {
    std::lock_guard lock(m_Lock);
    SendLocked(std::move(byData));
  }
  // A write made here may have stopped the connection.
  WakeOwner();
}

void Connector::SendLocked(ByteArray byData) {
  if (!m_TcpClient || m_CurNetState.load() != eNetState::Working) return;
  const std::size_t length = byData.size();
  if (!isSending && m_sendBytesQueue.empty() && !FrameLengthOk(length)) {
    // Nothing is ahead of it: its turn is now.
    StopConnect(eNetError::NE_WriteBufferOverflow, "BuffSize=" + std::to_string(length), true);
    return;
  }
  m_sendBytesQueue.push_back(std::move(byData));
  if (isSending || m_writePosted) return;
  if (SendBatch* batch = SendBatch::Current()) {
    m_writePosted = true;
    batch->connectors_.push_back(shared_from_this());
  } else {
    // Nothing is ahead of it: written now, on this thread, which spares a round trip its
    // hand-over to the I/O thread and that thread's wake-up.
    WriteFrames();
  }
}

void Connector::PostWrites(const std::vector<std::shared_ptr<Connector>>& connectors) {
  try {
    asio::post(*connectors.front()->m_Context, [connectors] {
      for (const auto& connector : connectors) connector->WriteQueued();
    });
  } catch (const std::exception&) {
    // Not handed over (no memory for it): written on this thread instead.
    for (const auto& connector : connectors) connector->WriteQueued();
  }
}

void Connector::WriteQueued() {
  {
    std::lock_guard lock(m_Lock);
    m_writePosted = false;
    if (m_TcpClient && !isSending) WriteFrames();
  }
  WakeOwner();
}

SendBatch*& SendBatch::Current() {
  thread_local SendBatch* current = nullptr;
  return current;
}

SendBatch::SendBatch() : outermost_(Current() == nullptr) {
  if (outermost_) Current() = this;
}

SendBatch::~SendBatch() {
  if (!outermost_) return;
  Current() = nullptr;
  if (!connectors_.empty()) Connector::PostWrites(connectors_);
}

std::optional<std::size_t> Connector::GatherFrames() {
  std::size_t taken = 0;
  std::size_t bytes = 0;
  for (; taken < m_sendBytesQueue.size() && bytes < kGatherBytes; ++taken) {
    const std::size_t length = m_sendBytesQueue[taken].size();
    if (!FrameLengthOk(length)) {
      if (taken == 0) return length;
      break;  // its turn comes once the frames before it are out
    }
    bytes += NetDefine::HEAD_LENGTH + length;
  }
  if (taken == 0) return std::nullopt;
  ByteArray frames(bytes);
  std::uint8_t* out = frames.data();
  for (std::size_t i = 0; i < taken; ++i) {
    const ByteArray& payload = m_sendBytesQueue[i];
    if (m_sendBuffId == kLastFrameId) m_sendBuffId = 1;
    PutU32(out, m_sendBuffId++);
    PutU32(out + 4, static_cast<std::uint32_t>(payload.size()));
    std::memcpy(out + NetDefine::HEAD_LENGTH, payload.data(), payload.size());
    out += NetDefine::HEAD_LENGTH + payload.size();
  }
  m_sendBytesQueue.erase(m_sendBytesQueue.begin(), m_sendBytesQueue.begin() + static_cast<std::ptrdiff_t>(taken));
  m_sendFrame = std::move(frames);
  m_sendOffset = 0;
  isSending = true;
  return std::nullopt;
}

// asio sends with MSG_NOSIGNAL, so a closed peer fails the write instead of raising SIGPIPE.
void Connector::WriteFrames() {
  while (m_TcpClient) {
    if (!isSending) {
      if (const auto bad = GatherFrames()) {
        StopConnect(eNetError::NE_WriteBufferOverflow, "BuffSize=" + std::to_string(*bad), true);
        return;
      }
      if (!isSending) return;
    }
    std::error_code ec;
    const std::size_t bytes = m_TcpClient->write_some(
        asio::buffer(m_sendFrame.data() + m_sendOffset, m_sendFrame.size() - m_sendOffset), ec);
    if (!ec) m_sendOffset += bytes;
    if (ec || m_sendOffset < m_sendFrame.size()) {
      try {
        StartWrite();
      } catch (const std::exception& e) {
        StartFailed("SendToServer Exception:", e, eNetError::NE_WriteBufferError);
      }
      return;
    }
    isSending = false;
    m_sendFrame = ByteArray();
  }
}

void Connector::WriteBeforeClose() {
  if (isSending || m_CurNetState.load() != eNetState::Working) return;
  while (!GatherFrames() && isSending) {
    std::error_code ec;
    const std::size_t bytes = m_TcpClient->write_some(asio::buffer(m_sendFrame), ec);
    isSending = false;
    if (ec || bytes < m_sendFrame.size()) return;
  }
}

void Connector::StartWrite() {
  m_TcpClient->async_write_some(
      asio::buffer(m_sendFrame.data() + m_sendOffset, m_sendFrame.size() - m_sendOffset),
      [self = shared_from_this()](const std::error_code& ec, std::size_t bytes) {
        self->SendToServerCallBack(ec, bytes);
        self->WakeOwner();
      });
}

void Connector::SendToServerCallBack(const std::error_code& ec, std::size_t bytes) {
  std::lock_guard lock(m_Lock);
  if (!m_TcpClient) return;
  if (ec) {
    NetTool::LogWarning("SendToServerCallBack Exception:" + SocketError::FullText(ec));
    StopConnect(eNetError::NE_WriteBufferError, {}, true);
    return;
  }
  // A write may take part of what was gathered: the rest is written on before anything else.
  m_sendOffset += bytes;
  if (m_sendOffset == m_sendFrame.size()) {
    isSending = false;
    m_sendFrame = ByteArray();
  }
  WriteFrames();
}

void Connector::StopConnect(eNetError reason, std::string_view txt, bool sendCallback) {
  // The test for a socket is made under the lock, so two stops on different threads cannot
  // both pass it.
  std::lock_guard lock(m_Lock);
  if (!m_TcpClient) return;
  WriteBeforeClose();
  std::error_code ignored;
  m_TcpClient->close(ignored);
  m_TcpClient.reset();
  if (m_PendingSocket >= 0) ::close(std::exchange(m_PendingSocket, -1));
  m_receiveParked = false;
  m_parkedBytes = ByteArray();
  SetCurNetState(eNetState::None);
  NetTool::Log("StopConnect " + m_sAddressPort);
  m_LastNetError.store(reason);
  if (const char* warning = StopWarning(reason)) {
    std::string line(warning);
    line.append(txt);
    NetTool::LogWarning(line);
  }
  if (sendCallback && StopConnectCallback && network) {
    network->DoStopConnectCallback.store(true);
    m_wakeOwner.store(true, std::memory_order_relaxed);
  }
}

// Called by every completion once it has returned and the lock is free: a frame driver
// waiting for work wakes up only now, so that its first call into this connector (the reply
// that a handler sends) does not find the lock still held and sleep on it.
void Connector::WakeOwner() {
  if (m_wakeOwner.exchange(false, std::memory_order_relaxed)) engine::FrameWake::Notify();
}

std::optional<int> Connector::ProbeSend() {
  std::lock_guard lock(m_Lock);
  if (!m_TcpClient) return std::nullopt;
  const ssize_t sent = ::send(m_TcpClient->native_handle(), nullptr, 0, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent < 0) return SocketError::FromErrno(errno);
  return 0;
}

}  // namespace QelNet
