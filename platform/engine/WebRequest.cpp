#include "platform/engine/WebRequest.h"

#include <mutex>

#include "platform/engine/WebWorker.h"

namespace engine {
namespace {

std::mutex g_defaultsMutex;
WebRequestOptions& Defaults() {
  static WebRequestOptions options;
  return options;
}

const std::string& Empty() {
  static const std::string empty;
  return empty;
}

}  // namespace

WebRequest::WebRequest(std::string url, WebRequestOptions options)
    : url_(std::move(url)), options_(std::move(options)),
      state_(std::make_shared<WebRequestState>()) {
  state_->url = url_;
  state_->options = options_;
}

WebRequest::~WebRequest() {
  if (sent_ && !isDone()) Abort();
}

std::unique_ptr<WebRequest> WebRequest::Get(std::string url, WebRequestOptions options) {
  return std::make_unique<WebRequest>(std::move(url), std::move(options));
}

WebRequestOptions WebRequest::DefaultOptions() {
  std::lock_guard lock(g_defaultsMutex);
  return Defaults();
}

void WebRequest::SetDefaultOptions(const WebRequestOptions& options) {
  std::lock_guard lock(g_defaultsMutex);
  Defaults() = options;
}

void WebRequest::SetMaxHostConnections(int count) {
  if (WebWorker* worker = WebWorker::Instance()) worker->SetMaxHostConnections(count);
}

int WebRequest::MaxHostConnections() {
  WebWorker* worker = WebWorker::Instance();
  return worker ? worker->MaxHostConnections() : 0;
}

void WebRequest::CloseIdleConnections() {
  if (WebWorker* worker = WebWorker::Instance()) worker->CloseIdleConnections();
}

void WebRequest::SendWebRequest() {
  if (sent_) return;
  sent_ = true;
  if (WebWorker* worker = WebWorker::Instance())
    worker->Submit(state_);
  else
    state_->Complete(0, kStoppedError, {});
}

bool WebRequest::isDone() const { return state_->done.load(std::memory_order_acquire); }

bool WebRequest::Wait(std::chrono::milliseconds timeout) const {
  if (!sent_) return isDone();
  std::unique_lock lock(state_->mutex);
  return state_->doneCv.wait_for(lock, timeout,
                                 [this] { return state_->done.load(std::memory_order_acquire); });
}

bool WebRequest::IsError() const { return isDone() && !state_->error.empty(); }

const std::string& WebRequest::error() const { return isDone() ? state_->error : Empty(); }

long WebRequest::responseCode() const { return isDone() ? state_->responseCode : 0; }

const std::string& WebRequest::data() const { return isDone() ? state_->body : Empty(); }

std::uint64_t WebRequest::bodyBytes() const { return isDone() ? state_->bodyBytes : 0; }

std::uint32_t WebRequest::bodyCrc32() const { return isDone() ? state_->bodyCrc32 : 0; }

std::uint64_t WebRequest::downloadedBytes() const {
  return state_->downloadedBytes.load(std::memory_order_relaxed);
}

std::int64_t WebRequest::totalBytes() const {
  return state_->totalBytes.load(std::memory_order_relaxed);
}

float WebRequest::downloadProgress() const {
  if (isDone()) return 1.0f;
  const std::int64_t total = totalBytes();
  if (total <= 0) return 0.0f;
  const double share = static_cast<double>(downloadedBytes()) / static_cast<double>(total);
  return static_cast<float>(share > 1.0 ? 1.0 : share);
}

void WebRequest::Abort() {
  if (!state_->Complete(0, kAbortedError, {})) return;
  if (!sent_) return;
  if (WebWorker* worker = WebWorker::Instance()) worker->Cancel(state_);
}

}  // namespace engine
