#pragma once
// GET requests for http, https (peer and host name verified) and file addresses. Every request
// runs on the one web worker thread (WebWorker.h), which drives all transfers together and keeps
// connections alive for reuse, with a bounded number of connections per host.
//
// The owner (the main thread) starts a request with SendWebRequest and then polls isDone, or
// blocks on Wait with a time-out. Once done, the request holds its result: an error text (empty
// on success), the HTTP status (0 for file addresses) and the body bytes, or the body written to
// a file. A status outside 2xx is an error: isDone is true and error() holds the status line.
// Destroying an unfinished request aborts it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace engine {

struct WebRequestState;

struct WebRequestOptions {
  // Longest time to establish the connection (TCP and TLS).
  std::chrono::milliseconds connectTimeout{10000};
  // Longest time for the whole transfer; 0 is no limit.
  std::chrono::milliseconds timeout{0};
  // A transfer slower than lowSpeedLimit bytes per second for lowSpeedTime fails; a stalled
  // download ends this way. A lowSpeedTime of 0 turns the check off.
  long lowSpeedLimit = 1;
  std::chrono::seconds lowSpeedTime{30};
  // Redirects followed (http and https only; a redirect never leads to a file address).
  long maxRedirects = 8;
  // When set, a successful body is written to this file (created or replaced) instead of being
  // kept in memory. A failed request leaves no file behind: a partial file is removed before the
  // failure is reported.
  std::string downloadFile;
  // With downloadFile: write the body straight into that file, without a temporary file renamed
  // over it at the end. For a caller whose folder holds only files it has yet to check: the file
  // is replaced from the body's first byte on, and a failed request leaves no file at all.
  bool downloadInPlace = false;
  // Longest body accepted, in bytes; 0 is no limit. A body announced larger fails at once, and
  // one that grows past it fails as soon as it does, with an error that gives the limit.
  std::uint64_t maxBodyBytes = 0;
  // When set, the CRC-32 (zlib's) of the body's bytes from this offset on is computed as they
  // arrive, for a caller that checks a body written to a file without reading it back:
  // bodyCrc32() and bodyBytes() give it once the request has succeeded.
  std::optional<std::uint64_t> crc32From;
};

class WebRequest {
 public:
  // Error text of a request aborted by its owner.
  static constexpr const char* kAbortedError = "Request aborted";
  // Error text of a request that outlived the worker (process exit).
  static constexpr const char* kStoppedError = "Web worker stopped";

  explicit WebRequest(std::string url, WebRequestOptions options = DefaultOptions());
  ~WebRequest();
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  // A GET request for url, not yet sent.
  static std::unique_ptr<WebRequest> Get(std::string url,
                                         WebRequestOptions options = DefaultOptions());

  // Options that new requests start from (process-wide).
  static WebRequestOptions DefaultOptions();
  static void SetDefaultOptions(const WebRequestOptions& options);
  // Most connections open at once to one host (process-wide; at least 1; 6 by default). Applies
  // to transfers that start after the call.
  static void SetMaxHostConnections(int count);
  static int MaxHostConnections();
  // Closes the connections kept alive for reuse, as soon as no request is running; later
  // requests open new ones.
  static void CloseIdleConnections();

  // Hands the request to the worker. A second call does nothing.
  void SendWebRequest();
  bool isSent() const { return sent_; }

  const std::string& url() const { return url_; }
  const WebRequestOptions& options() const { return options_; }

  // True once the request succeeded, failed or was aborted. Safe from any thread.
  bool isDone() const;
  // Blocks until done or until timeout has passed; true when done. Returns false at once for a
  // request that was never sent.
  bool Wait(std::chrono::milliseconds timeout) const;

  // Results, meaningful once done (empty, 0 or false before).
  bool IsError() const;                    // done with an error
  const std::string& error() const;        // empty on success
  long responseCode() const;               // HTTP status; 0 for file addresses and failures
  const std::string& data() const;         // body bytes; empty when written to a file
  std::string text() const { return data(); }
  // Of a request that succeeded: the length of the body kept (in memory or in the file), and
  // with crc32From set, the CRC-32 of its bytes from that offset on (0 for a shorter body).
  std::uint64_t bodyBytes() const;
  std::uint32_t bodyCrc32() const;

  // Progress, readable at any time from any thread.
  std::uint64_t downloadedBytes() const;
  // The announced size of the body, or -1 while it is unknown.
  std::int64_t totalBytes() const;
  // 0..1: received share of the announced size; 1 once done, 0 while the size is unknown.
  float downloadProgress() const;

  // Ends the request at once: done, with error "Request aborted" (nothing when already done).
  void Abort();
  // Releases the transfer; an unfinished request is aborted.
  void Dispose() { Abort(); }

 private:
  std::string url_;
  WebRequestOptions options_;
  bool sent_ = false;
  std::shared_ptr<WebRequestState> state_;
};

}  // namespace engine
