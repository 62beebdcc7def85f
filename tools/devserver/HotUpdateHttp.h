#pragma once
// The hot-update server of the dev servers: serves a folder over HTTP on loopback, laid out as
// the client fetches it (root/AssetBundles/GameVersionInfo.txt, root/AssetBundles/<version>/
// <platform>/<bundle>). Paths that leave the folder are refused; an unknown file is 404.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace devserver {

class HotUpdateHttp {
 public:
  // Binds host:port (0: any free port) and serves root until stopped. Throws std::runtime_error
  // when the folder does not exist or the port cannot be bound.
  HotUpdateHttp(const std::string& root, const std::string& host, std::uint16_t port);
  ~HotUpdateHttp();
  HotUpdateHttp(const HotUpdateHttp&) = delete;
  HotUpdateHttp& operator=(const HotUpdateHttp&) = delete;

  std::uint16_t Port() const { return port_; }
  void Stop();

 private:
  std::unique_ptr<httplib::Server> server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace devserver
