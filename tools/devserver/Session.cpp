#include "tools/devserver/Session.h"

#include <asio/bind_executor.hpp>
#include <asio/dispatch.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

namespace devserver {

Session::Session(asio::ip::tcp::socket socket, std::shared_ptr<const HandlerTable> handlers,
                 std::uint64_t id, EndNotice onEnd)
    : socket_(std::move(socket)),
      strand_(asio::make_strand(socket_.get_executor())),
      timer_(strand_),
      handlers_(std::move(handlers)),
      id_(id),
      onEnd_(std::move(onEnd)) {}

void Session::Start() {
  asio::dispatch(strand_, [self = shared_from_this()] {
    std::error_code ignored;
    self->socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    if (self->handlers_->onAccept) self->handlers_->onAccept(*self);
    self->ReadHead();
  });
}

std::string Session::LocalAddress() const {
  std::error_code ec;
  const auto endpoint = socket_.local_endpoint(ec);
  if (ec) return {};
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

void Session::ReadHead() {
  if (ended_) return;
  asio::async_read(socket_, asio::buffer(head_, kHeadLength),
                   asio::bind_executor(strand_, [self = shared_from_this()](
                                                    const std::error_code& ec, std::size_t) {
                     if (ec) return self->End();
                     const auto length = static_cast<std::int32_t>(Frames::ReadU32(self->head_ + 4));
                     // A peer that breaks the framing is dropped.
                     if (length < 1 || length >= kBufferLength) return self->End();
                     self->ReadPayload(length);
                   }));
}

void Session::ReadPayload(std::int32_t length) {
  if (ended_) return;
  frame_.assign(head_, head_ + kHeadLength);
  frame_.resize(kHeadLength + static_cast<std::size_t>(length));
  asio::async_read(
      socket_, asio::buffer(frame_.data() + kHeadLength, static_cast<std::size_t>(length)),
      asio::bind_executor(strand_, [self = shared_from_this()](const std::error_code& ec,
                                                               std::size_t) {
        if (ec) return self->End();
        Request request;
        request.frameId = Frames::ReadU32(self->head_);
        request.frame = std::move(self->frame_);
        self->frame_ = ByteArray();
        request.envelope = Frames::DecodeEnvelope(request.Payload());
        self->framesReceived_.fetch_add(1);
        if (const FrameHandler* handler = self->handlers_->Find(request)) (*handler)(*self, request);
        self->ReadHead();
      }));
}

void Session::SendFrame(std::span<const std::uint8_t> payload) {
  ByteArray body(payload.begin(), payload.end());
  asio::dispatch(strand_, [self = shared_from_this(), body = std::move(body)]() mutable {
    self->Queue(Item{Frames::Frame(self->nextFrameId_++, body)});
  });
}

void Session::SendRaw(ByteArray bytes, std::chrono::milliseconds pauseBefore) {
  asio::dispatch(strand_, [self = shared_from_this(), bytes = std::move(bytes), pauseBefore]() mutable {
    self->Queue(Item{std::move(bytes), pauseBefore});
  });
}

void Session::Close() {
  asio::dispatch(strand_, [self = shared_from_this()] {
    Item item;
    item.close = true;
    self->Queue(std::move(item));
  });
}

void Session::Abort() {
  asio::dispatch(strand_, [self = shared_from_this()] {
    std::error_code ignored;
    self->socket_.set_option(asio::socket_base::linger(true, 0), ignored);
    self->End();
  });
}

void Session::Queue(Item item) {
  if (ended_ || closing_) return;
  queue_.push_back(std::move(item));
  Pump();
}

void Session::Pump() {
  if (busy_ || ended_ || queue_.empty()) return;
  busy_ = true;
  if (queue_.front().pause.count() > 0) {
    timer_.expires_after(queue_.front().pause);
    timer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
      if (ec) return self->End();
      self->Write();
    });
    return;
  }
  Write();
}

void Session::Write() {
  if (ended_) return;
  Item& item = queue_.front();
  if (item.close) {
    // An orderly close: the peer reads the end of the stream; the session ends when the peer
    // closes its side too (the read loop sees it).
    std::error_code ignored;
    socket_.shutdown(asio::socket_base::shutdown_send, ignored);
    queue_.clear();
    busy_ = false;
    closing_ = true;
    return;
  }
  asio::async_write(socket_, asio::buffer(item.bytes),
                    asio::bind_executor(strand_, [self = shared_from_this()](
                                                     const std::error_code& ec, std::size_t) {
                      if (ec || self->ended_) return self->End();
                      self->queue_.pop_front();
                      self->busy_ = false;
                      self->Pump();
                    }));
}

void Session::End() {
  if (ended_) return;
  ended_ = true;
  std::error_code ignored;
  timer_.cancel();
  socket_.close(ignored);
  queue_.clear();
  if (handlers_->onEnd) handlers_->onEnd(*this);
  if (onEnd_) onEnd_(id_);
}

}  // namespace devserver
