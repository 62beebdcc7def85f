#include "net/ProtocolToLua.h"

namespace QelNet {
namespace {

constexpr std::size_t kCompactAfter = 64;
constexpr std::size_t kKeepEntries = 64;

}  // namespace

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
    if (m_Head == ProtocolMsgs.size()) return std::nullopt;
    entry.emplace(std::move(ProtocolMsgs[m_Head++]));
    if (m_Head == ProtocolMsgs.size()) {
      // Room for a burst of many entries is not kept after it.
      if (ProtocolMsgs.capacity() > kKeepEntries) ProtocolMsgs = std::vector<ProtocolMsgToLua>();
      else ProtocolMsgs.clear();
      m_Head = 0;
    } else if (m_Head >= kCompactAfter && m_Head * 2 >= ProtocolMsgs.size()) {
      // A queue that never empties (payloads keep coming while they are delivered) does not
      // keep every delivered entry.
      ProtocolMsgs.erase(ProtocolMsgs.begin(), ProtocolMsgs.begin() + static_cast<std::ptrdiff_t>(m_Head));
      m_Head = 0;
    }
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
