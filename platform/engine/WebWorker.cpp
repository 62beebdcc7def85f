#include "platform/engine/WebWorker.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace engine {
namespace {

// Set for good when the worker is destroyed at process exit; trivially destructible, so it
// outlives every other static.
std::atomic<bool> g_workerGone{false};

constexpr const char* kStoppedError = WebRequest::kStoppedError;
constexpr const char* kPartSuffix = ".download";
constexpr long kFileBufferBytes = 256 * 1024;
constexpr curl_off_t kMaxReserve = 64 * 1024 * 1024;

CURLM* Multi(void* handle) { return static_cast<CURLM*>(handle); }

}  // namespace

// One running transfer; owned and touched by the worker thread only.
struct WebWorker::Transfer {
  std::shared_ptr<WebRequestState> request;
  CURL* easy = nullptr;
  std::string body;
  std::string statusLine;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  // Body written to a file: bytes go to partPath, renamed over filePath on success (the same
  // path when written in place).
  std::string filePath;
  std::string partPath;
  int fd = -1;
  std::string writeError;
  std::uint64_t received = 0;
  // The body kept so far (in memory or written) and, when asked for, its CRC-32.
  std::uint64_t kept = 0;
  uLong crc = crc32(0L, Z_NULL, 0);

  bool ToFile() const { return !filePath.empty(); }

  // Counts bytes kept as the body, into the CRC-32 from the offset the request asks for.
  void Keep(const char* data, size_t length) {
    if (const auto& from = request->options.crc32From; from && kept + length > *from) {
      const size_t skip = kept < *from ? static_cast<size_t>(*from - kept) : 0;
      crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data) + skip, length - skip);
    }
    kept += length;
  }

  // Creates (or empties) the file that receives the body.
  bool OpenFile() {
    fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd >= 0;
  }

  bool WriteFile(const char* data, size_t length) {
    while (length > 0) {
      const ssize_t n = ::write(fd, data, length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      length -= static_cast<size_t>(n);
    }
    return true;
  }

  // Closes and removes the partial file, if any.
  void DiscardFile() {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
    if (!partPath.empty()) {
      std::error_code ec;
      std::filesystem::remove(partPath, ec);
    }
  }

  ~Transfer() {
    DiscardFile();
    if (easy) curl_easy_cleanup(easy);
  }
};

namespace {

bool IsSuccessStatus(long code) { return code == 0 || (code >= 200 && code <= 299); }

std::string BodyTooLarge(std::uint64_t limit) {
  return "Body larger than " + std::to_string(limit) + " bytes";
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<WebWorker::Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
      line.remove_suffix(1);
    transfer->statusLine.assign(line);
  }
  return size * count;
}

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<WebWorker::Transfer*>(user);
  const size_t length = size * count;
  WebRequestState& request = *transfer->request;

  curl_off_t announced = -1;
  if (curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
      CURLE_OK)
    request.totalBytes.store(announced >= 0 ? announced : -1, std::memory_order_relaxed);
  request.downloadedBytes.fetch_add(length, std::memory_order_relaxed);

  // An aborted request stops here rather than at the worker's next look at its commands.
  if (request.done.load(std::memory_order_acquire)) return 0;
  transfer->received += length;
  const std::uint64_t limit = request.options.maxBodyBytes;
  if (limit > 0 && transfer->received > limit) {
    transfer->writeError = BodyTooLarge(limit);
    transfer->body = std::string();
    return 0;
  }

  if (!transfer->ToFile()) {
    // One allocation for an announced body (within reason: the size comes from the server).
    if (transfer->body.empty() && announced > 0 && announced <= kMaxReserve)
      transfer->body.reserve(static_cast<size_t>(announced));
    transfer->body.append(data, length);
    transfer->Keep(data, length);
    return length;
  }
  long code = 0;
  curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &code);
  if (!IsSuccessStatus(code)) return length;  // an error page is never written as the file
  if (transfer->fd < 0 && !transfer->OpenFile()) {
    transfer->writeError = "Cannot create file: " + transfer->partPath;
    return 0;
  }
  if (!transfer->WriteFile(data, length)) {
    transfer->writeError = "Cannot write file: " + transfer->partPath;
    return 0;
  }
  transfer->Keep(data, length);
  return length;
}

}  // namespace

namespace {

// The worker of this process. A child made by fork inherits the parent's worker object but not
// its thread: it leaves that object alone and starts a worker of its own.
struct WorkerSlot {
  std::mutex mutex;
  WebWorker* worker = nullptr;
  pid_t owner = 0;
  ~WorkerSlot() {
    g_workerGone.store(true);
    if (worker && owner == ::getpid()) delete worker;
  }
};

WorkerSlot& Slot() {
  static WorkerSlot slot;
  return slot;
}

}  // namespace

WebWorker* WebWorker::Instance() {
  if (g_workerGone.load()) return nullptr;
  WorkerSlot& slot = Slot();
  std::lock_guard lock(slot.mutex);
  const pid_t self = ::getpid();
  if (!slot.worker || slot.owner != self) {
    slot.worker = new WebWorker();
    slot.owner = self;
  }
  return slot.worker;
}

WebWorker::WebWorker() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
  ApplyLimits();
  thread_ = std::thread([this] { Run(); });
}

WebWorker::~WebWorker() {
  {
    std::lock_guard lock(queueMutex_);
    stopping_ = true;
    curl_multi_wakeup(Multi(multi_));
  }
  if (thread_.joinable()) thread_.join();
  curl_multi_cleanup(Multi(multi_));
}

void WebWorker::Push(Command command) {
  std::lock_guard lock(queueMutex_);
  if (stopping_) {
    if (command.request) command.request->Complete(0, kStoppedError, {});
    return;
  }
  queue_.push_back(std::move(command));
  // Under the lock, so the multi handle cannot be cleaned up meanwhile.
  curl_multi_wakeup(Multi(multi_));
}

void WebWorker::Submit(std::shared_ptr<WebRequestState> request) {
  Push({Command::Kind::Add, std::move(request)});
}

void WebWorker::Cancel(std::shared_ptr<WebRequestState> request) {
  Push({Command::Kind::Cancel, std::move(request)});
}

void WebWorker::SetMaxHostConnections(int count) {
  maxHostConnections_.store(count < 1 ? 1 : count);
  Push({Command::Kind::Limits, nullptr});
}

void WebWorker::CloseIdleConnections() { Push({Command::Kind::CloseIdle, nullptr}); }

void WebWorker::ApplyLimits() {
  curl_multi_setopt(Multi(multi_), CURLMOPT_MAX_HOST_CONNECTIONS,
                    static_cast<long>(maxHostConnections_.load()));
}

// The connection pool lives in the multi handle: a fresh handle closes every idle connection.
void WebWorker::ResetConnectionsIfIdle() {
  if (!closeIdlePending_ || !transfers_.empty()) return;
  closeIdlePending_ = false;
  CURLM* fresh = curl_multi_init();
  if (!fresh) return;
  CURLM* old = nullptr;
  {
    std::lock_guard lock(queueMutex_);
    old = Multi(multi_);
    multi_ = fresh;
    if (!queue_.empty()) curl_multi_wakeup(fresh);  // its wake-up went to the old handle
  }
  curl_multi_cleanup(old);
  ApplyLimits();
}

void WebWorker::Run() {
  std::vector<Command> commands;
  for (;;) {
    bool stop = false;
    {
      std::lock_guard lock(queueMutex_);
      commands.swap(queue_);
      stop = stopping_;
    }
    for (auto& command : commands) {
      switch (command.kind) {
        case Command::Kind::Add: StartTransfer(std::move(command.request)); break;
        case Command::Kind::Cancel: DropTransfer(command.request.get()); break;
        case Command::Kind::Limits: ApplyLimits(); break;
        case Command::Kind::CloseIdle:
          closeIdlePending_ = true;
          ResetConnectionsIfIdle();  // before the requests queued after it start
          break;
      }
    }
    commands.clear();
    if (stop) break;
    ResetConnectionsIfIdle();

    int running = 0;
    curl_multi_perform(Multi(multi_), &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(Multi(multi_), &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      const CURLcode result = message->data.result;
      Transfer* transfer = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
      if (transfer) FinishTransfer(transfer, result);
    }
    ResetConnectionsIfIdle();
    // Returns early on socket activity, on curl's own next timer and on a wake-up.
    curl_multi_poll(Multi(multi_), nullptr, 0, 1000, nullptr);
  }

  for (auto& [request, transfer] : transfers_) {
    curl_multi_remove_handle(Multi(multi_), transfer->easy);
    request->Complete(0, kStoppedError, {});
  }
  transfers_.clear();
}

void WebWorker::StartTransfer(std::shared_ptr<WebRequestState> request) {
  if (request->done.load(std::memory_order_acquire)) return;  // aborted before it started
  auto transfer = std::make_unique<Transfer>();
  transfer->request = request;
  const WebRequestOptions& options = request->options;
  if (!options.downloadFile.empty()) {
    transfer->filePath = options.downloadFile;
    transfer->partPath = options.downloadFile + (options.downloadInPlace ? "" : kPartSuffix);
  }
  CURL* easy = curl_easy_init();
  if (!easy) {
    request->Complete(0, "Cannot create a transfer", {});
    return;
  }
  transfer->easy = easy;
  curl_easy_setopt(easy, CURLOPT_URL, request->url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, options.maxRedirects > 0 ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, options.maxRedirects);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  if (options.lowSpeedTime.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedLimit);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.lowSpeedTime.count()));
  }
  if (options.maxBodyBytes > 0) {
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<std::uint64_t>(options.maxBodyBytes, INT64_MAX)));
  }
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "quillmarsh");
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
  // A body bound for a file arrives in large pieces, so that it takes few writes.
  if (transfer->ToFile()) curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kFileBufferBytes);

  if (curl_multi_add_handle(Multi(multi_), easy) != CURLM_OK) {
    request->Complete(0, "Cannot start a transfer", {});
    return;
  }
  transfers_.emplace(request.get(), std::move(transfer));
}

void WebWorker::FinishTransfer(Transfer* transfer, int curlCode) {
  const auto code = static_cast<CURLcode>(curlCode);
  long status = 0;
  curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);

  std::string error;
  if (code == CURLE_FILESIZE_EXCEEDED) {
    error = BodyTooLarge(transfer->request->options.maxBodyBytes);
    transfer->body.clear();
  } else if (code != CURLE_OK) {
    if (!transfer->writeError.empty())
      error = transfer->writeError;
    else if (transfer->errorBuffer[0] != '\0')
      error = transfer->errorBuffer;
    else
      error = curl_easy_strerror(code);
  } else if (!IsSuccessStatus(status)) {
    error = transfer->statusLine.empty() ? "HTTP " + std::to_string(status) : transfer->statusLine;
  }

  if (transfer->ToFile() && error.empty()) {
    const bool closed = (transfer->fd >= 0 || transfer->OpenFile()) && ::close(transfer->fd) == 0;
    transfer->fd = -1;
    if (!closed) error = "Cannot write file: " + transfer->partPath;
  }

  // A failed download's partial file is gone before the request reports itself done.
  if (transfer->ToFile() && !error.empty()) transfer->DiscardFile();

  std::shared_ptr<WebRequestState> request = transfer->request;
  // The finished file is moved into place only if the request was not aborted meanwhile.
  request->Complete(status, std::move(error), std::move(transfer->body), [transfer] {
    transfer->request->bodyBytes = transfer->kept;
    transfer->request->bodyCrc32 = static_cast<std::uint32_t>(transfer->crc);
    if (!transfer->ToFile()) return std::string();
    std::error_code ec;
    if (transfer->partPath != transfer->filePath)
      std::filesystem::rename(transfer->partPath, transfer->filePath, ec);
    if (ec) {
      transfer->DiscardFile();
      return "Cannot write file: " + transfer->filePath;
    }
    transfer->partPath.clear();
    return std::string();
  });
  curl_multi_remove_handle(Multi(multi_), transfer->easy);
  transfers_.erase(request.get());
}

void WebWorker::DropTransfer(WebRequestState* request) {
  auto it = transfers_.find(request);
  if (it == transfers_.end()) return;
  curl_multi_remove_handle(Multi(multi_), it->second->easy);
  transfers_.erase(it);
}

}  // namespace engine
