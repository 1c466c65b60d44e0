#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/message_loop.h"

namespace dravenly::platform {

struct HttpGetOptions {
  uint32_t connect_timeout_ms = 3000;
  // Longest stretch without a byte from the server once connected.
  uint32_t read_timeout_ms = 2000;
  // Cap on the whole request, redirects included, so that a server that
  // trickles a byte now and then cannot hold it open for ever.
  uint32_t total_timeout_ms = 10000;
  long max_redirects = 5;
  // The reply is read into memory: anything larger fails the request.
  size_t max_body_bytes = 64 * 1024;
};

struct HttpGetResult {
  // The reply arrived whole with a 2xx status.
  bool ok = false;
  // The last response's status; 0 when none came.
  long status = 0;
  std::string body;
  // Why it failed, for the log; empty when ok.
  std::string error;
};

// True for http:// and https:// addresses (scheme in any case), the only ones
// a request is made for.
bool IsHttpUrl(std::string_view url);

// GET `url`, following redirects to http and https only, and blocking the
// calling thread for at most the options' time-outs. Setting `*cancel` makes
// it give up within about 50 ms. Never throws.
HttpGetResult HttpGet(std::string_view url, const HttpGetOptions& options = {},
                      const std::atomic<bool>* cancel = nullptr);

// Starts GETs whose results come back on the loop thread.
class HttpGetter {
 public:
  using Done = std::function<void(HttpGetResult)>;
  virtual ~HttpGetter() = default;
  // Starts a GET of `url`; `done` runs later on the loop thread, unless the
  // getter is destroyed first. False (and `done` never runs) while another
  // request is still running.
  virtual bool Start(std::string url, Done done) = 0;
  virtual bool Busy() const = 0;
};

// HttpGet on a worker thread, one request at a time. Destroying it cancels a
// running request and joins its thread (a matter of milliseconds); a result
// still queued on the loop is dropped then. Used from the loop thread only;
// the loop must outlive it.
class BackgroundHttpGet final : public HttpGetter {
 public:
  explicit BackgroundHttpGet(MessageLoop& loop, HttpGetOptions options = {});
  ~BackgroundHttpGet() override;
  BackgroundHttpGet(const BackgroundHttpGet&) = delete;
  BackgroundHttpGet& operator=(const BackgroundHttpGet&) = delete;

  bool Start(std::string url, Done done) override;
  bool Busy() const override { return busy_; }

 private:
  MessageLoop& loop_;
  HttpGetOptions options_;
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  // Lives as long as this object: a delivery queued on the loop checks it
  // before it calls back (both on the loop thread, so no race).
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool busy_ = false;
};

}  // namespace dravenly::platform
