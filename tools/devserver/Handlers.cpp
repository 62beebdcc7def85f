#include "tools/devserver/Handlers.h"

#include "tools/devserver/Session.h"

namespace devserver {

FrameHandler Handlers::Echo() {
  return [](Session& session, const Request& request) { session.SendFrame(request.Payload()); };
}

FrameHandler Handlers::Reply(std::vector<ByteArray> payloads) {
  return [payloads = std::move(payloads)](Session& session, const Request&) {
    for (const auto& payload : payloads) session.SendFrame(payload);
  };
}

FrameHandler Handlers::CloseOnFrame() {
  return [](Session& session, const Request&) { session.Close(); };
}

AcceptHandler Handlers::CloseOnAccept() {
  return [](Session& session) { session.Close(); };
}

AcceptHandler Handlers::SendOnAccept(std::vector<ByteArray> pieces,
                                     std::chrono::milliseconds pause, bool closeAfter) {
  return [pieces = std::move(pieces), pause, closeAfter](Session& session) {
    bool first = true;
    for (const auto& piece : pieces) {
      session.SendRaw(piece, first ? std::chrono::milliseconds{} : pause);
      first = false;
    }
    if (closeAfter) session.Close();
  };
}

}  // namespace devserver
