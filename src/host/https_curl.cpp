// HTTPS GET on libcurl.

#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <memory>
#include <mutex>

#include "host/https.hpp"

namespace studio::host {

namespace {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlHandle {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlList {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Body {
  std::string bytes;
  std::size_t limit = 0;
  bool overflow = false;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t bytes = size * count;
  if (body->bytes.size() + bytes > body->limit) {
    body->overflow = true;
    return 0;  // fewer bytes than given: curl ends the transfer with a write error
  }
  body->bytes.append(data, bytes);
  return bytes;
}

bool is_https(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() < scheme.size()) {
    return false;
  }
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != scheme[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

Result<HttpsResponse> https_get(const HttpsRequest& request) {
  if (!is_https(request.url)) {
    return fail(std::string("only https addresses are requested"));
  }
  init_curl_once();
  std::unique_ptr<CURL, CurlHandle> handle(curl_easy_init());
  if (!handle) {
    return fail(std::string("failed to create an HTTP client"));
  }
  std::unique_ptr<curl_slist, CurlList> headers;
  for (const auto& [name, value] : request.headers) {
    curl_slist* longer = curl_slist_append(headers.get(), (name + ": " + value).c_str());
    if (longer == nullptr) {
      return fail(std::string("failed to build the request headers"));
    }
    (void)headers.release();  // now owned by `longer`
    headers.reset(longer);
  }

  Body body{.bytes = {}, .limit = request.max_body_bytes, .overflow = false};
  std::array<char, CURL_ERROR_SIZE> error{};
  const std::string ca_file = request.ca_file ? request.ca_file->string() : std::string();
  CURL* c = handle.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Without this, a name lookup with a time-out would use SIGALRM, which no thread of a
  // multi-threaded program may get at random.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.ca_file) {
    curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error.data());

  const CURLcode code = curl_easy_perform(c);
  if (body.overflow) {
    return fail(fmt::format("the answer is larger than {} bytes", request.max_body_bytes));
  }
  if (code != CURLE_OK) {
    return fail(error[0] != '\0' ? std::string(error.data())
                                 : std::string(curl_easy_strerror(code)));
  }
  HttpsResponse response;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(body.bytes);
  return response;
}

}  // namespace studio::host
