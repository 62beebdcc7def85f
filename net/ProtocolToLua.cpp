#include "net/ProtocolToLua.h"

namespace QelNet {

void ProtocolToLua::RegisterAllinOneMsgToLua(ProtocolHandlerToLua handler) {
  mAllinOneHandlers = std::move(handler);
}

bool ProtocolToLua::EnqueueProtocolMsg(ByteArray data) {
  std::lock_guard lock(m_Lock);
  m_Bytes += data.size();
  ProtocolMsgs.push_back(ProtocolMsgToLua{std::move(data)});
  m_Count.fetch_add(1, std::memory_order_release);
  if (m_MaxBytes != 0 && m_Bytes >= m_MaxBytes) m_Full = true;
  return !m_Full;
}

std::optional<ProtocolToLua::ProtocolMsgToLua> ProtocolToLua::DequeueProtocolMsg() {
  if (m_Count.load(std::memory_order_acquire) == 0) return std::nullopt;
  bool resume = false;
  std::optional<ProtocolMsgToLua> entry;
  {
    std::lock_guard lock(m_Lock);
    if (ProtocolMsgs.empty()) return std::nullopt;
    entry.emplace(std::move(ProtocolMsgs.front()));
    ProtocolMsgs.pop_front();
    m_Count.fetch_sub(1, std::memory_order_relaxed);
    m_Bytes -= entry->data.size();
    if (m_Full && m_Bytes <= m_MaxBytes / 2) {
      m_Full = false;
      resume = true;
    }
  }
  // Outside the lock: resuming reaches the connector, whose lock is never taken under ours.
  if (resume && m_Resume) m_Resume();
  return entry;
}

std::uint64_t ProtocolToLua::QueuedBytes() const {
  std::lock_guard lock(m_Lock);
  return m_Bytes;
}

bool ProtocolToLua::IsFull() const {
  std::lock_guard lock(m_Lock);
  return m_Full;
}

void ProtocolToLua::ProcessMsg() {
  while (auto entry = DequeueProtocolMsg()) {
    if (mAllinOneHandlers) mAllinOneHandlers(entry->data);
  }
}

}  // namespace QelNet
