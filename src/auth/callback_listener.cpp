/*
 * Catches a browser login's redirect on a loopback port and hands it to the login.
 * spawn_oauth_callback_listener runs run_oauth_callback_listener on a detached thread. That thread
 * binds the port and accepts connections in short slices until the deadline passes or the login's
 * input has no receiver. For each connection it reads one request and checks it against what the
 * session's login address expects. An accepted target is sent into the login's input as a
 * localhost address, and every outcome is written to the session log through apply_login_output.
 */
#include "auth/callback_listener.hpp"

#include <fmt/format.h>

#include <array>

#include "auth/callback_request.hpp"
#include "auth/login_output.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "host/network.hpp"
#include "host/threads.hpp"

namespace studio::auth {

namespace {

using namespace std::chrono_literals;

// A single read of a connection waits at most this long; a failed read is logged and the loop goes
// back to accepting.
constexpr auto kReadLimit = 3s;
// The longest one accept waits, so the receiver check and the deadline are looked at again at
// least this often.
constexpr auto kCheckEvery = 250ms;

std::optional<std::string> login_url_of(LoginSession& session) {
  // The session's URL is itself optional inside the result of with, so the value is nested twice.
  auto url = session.with([](const ModelAuthLoginSession& s) { return s.login_url; });
  // Both empty cases become nothing, which leaves expected_callback with no state or path to
  // compare.
  return url ? *url : std::nullopt;
}

}  // namespace

void run_oauth_callback_listener(std::uint16_t port, const TextSender& input,
                                 const SharedLoginSession& session,
                                 std::chrono::milliseconds limit) {
  auto listener = host::listen_on_loopback(port);
  if (!listener) {
    apply_login_output(*session, fmt::format("Local callback listener could not bind 127.0.0.1:{}: "
                                             "{}. You can still paste the redirect URL manually.",
                                             port, listener.error()));
    return;
  }
  // The deadline is fixed once, after the bind, so `limit` counts from the moment the listener is
  // ready, not per connection.
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (input.receiver_alive()) {
    // For example, with 100 ms left the next accept waits 100 ms instead of the full 250 ms slice.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      apply_login_output(
          *session,
          fmt::format("Local callback listener stopped after {} without a browser callback.",
                      duration_text(limit)));
      return;
    }
    auto accepted =
        host::accept_connection(*listener, std::min<std::chrono::milliseconds>(left, kCheckEvery));
    if (!accepted) {
      apply_login_output(*session,
                         "Local callback listener failed to accept request: " + accepted.error());
      return;
    }
    // An empty inner value means the slice ended with no connection, so the loop rechecks liveness
    // and the deadline.
    if (!*accepted) {
      continue;
    }
    const host::UniqueFd& connection = **accepted;
    std::array<char, 8192> buffer{};
    auto read = host::receive_once(connection, buffer, kReadLimit);
    if (!read) {
      apply_login_output(*session,
                         "Local callback listener failed to read request: " + read.error());
      continue;
    }
    // Only the bytes of this one read, at most 8192, are inspected; they are converted lossily so
    // the text checks always get a string.
    std::string request = utf8_lossy(std::string_view(buffer.data(), *read));
    // The expectation is rebuilt for each request from the session as it stands then.
    auto target =
        accepted_callback_target(request, expected_callback(login_url_of(*session), port));
    if (!target) {
      (void)host::send_all(connection, callback_refused_reply());
      apply_login_output(*session,
                         "Local callback listener refused a request that is not the expected "
                         "callback.");
      continue;
    }
    (void)host::send_all(connection, callback_accepted_reply());
    if (input.send(fmt::format("http://localhost:{}{}", port, *target))) {
      apply_login_output(*session, fmt::format("Received local browser callback on 127.0.0.1:{} "
                                               "and sent it back to the active Tessoran login "
                                               "session.",
                                               port));
    } else {
      apply_login_output(*session, fmt::format("Local callback listener received the browser "
                                               "callback on 127.0.0.1:{}, but the login no longer "
                                               "takes input.",
                                               port));
    }
    // At most one callback is relayed; after an accepted one the listener ends whether or not the
    // login took it.
    return;
  }
}

void spawn_oauth_callback_listener(std::uint16_t port, TextSender input, SharedLoginSession session,
                                   std::chrono::milliseconds limit) {
  // Port 0 means the login has no callback port, so nothing runs and nothing is logged.
  if (port == 0) {
    return;
  }
  // The lambda captures copies of the sender and the shared session, so the thread does not depend
  // on the caller's objects.
  auto started = host::NativeThread::spawn_detached("", [port, input, session, limit] {
    run_oauth_callback_listener(port, input, session, limit);
  });
  if (!started) {
    apply_login_output(*session, fmt::format("Local callback listener could not start: {}. You can "
                                             "still paste the redirect URL manually.",
                                             started.error()));
  }
}

}  // namespace studio::auth
