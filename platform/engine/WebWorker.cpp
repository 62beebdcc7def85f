#include "platform/engine/WebWorker.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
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

namespace {

// What a request has kept of its body so far: the length and, when the request asks for it, the
// CRC-32 from an offset on.
struct BodyDigest {
  std::optional<std::uint64_t> crcFrom;
  std::uint64_t kept = 0;
  uLong crc = crc32(0L, Z_NULL, 0);

  void Add(const char* data, size_t length) {
    if (crcFrom && kept + length > *crcFrom) {
      const size_t skip = kept < *crcFrom ? static_cast<size_t>(*crcFrom - kept) : 0;
      crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data) + skip, length - skip);
    }
    kept += length;
  }
  // Part of a successful result (see WebRequestState::Complete).
  void SetResult(WebRequestState& request) const {
    request.bodyBytes = kept;
    request.bodyCrc32 = static_cast<std::uint32_t>(crc);
  }
};

// A body bound for a file: bytes go to partPath, renamed over filePath on success (the same path
// when written in place). Touched on the file thread only, but for failed and, once failed is
// set, error, which the web worker reads to stop the transfer.
struct FileSink {
  std::string filePath;
  std::string partPath;
  int fd = -1;
  std::atomic<bool> failed{false};
  std::string error;

  void Fail(std::string text) {
    if (failed.load(std::memory_order_relaxed)) return;
    error = std::move(text);
    failed.store(true, std::memory_order_release);
  }

  // Creates (or empties) the file.
  bool Open() {
    fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail("Cannot create file: " + partPath);
    return fd >= 0;
  }

  void Write(const std::string& bytes) {
    if (failed.load(std::memory_order_relaxed) || (fd < 0 && !Open())) return;
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
      const ssize_t n = ::write(fd, data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Fail("Cannot write file: " + partPath);
      data += n;
      left -= static_cast<size_t>(n);
    }
  }

  // Closes the file; empty on success, else what failed.
  std::string Close() {
    if (failed.load(std::memory_order_relaxed)) return error;
    if (fd < 0 && !Open()) return error;  // an empty body still makes its file
    const bool closed = ::close(fd) == 0;
    fd = -1;
    return closed ? std::string() : "Cannot write file: " + partPath;
  }

  // Closes and removes the partial file, if any is left.
  void Discard() {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
    if (!partPath.empty()) {
      std::error_code ec;
      std::filesystem::remove(partPath, ec);
      partPath.clear();
    }
  }
};

}  // namespace

// The thread that writes the bodies bound for files, so that the web worker's time goes to the
// network: creating and writing a file costs more than receiving a small body. Work runs in the
// order it was posted. Body bytes waiting to be written are bounded: posting them waits while
// more than kMaxQueuedBytes are queued, so a disk slower than the network holds the transfers
// back rather than growing memory.
class WebWorker::FileThread {
 public:
  static constexpr size_t kMaxQueuedBytes = 8 * 1024 * 1024;

  FileThread() : thread_([this] { Run(); }) {}
  // Runs everything posted, then stops.
  ~FileThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  FileThread(const FileThread&) = delete;
  FileThread& operator=(const FileThread&) = delete;

  // Returns once the thread waits between two pieces of work; it stays there until Resume.
  void Pause() {
    std::unique_lock lock(mutex_);
    pauseAsked_ = true;
    wake_.notify_one();
    parked_.wait(lock, [this] { return paused_; });
  }
  void Resume() {
    {
      std::lock_guard lock(mutex_);
      pauseAsked_ = false;
    }
    parked_.notify_all();
  }

  void Post(std::function<void()> work, size_t bytes = 0) {
    {
      std::unique_lock lock(mutex_);
      if (bytes > 0) room_.wait(lock, [this] { return queuedBytes_ <= kMaxQueuedBytes; });
      queue_.push_back({std::move(work), bytes});
      queuedBytes_ += bytes;
    }
    wake_.notify_one();
  }

 private:
  void Run() {
    for (;;) {
      std::pair<std::function<void()>, size_t> item;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || pauseAsked_ || !queue_.empty(); });
        if (pauseAsked_) {
          paused_ = true;
          parked_.notify_all();
          parked_.wait(lock, [this] { return !pauseAsked_; });
          paused_ = false;
          continue;
        }
        if (queue_.empty()) return;
        item = std::move(queue_.front());
        queue_.pop_front();
      }
      item.first();
      if (item.second == 0) continue;
      {
        std::lock_guard lock(mutex_);
        queuedBytes_ -= item.second;
      }
      room_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable room_;
  std::condition_variable parked_;
  bool pauseAsked_ = false;
  bool paused_ = false;
  std::deque<std::pair<std::function<void()>, size_t>> queue_;
  size_t queuedBytes_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

// One running transfer; owned and touched by the worker thread only.
struct WebWorker::Transfer {
  std::shared_ptr<WebRequestState> request;
  CURL* easy = nullptr;
  std::string body;
  BodyDigest digest;  // taken here, as the bytes arrive, whether kept in memory or written
  std::string statusLine;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::string writeError;
  std::uint64_t received = 0;
  // A body bound for a file, written on the file thread.
  std::shared_ptr<FileSink> sink;
  FileThread* files = nullptr;

  bool ToFile() const { return sink != nullptr; }

  ~Transfer() {
    // A transfer dropped before it finished leaves no file.
    if (sink) files->Post([sink = std::move(sink)] { sink->Discard(); });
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
  } else {
    long code = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &code);
    if (!IsSuccessStatus(code)) return length;  // an error page is never written as the file
    // A file that could not be created or written stops the transfer at its next piece.
    if (transfer->sink->failed.load(std::memory_order_acquire)) {
      transfer->writeError = transfer->sink->error;
      return 0;
    }
    transfer->files->Post(
        [sink = transfer->sink, bytes = std::string(data, length)] { sink->Write(bytes); }, length);
  }
  transfer->digest.Add(data, length);
  return length;
}

// On the file thread, once every piece of the body is written: closes the file (or removes it
// after a failure, before the failure is reported) and completes the request. The finished file
// is moved into place only if the request was not aborted meanwhile.
void FinishFile(WebRequestState& request, FileSink& sink, const BodyDigest& digest, long status,
                std::string error) {
  if (error.empty()) error = sink.Close();
  if (!error.empty()) sink.Discard();
  request.Complete(status, std::move(error), {}, [&] {
    digest.SetResult(request);
    std::error_code ec;
    if (sink.partPath != sink.filePath) std::filesystem::rename(sink.partPath, sink.filePath, ec);
    if (ec) {
      sink.Discard();
      return "Cannot write file: " + sink.filePath;
    }
    sink.partPath.clear();
    return std::string();
  });
  sink.Discard();
}

}  // namespace

namespace {

// The worker of this process. A child made by fork inherits the parent's worker object but not
// its thread: it leaves that object alone and starts a worker of its own.
//
// Only the forking thread goes on in the child, and a lock another thread held at the fork stays
// held there for good. So a fork waits, with the slot locked, until the worker's threads are
// paused where they hold none (the allocator's included: a thread just started may be inside it,
// and asan's allocator, unlike glibc's malloc, is not locked around a fork), and lets them go on
// in the parent afterwards. A fork from a thread that holds a request's lock, or from a worker
// thread itself, is not supported.
struct WorkerSlot {
  std::mutex mutex;
  WebWorker* worker = nullptr;
  pid_t owner = 0;
  WebWorker* paused = nullptr;  // by the fork under way

  WorkerSlot() { pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild); }
  ~WorkerSlot() {
    g_workerGone.store(true);
    std::lock_guard lock(mutex);  // not while a fork has the worker paused
    if (worker && owner == ::getpid()) delete worker;
    worker = nullptr;
  }

  static void BeforeFork();
  static void AfterForkInParent();
  static void AfterForkInChild();
};

WorkerSlot& Slot() {
  static WorkerSlot slot;
  return slot;
}

void WorkerSlot::BeforeFork() {
  WorkerSlot& slot = Slot();
  slot.mutex.lock();
  if (slot.worker && slot.owner == ::getpid()) {
    slot.paused = slot.worker;
    slot.paused->Pause();
  }
}

void WorkerSlot::AfterForkInParent() {
  WorkerSlot& slot = Slot();
  if (slot.paused) slot.paused->Resume();
  slot.paused = nullptr;
  slot.mutex.unlock();
}

void WorkerSlot::AfterForkInChild() {
  WorkerSlot& slot = Slot();
  slot.paused = nullptr;  // the paused threads are not in this process
  slot.mutex.unlock();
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
  files_ = std::make_unique<FileThread>();
  thread_ = std::thread([this] { Run(); });
}

WebWorker::~WebWorker() {
  {
    std::lock_guard lock(queueMutex_);
    stopping_ = true;
    curl_multi_wakeup(Multi(multi_));
  }
  if (thread_.joinable()) thread_.join();
  files_.reset();
  curl_multi_cleanup(Multi(multi_));
}

void WebWorker::Pause() {
  {
    std::unique_lock lock(queueMutex_);
    pauseAsked_ = true;
    curl_multi_wakeup(Multi(multi_));
    // The worker is not stopping: that happens only under the slot's lock, which the fork holds.
    pauseCv_.wait(lock, [this] { return paused_; });
  }
  // After the worker: while it runs it may wait for room in the file thread's queue.
  files_->Pause();
}

void WebWorker::Resume() {
  files_->Resume();
  {
    std::lock_guard lock(queueMutex_);
    pauseAsked_ = false;
  }
  pauseCv_.notify_all();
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
      std::unique_lock lock(queueMutex_);
      if (pauseAsked_) {
        paused_ = true;
        pauseCv_.notify_all();
        pauseCv_.wait(lock, [this] { return !pauseAsked_; });
        paused_ = false;
      }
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
  transfer->digest.crcFrom = options.crc32From;
  if (!options.downloadFile.empty()) {
    transfer->sink = std::make_shared<FileSink>();
    transfer->sink->filePath = options.downloadFile;
    transfer->sink->partPath = options.downloadFile + (options.downloadInPlace ? "" : kPartSuffix);
    transfer->files = files_.get();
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

  std::shared_ptr<WebRequestState> request = transfer->request;
  if (transfer->ToFile()) {
    // After the pieces still being written.
    files_->Post([request, sink = std::move(transfer->sink), digest = transfer->digest, status,
                  error = std::move(error)]() mutable {
      FinishFile(*request, *sink, digest, status, std::move(error));
    });
  } else {
    request->Complete(status, std::move(error), std::move(transfer->body), [transfer] {
      transfer->digest.SetResult(*transfer->request);
      return std::string();
    });
  }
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
