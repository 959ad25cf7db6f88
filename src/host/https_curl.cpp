// HTTPS on libcurl.

#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <memory>
#include <mutex>

#include "host/https.hpp"

namespace studio::host {

namespace {

// curl_global_init must finish before any easy handle exists and may not run on two threads at
// once; call_once runs it for the first caller while later callers wait, which is what lets
// https_get run on several threads.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct BodySink {
  std::string body;
  std::size_t limit = 0;
  bool too_large = false;
};

// Called by curl for each piece of the body. A piece is accepted while the running total stays at
// or under the limit: with a limit of 100, 90 bytes held and a 10-byte piece are kept, but an
// 11-byte piece sets too_large and keeps nothing.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  std::size_t bytes = size * count;
  if (sink->body.size() + bytes > sink->limit) {
    sink->too_large = true;
    return 0;  // a short count makes curl stop with CURLE_WRITE_ERROR
  }
  sink->body.append(data, bytes);
  return bytes;
}

bool starts_with_https(std::string_view url) {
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

// Each call builds its own easy handle and header list, so calls share nothing but curl's one-time
// global setup.
Result<HttpsResponse> https_get(const HttpsRequest& request) {
  if (!starts_with_https(request.url)) {
    return fail(std::string("only https addresses are requested"));
  }
  init_curl_once();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    return fail(std::string("failed to create an HTTP client"));
  }
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) {
      return fail(std::string("failed to build the request headers"));
    }
    (void)headers.release();
    // For a non-empty list, curl_slist_append returns the same head pointer. Releasing first keeps
    // reset from freeing the list it is being handed. On a failed append, the old list is still
    // owned and is freed on return.
    headers.reset(grown);
  }

  // The sink lives on this stack frame, so curl may write into it only during curl_easy_perform
  // below.
  BodySink sink{.body = {}, .limit = request.max_body_bytes, .too_large = false};
  std::array<char, CURL_ERROR_SIZE> error_text{};
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  // Limiting both first requests and redirects to https makes curl refuse a redirect to http
  // instead of following it.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  // Name lookups with a time-out would otherwise use SIGALRM, which a threaded program must
  // not have delivered at random.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // Declared outside the if so the path string stays alive until this function returns, past the
  // perform.
  std::string ca_file;
  if (request.ca_file) {
    ca_file = request.ca_file->string();
    curl_easy_setopt(e, CURLOPT_CAINFO, ca_file.c_str());
    // Clearing the CA directory leaves the given file as the only trust source.
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text.data());

  CURLcode code = curl_easy_perform(e);
  // Checked before the curl code because a refused write shows up only as a generic write error;
  // this gives the caller the real cause.
  if (sink.too_large) {
    return fail(fmt::format("the answer is larger than {} bytes", request.max_body_bytes));
  }
  if (code != CURLE_OK) {
    // The error buffer starts zeroed, so an empty first byte means curl wrote no detail and the
    // generic text for the code is used.
    std::string cause = error_text[0] != '\0' ? std::string(error_text.data())
                                              : std::string(curl_easy_strerror(code));
    return fail(std::move(cause));
  }
  HttpsResponse response;
  // Any final status, 404 included, is a success here; judging the status is left to the caller.
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(sink.body);
  return response;
}

}  // namespace studio::host
