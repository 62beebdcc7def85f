#pragma once
#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "net/NetDefine.h"

namespace QelNet {

// The one handler of every received payload.
using ProtocolHandlerToLua = std::function<void(const ByteArray&)>;

// The receive queue of one connection attempt: I/O threads put payloads in, the main thread
// delivers them to the handler. The queue's lock guards only its entries; the handler runs
// outside it.
class ProtocolToLua {
 public:
  // One queued entry: a received payload exactly as it arrived.
  struct ProtocolMsgToLua {
    ByteArray data;
  };

  void RegisterAllinOneMsgToLua(ProtocolHandlerToLua handler);
  void EnqueueProtocolMsg(ByteArray data);
  std::optional<ProtocolMsgToLua> DequeueProtocolMsg();
  // Whether an entry waits, without the lock.
  bool HasMessages() const { return m_Count.load(std::memory_order_acquire) != 0; }
  // Delivers every waiting payload, also those that arrive meanwhile, until the queue is
  // empty. A handler that throws ends the loop; its payload is consumed, the rest stay.
  void ProcessMsg();

 private:
  ProtocolHandlerToLua mAllinOneHandlers;
  std::deque<ProtocolMsgToLua> ProtocolMsgs;
  // Entries in ProtocolMsgs, readable without the lock: an empty queue is seen at once.
  std::atomic<std::size_t> m_Count{0};
  std::mutex m_Lock;
};

}  // namespace QelNet
