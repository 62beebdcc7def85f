#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "tools/devserver/Frames.h"

namespace devserver {

class Session;

// One frame received by a session.
struct Request {
  std::uint32_t frameId = 0;
  // The whole frame as it arrived: header, then payload.
  ByteArray frame;
  // The payload decoded as an envelope; empty when it is not one.
  std::optional<Envelope> envelope;

  std::span<const std::uint8_t> Payload() const {
    return std::span<const std::uint8_t>(frame).subspan(kHeadLength);
  }
};

using AcceptHandler = std::function<void(Session&)>;
using FrameHandler = std::function<void(Session&, const Request&)>;
using EndHandler = std::function<void(Session&)>;

// What a server does: on accept, per received frame (by the envelope's Method, else the
// fallback), and when a session ends. Every handler runs on the session's strand, so the
// handlers of one session never overlap.
struct HandlerTable {
  AcceptHandler onAccept;
  std::map<std::string, FrameHandler, std::less<>> byMethod;
  FrameHandler fallback;
  EndHandler onEnd;

  const FrameHandler* Find(const Request& request) const {
    if (request.envelope) {
      auto it = byMethod.find(request.envelope->method);
      if (it != byMethod.end()) return &it->second;
    }
    return fallback ? &fallback : nullptr;
  }
};

}  // namespace devserver
