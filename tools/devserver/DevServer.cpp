#include "tools/devserver/DevServer.h"

#include <algorithm>

#include <asio/dispatch.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>

namespace devserver {

DevServer::DevServer(HandlerTable handlers) : DevServer(std::move(handlers), Options()) {}

DevServer::DevServer(HandlerTable handlers, Options options)
    : options_(std::move(options)),
      handlers_(std::make_shared<const HandlerTable>(std::move(handlers))),
      context_(options_.threads),
      work_(asio::make_work_guard(context_)),
      acceptor_(asio::make_strand(context_)) {
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(options_.host), options_.port);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(options_.backlog);
  port_ = acceptor_.local_endpoint().port();
  if (options_.acceptAtStart) StartAccepting();
  for (int i = 0; i < std::max(1, options_.threads); ++i)
    threads_.emplace_back([this] { context_.run(); });
}

DevServer::~DevServer() { Stop(); }

void DevServer::StartAccepting() {
  asio::post(acceptor_.get_executor(), [this] {
    if (accepting_ || stopped_) return;
    accepting_ = true;
    Accept();
  });
}

void DevServer::Accept() {
  acceptor_.async_accept(asio::make_strand(context_),
                         [this](const std::error_code& ec, asio::ip::tcp::socket socket) {
                           if (ec) return;  // closed by Stop
                           std::shared_ptr<Session> session;
                           {
                             std::lock_guard lock(mutex_);
                             if (stopped_) return;  // the socket closes with the handler
                             const std::uint64_t id = nextId_++;
                             session = std::make_shared<Session>(
                                 std::move(socket), handlers_, id, [this](std::uint64_t ended) {
                                   std::lock_guard inner(mutex_);
                                   sessions_.erase(ended);
                                 });
                             sessions_.emplace(id, session);
                           }
                           session->Start();
                           Accept();
                         });
}

void DevServer::Stop() {
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    for (auto& [id, session] : sessions_) sessions.push_back(session);
  }
  asio::post(acceptor_.get_executor(), [this] {
    std::error_code ignored;
    acceptor_.close(ignored);
  });
  for (auto& session : sessions) session->Abort();
  sessions.clear();
  // The threads return once the aborts have run and no operation is left.
  work_.reset();
  for (auto& t : threads_) t.join();
  threads_.clear();
  std::lock_guard lock(mutex_);
  sessions_.clear();
}

std::size_t DevServer::SessionCount() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

void DevServer::ForEachSession(const std::function<void(Session&)>& f) const {
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, session] : sessions_) sessions.push_back(session);
  }
  for (auto& session : sessions) f(*session);
}

}  // namespace devserver
