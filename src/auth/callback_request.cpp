/*
 * Decides whether a raw request read by the loopback listener is the callback of the current
 * login, and builds the HTTP answers. expected_callback takes the state and the redirect_uri path
 * from the login address's query. accepted_callback_target parses the request line, reads the
 * target's query and compares it with those expectations, each of which applies only when the
 * login address carried it. Both rely on the local helpers for query parsing and host matching.
 */
#include "auth/callback_request.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <vector>

#include "common/text.hpp"
#include "common/unicode_case.hpp"

namespace studio::auth {

namespace {

constexpr std::string_view kAcceptedPage =
    "<html><body><h3>Tessoran Studio</h3><p>OAuth callback received. You can return to the "
    "app.</p></body></html>";
constexpr std::string_view kRefusedPage = "This is not the expected login callback.\n";

// The decoded parameters of the query of an address or target (after "?", before "#"); the first
// of a repeated name counts.
std::map<std::string, std::string> query_parameters(std::string_view address) {
  std::map<std::string, std::string> parameters;
  std::size_t question = address.find('?');
  if (question == std::string_view::npos) {
    return parameters;
  }
  std::string_view query = address.substr(question + 1);
  // Everything from "#" on is dropped, so "?state=a#x" gives state "a".
  query = query.substr(0, query.find('#'));
  for (std::string_view pair : split_fields(query, '&')) {
    std::size_t equals = pair.find('=');
    std::string name = percent_decode(pair.substr(0, equals), true);
    // A pair without "=" gets an empty value, so a bare "code" counts as no code in
    // accepted_callback_target.
    std::string value = equals == std::string_view::npos
                            ? std::string()
                            : percent_decode(pair.substr(equals + 1), true);
    parameters.emplace(std::move(name), std::move(value));
  }
  return parameters;
}

std::string_view path_of(std::string_view target) {
  // Cuts at whichever of "?" or "#" comes first; when neither is present the whole target is kept.
  // For example, "/cb?x#y" gives "/cb".
  return target.substr(0, std::min(target.find('?'), target.find('#')));
}

// The path of an http(s) address whose host is localhost or 127.0.0.1 at `port`; nothing else.
std::optional<std::string> local_redirect_path(std::string_view address, std::uint16_t port) {
  // The lowercased copy is used only for the scheme check. Because ascii_lower keeps the length,
  // its index also applies to `address`, so the path keeps its original case.
  std::string lower = ascii_lower(address);
  std::size_t scheme_end = lower.find("://");
  if (scheme_end == std::string::npos ||
      (lower.substr(0, scheme_end) != "http" && lower.substr(0, scheme_end) != "https")) {
    return std::nullopt;
  }
  std::string_view rest = address.substr(scheme_end + 3);
  std::size_t authority_end = rest.find_first_of("/?#");
  std::string host_port = ascii_lower(rest.substr(0, authority_end));
  if (host_port != fmt::format("localhost:{}", port) &&
      host_port != fmt::format("127.0.0.1:{}", port)) {
    return std::nullopt;
  }
  // With no "/" after the authority (the string ends, or "?" or "#" follows at once), the expected
  // path is the root "/".
  if (authority_end == std::string_view::npos || rest[authority_end] != '/') {
    return std::string("/");
  }
  return std::string(path_of(rest.substr(authority_end)));
}

std::string reply(std::string_view status, std::string_view content_type, std::string_view body) {
  // Content-Length is the body's size in bytes, and Connection: close tells the browser not to
  // reuse the socket.
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
      status, content_type, body.size(), body);
}

}  // namespace

ExpectedCallback expected_callback(std::optional<std::string_view> login_url, std::uint16_t port) {
  ExpectedCallback expected;
  // With no login URL, both expectations stay empty and only the request's own shape is checked.
  if (!login_url) {
    return expected;
  }
  auto parameters = query_parameters(*login_url);
  if (auto state = parameters.find("state"); state != parameters.end()) {
    expected.state = state->second;
  }
  if (auto redirect = parameters.find("redirect_uri"); redirect != parameters.end()) {
    // A redirect_uri that points elsewhere leaves `path` empty, so the path then goes unchecked.
    expected.path = local_redirect_path(redirect->second, port);
  }
  return expected;
}

std::optional<std::string> accepted_callback_target(std::string_view request,
                                                    const ExpectedCallback& expected) {
  // Only the request line is examined; headers and body play no part.
  std::string_view line = request.substr(0, request.find('\n'));
  if (line.ends_with('\r')) {
    line.remove_suffix(1);
  }
  // Control bytes and non-ASCII bytes, including any replacement characters from the lossy
  // conversion, refuse the request.
  if (line.empty() ||
      !std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c <= 0x7E; })) {
    return std::nullopt;
  }
  std::vector<std::string_view> words;
  // Empty fields from repeated spaces are dropped, so "GET  /cb  HTTP/1.1" still gives three
  // words.
  for (std::string_view word : split_fields(line, ' ')) {
    if (!word.empty()) {
      words.push_back(word);
    }
  }
  if (words.size() != 3 || words[0] != "GET" || !words[1].starts_with('/') ||
      !words[2].starts_with("HTTP/")) {
    return std::nullopt;
  }
  std::string_view target = words[1];
  auto parameters = query_parameters(target);
  auto text_of = [&](const char* name) {
    auto found = parameters.find(name);
    return found == parameters.end() ? std::string() : found->second;
  };
  std::string state = text_of("state");
  // Needs a state and either a code or an error; "/cb?state=s&error=access_denied" passes, while
  // "/cb?state=s" does not.
  if (state.empty() || (text_of("code").empty() && text_of("error").empty())) {
    return std::nullopt;
  }
  if (expected.state && *expected.state != state) {
    return std::nullopt;
  }
  // The path is percent-decoded before the compare, to match the redirect_uri path, which was
  // decoded while reading the query.
  if (expected.path && *expected.path != percent_decode(path_of(target))) {
    return std::nullopt;
  }
  // The raw, still encoded target is returned, so the login receives the query as the browser sent
  // it.
  return std::string(target);
}

std::string callback_accepted_reply() {
  return reply("200 OK", "text/html; charset=utf-8", kAcceptedPage);
}

std::string callback_refused_reply() {
  return reply("400 Bad Request", "text/plain; charset=utf-8", kRefusedPage);
}

}  // namespace studio::auth
