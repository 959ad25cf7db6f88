#pragma once

// The loopback callback listener of a browser login relayed from a remote host: the provider sends
// the user's browser back to 127.0.0.1 at the callback port on this machine, and the listener
// types that redirect into the remote login as if the user had pasted it. Everything it does is
// told in the session's log; when it cannot catch the redirect, the user can still paste it.

#include <chrono>
#include <cstdint>

#include "auth/login_session.hpp"
#include "common/text_channel.hpp"

namespace studio::auth {

inline constexpr std::chrono::milliseconds kCallbackListenerLimit = std::chrono::minutes(10);

// Listens on 127.0.0.1:`port` until the expected callback arrives (see callback_request.hpp),
// answering it with the page and sending "http://localhost:<port><target>" into the login's input;
// other requests get 400 and it keeps waiting, as after a read that failed or found nothing for
// 3 s. It ends when the login no longer takes input (its worker has ended), checked at least every
// 250 ms, or after `limit`.
void run_oauth_callback_listener(std::uint16_t port, const TextSender& input,
                                 const SharedLoginSession& session,
                                 std::chrono::milliseconds limit = kCallbackListenerLimit);

// Runs the listener on a detached thread of its own; port 0 starts none. A thread that cannot
// start is told in the session's log.
void spawn_oauth_callback_listener(std::uint16_t port, TextSender input, SharedLoginSession session,
                                   std::chrono::milliseconds limit = kCallbackListenerLimit);

}  // namespace studio::auth
