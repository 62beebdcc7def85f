#include "net/ProtocolToLua.h"

namespace QelNet {

void ProtocolToLua::RegisterAllinOneMsgToLua(ProtocolHandlerToLua handler) {
  mAllinOneHandlers = std::move(handler);
}

void ProtocolToLua::EnqueueProtocolMsg(ByteArray data) {
  std::lock_guard lock(m_Lock);
  ProtocolMsgs.push_back(ProtocolMsgToLua{std::move(data)});
}

std::optional<ProtocolToLua::ProtocolMsgToLua> ProtocolToLua::DequeueProtocolMsg() {
  std::lock_guard lock(m_Lock);
  if (ProtocolMsgs.empty()) return std::nullopt;
  ProtocolMsgToLua entry = std::move(ProtocolMsgs.front());
  ProtocolMsgs.pop_front();
  return entry;
}

void ProtocolToLua::ProcessMsg() {
  while (auto entry = DequeueProtocolMsg()) {
    if (mAllinOneHandlers) mAllinOneHandlers(entry->data);
  }
}

}  // namespace QelNet
