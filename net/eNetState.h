#pragma once

namespace QelNet {

// Connection state of a connector; there is no value 0.
enum class eNetState : int {
  None = 1,        // no open socket: not started yet, or stopped
  Connecting = 2,  // the asynchronous connect is under way
  Working = 3,     // connected; the read loop runs and frames may be written
};

}  // namespace QelNet
