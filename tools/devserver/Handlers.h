#pragma once
// Stock behaviours for a HandlerTable: echo, scripted replies, closing and malformed frames.
#include <chrono>
#include <vector>

#include "tools/devserver/HandlerTable.h"

namespace devserver {

class Handlers {
 public:
  // Sends every received payload back as a frame.
  static FrameHandler Echo();
  // Answers every request with the given payloads, one frame each, in order.
  static FrameHandler Reply(std::vector<ByteArray> payloads);
  // Ends the stream when a frame arrives (after what was asked before).
  static FrameHandler CloseOnFrame();
  // Ends the stream as soon as a connection is accepted.
  static AcceptHandler CloseOnAccept();
  // Writes the given raw pieces on accept, each after the pause (so that the peer reads them
  // apart), then ends the stream when closeAfter is set.
  static AcceptHandler SendOnAccept(std::vector<ByteArray> pieces,
                                    std::chrono::milliseconds pause = {},
                                    bool closeAfter = false);
};

}  // namespace devserver
