#pragma once

// Which browser requests the loopback callback listener takes as the login's callback. Anything
// on this machine can connect to a loopback port, so only a request that looks like the provider's
// redirect of this very login is typed into the login. Pure rules.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace studio::auth {

// What the login address tells of the callback it asks for.
struct ExpectedCallback {
  // The `state` of the login address (percent-decoded), when it has one.
  std::optional<std::string> state;
  // The path of its `redirect_uri` (percent-decoded) when that names localhost or 127.0.0.1 at
  // the listener's port.
  std::optional<std::string> path;
};

ExpectedCallback expected_callback(std::optional<std::string_view> login_url, std::uint16_t port);

// The request target when the request's first line is the expected callback: printable ASCII,
// "GET <target> HTTP/...", the target starting with "/", its query holding a non-empty `state`
// and a non-empty `code` or `error`, the state and path equal to the expected ones where known.
// Nothing for anything else.
std::optional<std::string> accepted_callback_target(std::string_view request,
                                                    const ExpectedCallback& expected);

// The answers to the browser: the page of an accepted callback, and the refusal.
std::string callback_accepted_reply();
std::string callback_refused_reply();

}  // namespace studio::auth
