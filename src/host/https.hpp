#pragma once

// HTTPS requests to the outside services the program asks (the code host's release API, the skill
// registry's search). Only https addresses are fetched, redirects included, and the server's
// certificate is always verified: against the system's store, or against the one CA file a test
// hands in for its local stand-in server.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace studio::host {

struct HttpsRequest {
  // The whole address, query included; it must begin with "https://".
  std::string url;
  // Header names and values sent as given, in order.
  std::vector<std::pair<std::string, std::string>> headers;
  // Bound of the whole request: name lookup, connection, handshake, sending, reading the answer.
  std::chrono::milliseconds timeout{30'000};
  // Trust only this CA file instead of the system's store (tests).
  std::optional<std::filesystem::path> ca_file;
  // A body that grows past this many bytes fails the request instead of filling memory.
  std::size_t max_body_bytes = 16 * 1024 * 1024;
};

struct HttpsResponse {
  // The final answer's status code, after redirects.
  long status = 0;
  std::string body;
};

// Sends one GET and answers the final status and the whole body, whatever the status. Fails,
// with the client's explanation, when the address is not https, the connection, the handshake
// or the certificate check fails, the time-out passes, or the body is too large. Blocks the
// calling thread; safe to call from several threads at once.
Result<HttpsResponse> https_get(const HttpsRequest& request);

// The code and its standard reason phrase, "403 Forbidden"; "599 <unknown status code>" for a
// code without one.
std::string http_status_text(long status);

}  // namespace studio::host
