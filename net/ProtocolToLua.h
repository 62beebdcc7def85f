#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "net/NetDefine.h"

namespace QelNet {

// The one handler of every received payload.
using ProtocolHandlerToLua = std::function<void(const ByteArray&)>;

// The receive queue of one connection attempt: I/O threads put payloads in, the main thread
// delivers them to the handler. The queue's lock guards only its entries and their byte count;
// the handler runs outside it.
//
// Bounded by the bytes it holds: an enqueue that brings them to maxBytes or more marks the
// queue full and tells the caller (the connector then stops reading), and the dequeue that
// brings a full queue down to half of maxBytes calls the resume function, outside the lock.
class ProtocolToLua {
 public:
  // One queued entry: a received payload exactly as it arrived.
  struct ProtocolMsgToLua {
    ByteArray data;
  };

  // maxBytes 0 leaves the queue unbounded.
  explicit ProtocolToLua(std::uint64_t maxBytes = 0) : m_MaxBytes(maxBytes) {}

  void RegisterAllinOneMsgToLua(ProtocolHandlerToLua handler);
  // Called on the main thread when a full queue has been delivered down to half its limit.
  // Set before any payload can arrive.
  void SetResume(std::function<void()> resume) { m_Resume = std::move(resume); }
  // Appends the payload; false when the queue is full now (it is queued all the same).
  bool EnqueueProtocolMsg(ByteArray data);
  std::optional<ProtocolMsgToLua> DequeueProtocolMsg();
  // Whether an entry waits, without the lock.
  bool HasMessages() const { return m_Count.load(std::memory_order_acquire) != 0; }
  // Payload bytes queued, and whether the queue is full (waiting to be delivered down).
  std::uint64_t QueuedBytes() const;
  bool IsFull() const;
  // Delivers every waiting payload, also those that arrive meanwhile, until the queue is
  // empty. A handler that throws ends the loop; its payload is consumed, the rest stay.
  void ProcessMsg();

 private:
  ProtocolHandlerToLua mAllinOneHandlers;
  // The entries from m_Head on wait; those before it were delivered (their bytes are gone) and
  // are dropped once the queue empties, or once they are half of it. A vector, not a deque: an
  // empty one holds no memory, and every connection (each robot's too) has one.
  std::vector<ProtocolMsgToLua> ProtocolMsgs;
  std::size_t m_Head = 0;
  // Entries in ProtocolMsgs, readable without the lock: an empty queue is seen at once.
  std::atomic<std::size_t> m_Count{0};
  std::uint64_t m_Bytes = 0;
  const std::uint64_t m_MaxBytes;
  bool m_Full = false;
  std::function<void()> m_Resume;
  mutable std::mutex m_Lock;
};

}  // namespace QelNet
