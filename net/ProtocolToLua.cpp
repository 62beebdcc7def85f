#include "net/ProtocolToLua.h"

namespace QelNet {

void ProtocolToLua::RegisterAllinOneMsgToLua(ProtocolHandlerToLua handler) {
  mAllinOneHandlers = std::move(handler);
}

void ProtocolToLua::EnqueueProtocolMsg(ByteArray data) {
  std::lock_guard lock(m_Lock);
  ProtocolMsgs.push_back(ProtocolMsgToLua{std::move(data)});
  m_Count.fetch_add(1, std::memory_order_release);
}

std::optional<ProtocolToLua::ProtocolMsgToLua> ProtocolToLua::DequeueProtocolMsg() {
  if (m_Count.load(std::memory_order_acquire) == 0) return std::nullopt;
  std::lock_guard lock(m_Lock);
  if (ProtocolMsgs.empty()) return std::nullopt;
  ProtocolMsgToLua entry = std::move(ProtocolMsgs.front());
  ProtocolMsgs.pop_front();
  m_Count.fetch_sub(1, std::memory_order_relaxed);
  return entry;
}

void ProtocolToLua::ProcessMsg() {
  while (auto entry = DequeueProtocolMsg()) {
    if (mAllinOneHandlers) mAllinOneHandlers(entry->data);
  }
}

}  // namespace QelNet
