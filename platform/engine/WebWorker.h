#pragma once
// The web worker: one thread driving one libcurl multi handle for every web request of the
// process. Requests are handed over (and aborted) through a locked command queue that wakes the
// worker; the worker alone touches libcurl. Connections are kept alive in the multi handle's
// pool and reused by later requests to the same host.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/engine/FrameWake.h"
#include "platform/engine/WebRequest.h"

namespace engine {

// What a request and the worker share. The result fields are written once, under the lock,
// before done is set; after done they never change, so a reader that saw done reads them freely.
struct WebRequestState {
  std::string url;
  WebRequestOptions options;

  std::atomic<std::uint64_t> downloadedBytes{0};
  std::atomic<std::int64_t> totalBytes{-1};

  mutable std::mutex mutex;
  mutable std::condition_variable doneCv;
  std::atomic<bool> done{false};
  std::string error;
  long responseCode = 0;
  std::string body;
  // Set only by a successful request's commit (see Complete).
  std::uint64_t bodyBytes = 0;
  std::uint32_t bodyCrc32 = 0;

  // Sets the result unless one is set already; false when the request was done before.
  bool Complete(long code, std::string errorText, std::string bytes) {
    return Complete(code, std::move(errorText), std::move(bytes), [] { return std::string(); });
  }
  // The same, running commit first under the lock when errorText is empty; a non-empty text
  // from commit becomes the error. An abort therefore either precedes the commit or sees the
  // finished result, never a half-committed one.
  template <class Commit>
  bool Complete(long code, std::string errorText, std::string bytes, Commit commit) {
    {
      std::lock_guard lock(mutex);
      if (done.load(std::memory_order_relaxed)) return false;
      if (errorText.empty()) errorText = commit();
      responseCode = code;
      error = std::move(errorText);
      body = std::move(bytes);
      done.store(true, std::memory_order_release);
    }
    doneCv.notify_all();
    FrameWake::Notify();  // a frame driver that sleeps between frames looks at it now
    return true;
  }
};

class WebWorker {
 public:
  // The process's worker, started at first use (a child made by fork starts its own); null once
  // it was stopped at process exit.
  static WebWorker* Instance();

  void Submit(std::shared_ptr<WebRequestState> request);
  // Drops the transfer of a request that its owner has already marked done.
  void Cancel(std::shared_ptr<WebRequestState> request);
  void SetMaxHostConnections(int count);
  int MaxHostConnections() const { return maxHostConnections_.load(); }
  // Closes the kept-alive connections once no transfer is running.
  void CloseIdleConnections();

  // Around a fork: Pause returns once the worker thread and the file thread wait at a point
  // where they hold no lock and run no library code (a lock one of them held at the fork, an
  // allocator's say, would stay held for good in the child); Resume lets them go on.
  void Pause();
  void Resume();

  // One running transfer, and the thread that writes bodies bound for files (defined and used
  // inside the worker only).
  struct Transfer;
  class FileThread;

  ~WebWorker();
  WebWorker(const WebWorker&) = delete;
  WebWorker& operator=(const WebWorker&) = delete;

 private:
  WebWorker();

  struct Command {
    enum class Kind { Add, Cancel, Limits, CloseIdle } kind;
    std::shared_ptr<WebRequestState> request;
  };

  void Push(Command command);
  void Run();
  void StartTransfer(std::shared_ptr<WebRequestState> request);
  void FinishTransfer(Transfer* transfer, int curlCode);
  void DropTransfer(WebRequestState* request);
  void ApplyLimits();
  void ResetConnectionsIfIdle();

  // CURLM*; replaced only by the worker, under queueMutex_ (wake-ups read it under that lock).
  void* multi_ = nullptr;
  bool closeIdlePending_ = false;  // worker thread only
  std::atomic<int> maxHostConnections_{6};

  std::mutex queueMutex_;
  std::vector<Command> queue_;
  bool stopping_ = false;
  // Under queueMutex_: asked by Pause, answered by the worker thread once it waits.
  bool pauseAsked_ = false;
  bool paused_ = false;
  std::condition_variable pauseCv_;

  // Worker-thread state: the running transfers by their request.
  std::unordered_map<WebRequestState*, std::unique_ptr<Transfer>> transfers_;

  // Started before the worker thread and stopped after it, once everything posted is written.
  std::unique_ptr<FileThread> files_;
  std::thread thread_;
};

}  // namespace engine
