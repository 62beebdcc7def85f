#pragma once
#include <functional>

#include "net/NetWork.h"

// The connection to the game server: every received payload goes, undecoded, to LuaMsgToLua;
// a stop that asked for the stop callback runs LuaStopConnectCallback at the next Update; the
// scripts ask for the heartbeat. Robot mode makes further instances of its own.
class Connection_GS : public NetWork {
 public:
  using StopFunction = std::function<void()>;

  Connection_GS() = default;
  ~Connection_GS() override;

  // The singleton, created on first use; main thread only. It lives to the process end.
  static Connection_GS& Instance();

  // Calls LuaMsgToLua with data; raises an error when none is set.
  void MsgToLua(const QelNet::ByteArray& data);
  // Sends an empty Server_HeartBeat (dropped unless the connection works).
  void ReciveHeartBeat();
  // Does nothing.
  void CloseConnect(std::string_view method, const void* o);

  StopFunction LuaStopConnectCallback;
  MsgFunction LuaMsgToLua;

 protected:
  void InitialProtocol() override;
  void OnStateChange(QelNet::eNetState netState) override;
  void StopConnectCallback() override;
};
