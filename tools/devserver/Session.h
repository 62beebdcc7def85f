#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "tools/devserver/Frames.h"
#include "tools/devserver/HandlerTable.h"

namespace devserver {

// One accepted connection. Reads frames and hands each to the server's handlers; writes
// frames and raw bytes in the order asked. Every public call may come from any thread; the
// work runs on the session's strand.
class Session : public std::enable_shared_from_this<Session> {
 public:
  using EndNotice = std::function<void(std::uint64_t)>;

  Session(asio::ip::tcp::socket socket, std::shared_ptr<const HandlerTable> handlers,
          std::uint64_t id, EndNotice onEnd);

  void Start();

  // A frame with the session's next frame id (1, 2, ...).
  void SendFrame(std::span<const std::uint8_t> payload);
  // Raw bytes, written after the given pause (to make the peer read them apart).
  void SendRaw(ByteArray bytes, std::chrono::milliseconds pauseBefore = {});
  // Ends the stream after everything asked before has been written; later sends are dropped.
  void Close();
  // Resets the connection at once (no lingering, the peer sees a reset).
  void Abort();

  std::uint64_t Id() const { return id_; }
  // The address the peer reached, as "ip:port".
  std::string LocalAddress() const;
  // Frames received so far.
  std::uint64_t FramesReceived() const { return framesReceived_.load(); }

 private:
  struct Item {
    ByteArray bytes;
    std::chrono::milliseconds pause{};
    bool close = false;
  };

  void ReadHead();
  void ReadPayload(std::int32_t length);
  void Queue(Item item);
  void Pump();
  void Write();
  void End();

  asio::ip::tcp::socket socket_;
  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer timer_;
  std::shared_ptr<const HandlerTable> handlers_;
  std::uint64_t id_;
  EndNotice onEnd_;

  std::uint8_t head_[kHeadLength] = {};
  ByteArray frame_;
  std::uint32_t nextFrameId_ = 1;
  std::deque<Item> queue_;
  bool busy_ = false;
  bool closing_ = false;
  bool ended_ = false;
  std::atomic<std::uint64_t> framesReceived_{0};
};

}  // namespace devserver
