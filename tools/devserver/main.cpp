// quillmarsh-devserver: a framed TCP server on loopback for the client's development and tests.
// By default it answers as the example's login and game server (login with a whole account,
// heartbeats, the example's requests); --handler echo or close give the bare test behaviours.
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/signal_set.hpp>

#include "tools/devserver/DevServer.h"
#include "tools/devserver/GameServer.h"
#include "tools/devserver/Handlers.h"
#include "tools/devserver/HotUpdateHttp.h"

int main(int argc, char** argv) {
  CLI::App app{"Framed TCP dev server on loopback"};
  std::string host = "127.0.0.1";
  int port = 0;
  int threads = 1;
  std::string behaviour = "game";
  app.add_option("--host", host, "address to listen on");
  app.add_option("--port", port, "port to listen on (0: any free port)")->check(CLI::Range(0, 65535));
  app.add_option("--threads", threads, "server threads")->check(CLI::Range(1, 64));
  app.add_option("--handler", behaviour, "behaviour for every frame")
      ->check(CLI::IsMember({"game", "echo", "close"}));
  std::string httpRoot;
  int httpPort = 0;
  app.add_option("--http-root", httpRoot, "folder served over HTTP as the hot-update server");
  app.add_option("--http-port", httpPort, "port of the hot-update server (0: any free port)")
      ->check(CLI::Range(0, 65535));
  CLI11_PARSE(app, argc, argv);

  std::error_code badHost;
  asio::ip::make_address(host, badHost);
  if (badHost) {
    std::fprintf(stderr, "quillmarsh-devserver: --host %s is not an IP address\n", host.c_str());
    return 1;
  }

  std::unique_ptr<devserver::HotUpdateHttp> http;
  if (!httpRoot.empty()) {
    try {
      http = std::make_unique<devserver::HotUpdateHttp>(httpRoot, host,
                                                        static_cast<std::uint16_t>(httpPort));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quillmarsh-devserver: %s\n", e.what());
      return 1;
    }
    std::printf("quillmarsh-devserver serving %s over HTTP on %s:%u\n", httpRoot.c_str(),
                host.c_str(), static_cast<unsigned>(http->Port()));
  }

  devserver::HandlerTable table;
  if (behaviour == "game") {
    table = devserver::GameServer::Handlers();
  } else {
    table.fallback =
        behaviour == "close" ? devserver::Handlers::CloseOnFrame() : devserver::Handlers::Echo();
  }

  devserver::DevServer::Options options;
  options.host = host;
  options.port = static_cast<std::uint16_t>(port);
  options.threads = threads;
  std::unique_ptr<devserver::DevServer> listening;
  try {
    listening = std::make_unique<devserver::DevServer>(std::move(table), options);
  } catch (const std::exception& e) {
    // A taken port or a host that is not an address: say which, and stop.
    std::fprintf(stderr, "quillmarsh-devserver: cannot listen on %s:%d: %s\n", host.c_str(), port, e.what());
    if (http) http->Stop();
    return 1;
  }
  devserver::DevServer& server = *listening;
  std::printf("quillmarsh-devserver listening on %s:%u (%s)\n", host.c_str(),
              static_cast<unsigned>(server.Port()), behaviour.c_str());
  std::fflush(stdout);

  asio::io_context signals_context;
  asio::signal_set signals(signals_context, SIGINT, SIGTERM);
  signals.async_wait([](const std::error_code&, int) {});
  signals_context.run();
  server.Stop();
  if (http) http->Stop();
  return 0;
}
