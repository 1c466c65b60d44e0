#include <utility>

#include "platform/http_get.h"

namespace dravenly::platform {

BackgroundHttpGet::BackgroundHttpGet(MessageLoop& loop, HttpGetOptions options)
    : loop_(loop), options_(options) {}

BackgroundHttpGet::~BackgroundHttpGet() {
  cancel_.store(true, std::memory_order_release);
  if (worker_.joinable()) worker_.join();
  // A result already queued on the loop finds this gone and is dropped.
  *alive_ = false;
}

bool BackgroundHttpGet::Start(std::string url, Done done) {
  if (busy_) return false;
  // The previous worker has posted its result and is on its way out.
  if (worker_.joinable()) worker_.join();
  busy_ = true;
  std::weak_ptr<bool> alive = alive_;
  worker_ = std::thread([this, url = std::move(url), done = std::move(done), alive]() mutable {
    HttpGetResult result = HttpGet(url, options_, &cancel_);
    // Once cancelled the owner is being destroyed: leave the loop alone.
    if (cancel_.load(std::memory_order_acquire)) return;
    loop_.PostTask([this, alive, done = std::move(done), result = std::move(result)]() mutable {
      const auto still_here = alive.lock();
      if (!still_here || !*still_here) return;
      busy_ = false;
      done(std::move(result));
    });
  });
  return true;
}

}  // namespace dravenly::platform
