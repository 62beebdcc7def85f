#include "tools/devserver/HotUpdateHttp.h"

#include <httplib.h>
#include <sys/socket.h>

#include <filesystem>
#include <stdexcept>

namespace devserver {

HotUpdateHttp::HotUpdateHttp(const std::string& root, const std::string& host, std::uint16_t port)
    : server_(std::make_unique<httplib::Server>()) {
  if (!std::filesystem::is_directory(root))
    throw std::runtime_error("hot-update folder not found: " + root);
  // The mount point serves files below root only (no "..", no absolute paths).
  if (!server_->set_mount_point("/", root))
    throw std::runtime_error("cannot serve the folder " + root);
  server_->set_file_extension_and_mimetype_mapping("ab", "application/octet-stream");
  server_->set_file_extension_and_mimetype_mapping("txt", "text/plain; charset=utf-8");
  server_->set_keep_alive_max_count(100000);
  server_->set_tcp_nodelay(true);
  // Address reuse only (a port left in TIME_WAIT is taken again at once); the library's default
  // of port reuse would let a second server share a port that is taken.
  server_->set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  const int bound = port == 0 ? server_->bind_to_any_port(host)
                              : (server_->bind_to_port(host, port) ? port : -1);
  if (bound <= 0)
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) +
                             " over HTTP (the port is taken, or the address is not this machine's)");
  port_ = static_cast<std::uint16_t>(bound);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop before the server runs would be lost.
  while (!server_->is_running()) std::this_thread::yield();
}

HotUpdateHttp::~HotUpdateHttp() { Stop(); }

void HotUpdateHttp::Stop() {
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

}  // namespace devserver
