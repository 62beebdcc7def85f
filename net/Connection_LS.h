#pragma once
#include <functional>

#include "net/NetWork.h"

// The connection to the login server: every received payload goes, undecoded, to the script
// function LuaMsgToLua.
class Connection_LS : public NetWork {
 public:

  Connection_LS() = default;
  ~Connection_LS() override;

  // The singleton, created on first use; main thread only. It lives to the process end.
  static Connection_LS& Instance();

  // Calls LuaMsgToLua with data; raises an error when none is set.
  void MsgToLua(const QelNet::ByteArray& data);
  // Does nothing.
  void CloseConnect(std::string_view method, const void* o);

  MsgFunction LuaMsgToLua;

 protected:
  void InitialProtocol() override;
  void OnStateChange(QelNet::eNetState netState) override;
};
