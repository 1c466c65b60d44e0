#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/http_get.h"
#include "platform/text_case.h"

namespace dravenly::platform {

namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

struct Reply {
  std::string body;
  size_t limit = 0;
  bool too_large = false;
};

size_t TakeBody(char* data, size_t size, size_t count, void* user) {
  auto& reply = *static_cast<Reply*>(user);
  const size_t bytes = size * count;
  if (bytes > reply.limit - reply.body.size()) {
    reply.too_large = true;
    return 0;  // makes libcurl stop with a write error
  }
  reply.body.append(data, bytes);
  return bytes;
}

// The transfer runs in a multi handle so that it can look at the cancel flag
// between waits: an easy_perform would only notice it once a second.
constexpr int kCancelCheckMs = 50;

CURLcode Perform(CURL* easy, const std::atomic<bool>* cancel, bool& cancelled) {
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  for (;;) {
    if (cancel && cancel->load(std::memory_order_acquire)) {
      cancelled = true;
      break;
    }
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int left = 0;
      result = CURLE_RECV_ERROR;  // finished without a report: should not happen
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) result = message->data.result;
      break;
    }
    if (curl_multi_poll(multi.get(), nullptr, 0, kCancelCheckMs, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  curl_multi_remove_handle(multi.get(), easy);
  return result;
}

}  // namespace

bool IsHttpUrl(std::string_view url) {
  const auto has_scheme = [url](std::string_view scheme) {
    return url.size() > scheme.size() && EqualsIgnoreCase(url.substr(0, scheme.size()), scheme);
  };
  return has_scheme("http://") || has_scheme("https://");
}

HttpGetResult HttpGet(std::string_view url, const HttpGetOptions& options, const std::atomic<bool>* cancel) {
  HttpGetResult result;
  if (!IsHttpUrl(url)) {
    result.error = "only http and https addresses are fetched: <" + std::string(url.substr(0, 200)) + ">";
    return result;
  }
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    result.error = "could not create an HTTP client";
    return result;
  }
  CURL* const e = easy.get();
  const std::string address(url);
  Reply reply;
  reply.limit = options.max_body_bytes;
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(e, CURLOPT_URL, address.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for DNS time-outs
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, TakeBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout_ms));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout_ms));
  // Below one byte a second for the read time-out counts as a stalled server.
  // libcurl counts this in whole seconds.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>(std::max<uint32_t>(1, (options.read_timeout_ms + 999) / 1000)));
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, options.max_redirects);
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
  curl_easy_setopt(e, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif

  bool cancelled = false;
  const CURLcode code = Perform(e, cancel, cancelled);
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &result.status);
  if (cancelled) {
    result.error = "cancelled";
  } else if (reply.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    result.error = "the reply is larger than " + std::to_string(options.max_body_bytes) + " bytes";
  } else if (code != CURLE_OK) {
    result.error = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code));
  } else if (result.status < 200 || result.status > 299) {
    result.error = "the server answered with status " + std::to_string(result.status);
  } else {
    result.ok = true;
    result.body = std::move(reply.body);
  }
  return result;
}

}  // namespace dravenly::platform
