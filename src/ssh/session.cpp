/*
 * Opens an SSH session and drives it from several threads. `open_ssh_session` connects, trying
 * fallback ports, and checks the host key before logging in. It then switches the session to
 * non-blocking shared use with keepalives. After that, every library call goes through
 * `call_until_done`: `try_call` runs the call under the state's lock, and `wait_for_server` parks
 * callers until a receive callback notes new bytes. The shared state is a count of receipts and
 * the time bytes were last heard. Together they decide both when waiters wake and when the link
 * counts as lost.
 */
#include "ssh/session.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/clock.hpp"
#include "common/text.hpp"
#include "host/files.hpp"
#include "host/host.hpp"
#include "host/network.hpp"
#include "host/process.hpp"
#include "ssh/internal.hpp"
#include "ssh/known_hosts.hpp"
#include "ssh/secret_files.hpp"

namespace studio::ssh {

// A state whose session was never created only has its socket to release.
SshSession::State::~State() {
  if (session == nullptr)
    return;
  // Blocking again so that freeing never stops half-way; the connection is ended first, so that
  // the channels' closing goes nowhere instead of waiting for a server that may not answer.
  libssh2_session_set_blocking(session, 1);
  host::shut_down_socket(socket);
  libssh2_session_free(session);
}

std::uint16_t SshSession::port() const {
  return state_->port;
}

namespace detail {

// `libssh2_init` runs once per process, however many sessions are opened from however many
// threads.
void ensure_libssh2_ready() {
  static std::once_flag once;
  std::call_once(once, [] { libssh2_init(0); });
}

// A null message or a non-positive length gives an empty text after the code, for example
// "[Session(-7)] ".
std::string library_error(LIBSSH2_SESSION* session) {
  char* message = nullptr;
  int length = 0;
  int code = libssh2_session_last_error(session, &message, &length, 0);
  return fmt::format("[Session({})] {}", code,
                     std::string_view(message ? message : "", length > 0 ? length : 0));
}

namespace {

// How long one wait for the server lasts at most before the waiter looks again. Waiters are woken
// when bytes come, whoever reads them; the slice bounds a wake-up that never came and paces the
// keepalive checks.
constexpr std::chrono::milliseconds kWaitSlice{20};

// The raw clock count is stored so that `last_heard` can be a plain atomic integer; `link_silent`
// turns it back into a time point.
std::int64_t ticks_now() {
  return Clock::now().time_since_epoch().count();
}

// Replaces the library's receive, so every receipt of bytes is noted. Only a positive count stamps
// `last_heard` and bumps `receipts`; errors and empty reads leave both unchanged.
LIBSSH2_RECV_FUNC(receive_and_note) {
  auto n = host::receive_or_error_number(socket, buffer, length, flags);
  if (n > 0) {
    auto* state = static_cast<SshSession::State*>(*abstract);
    state->last_heard.store(ticks_now());
    state->receipts.fetch_add(1);
  }
  return n;
}

std::chrono::milliseconds left_until(Clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

}  // namespace

// Called before the handshake so that handshake traffic counts as heard. The session's abstract
// pointer is set to `state`, which the receive callback reads back.
void watch_incoming(SshSession::State& state) {
  state.last_heard.store(ticks_now());
  *libssh2_session_abstract(state.session) = &state;
  libssh2_session_callback_set(state.session, LIBSSH2_CALLBACK_RECV,
                               reinterpret_cast<void*>(&receive_and_note));
}

void switch_to_shared_use(SshSession::State& state) {
  // The keepalive interval is a quarter of the timeout, truncated to seconds and kept between 2
  // and 15 s; for example, 30 s gives 7 s, 4 s gives 2 s and 120 s gives 15 s.
  auto interval = std::chrono::duration_cast<std::chrono::seconds>(state.timeout / 4);
  interval = std::clamp(interval, std::chrono::seconds(2), std::chrono::seconds(15));
  state.keepalive_interval = interval;
  libssh2_keepalive_config(state.session, 1, static_cast<unsigned>(interval.count()));
  // From here on every library call may return EAGAIN, so it has to go through `call_until_done`.
  libssh2_session_set_blocking(state.session, 0);
}

Clock::time_point deadline_from_now(const SshSession::State& state) {
  return Clock::now() + state.timeout;
}

std::string no_answer_text(const SshSession::State& state) {
  return fmt::format("[Session({})] timed out: no answer from {} within {} ms",
                     LIBSSH2_ERROR_TIMEOUT, state.address, state.timeout.count());
}

std::string link_lost_text(const SshSession::State& state) {
  return fmt::format("the connection to {} stopped answering: nothing received for {} ms",
                     state.address, state.timeout.count());
}

bool link_silent(const SshSession::State& state, std::chrono::milliseconds span) {
  auto heard = Clock::time_point(Clock::duration(state.last_heard.load()));
  return Clock::now() - heard >= span;
}

// Silence for one keepalive interval plus a second of grace; for example, with 7 s that is 8 s
// without a byte received.
bool keepalives_unanswered(const SshSession::State& state) {
  return link_silent(state, state.keepalive_interval + std::chrono::seconds(1));
}

// Waits in slices of at most 200 ms; returns false only when the deadline passes first.
bool wait_until_writable(const SshSession::State& state, Clock::time_point deadline) {
  for (;;) {
    auto left = left_until(deadline);
    if (left.count() <= 0)
      return false;
    if (host::wait_for_socket(state.socket, false, true, std::min(left, kWaitSlice * 10)))
      return true;
  }
}

namespace {

// Everything that waits in wait_for_server looks again.
void tell_waiters(SshSession::State& state) {
  // Taking the lock orders this after a waiter's look at the count and before its sleep.
  { std::lock_guard guard(state.waiting); }
  state.news.notify_all();
}

// Returns true when the call is done and false when it wants to try again with nothing half-sent.
// The caller then waits for incoming bytes outside the lock. While a packet is stuck outbound it
// stays here, waiting only for the socket to take more.
Result<bool> try_locked(SshSession::State& state, Clock::time_point deadline,
                        const std::function<Try(LIBSSH2_SESSION*)>& call) {
  for (;;) {
    switch (call(state.session)) {
      case Try::done:
        return true;
      case Try::failed: {
        int code = libssh2_session_last_errno(state.session);
        // Socket-level errors get a note that the connection was lost, so users can tell them from
        // protocol refusals.
        if (code == LIBSSH2_ERROR_SOCKET_RECV || code == LIBSSH2_ERROR_SOCKET_SEND ||
            code == LIBSSH2_ERROR_SOCKET_DISCONNECT) {
          return fail(fmt::format("{} (the connection to {} was lost)",
                                  library_error(state.session), state.address));
        }
        return fail(library_error(state.session));
      }
      case Try::again:
        break;
    }
    // A half-sent packet must go out before any other: libssh2 refuses to send another meanwhile.
    if ((libssh2_session_block_directions(state.session) & LIBSSH2_SESSION_BLOCK_OUTBOUND) == 0)
      return false;
    auto left = left_until(deadline);
    if (left.count() <= 0)
      return fail(no_answer_text(state));
    host::wait_for_socket(state.socket, false, true, std::min(left, kWaitSlice * 10));
  }
}

}  // namespace

// The state's lock serialises every libssh2 call on the session. Comparing `receipts` before and
// after shows whether this call read bytes meant for others; only then are waiters woken. The
// count after the call goes to `heard`, so a later wait can tell whether anything arrived since.
Result<bool> try_call(SshSession::State& state, Clock::time_point deadline,
                      const std::function<Try(LIBSSH2_SESSION*)>& call, Heard* heard) {
  Result<bool> outcome;
  Heard before = 0;
  Heard after = 0;
  {
    std::lock_guard lock(state.lock);
    before = state.receipts.load();
    outcome = try_locked(state, deadline, call);
    after = state.receipts.load();
  }
  if (after != before)
    tell_waiters(state);
  if (heard != nullptr)
    *heard = after;
  return outcome;
}

// Each round tries the call and, if it is not done, sends a keepalive and waits up to one slice
// for news. The caller's deadline is checked between rounds, so it bounds the whole loop.
Result<void> call_until_done(SshSession::State& state, Clock::time_point deadline,
                             const std::function<Try(LIBSSH2_SESSION*)>& call) {
  for (;;) {
    Heard heard = 0;
    auto done = try_call(state, deadline, call, &heard);
    if (!done)
      return fail(done.error());
    if (*done)
      return {};
    auto left = left_until(deadline);
    if (left.count() <= 0)
      return fail(no_answer_text(state));
    // Keepalives go out during every long wait, so that silence tells a dead link from a slow
    // server; the caller's deadline decides when to give up.
    (void)keep_link_alive(state);
    wait_for_server(state, heard, left);
  }
}

// One waiter at a time, the watcher, sleeps on the socket itself, while the others sleep on the
// condition variable. All of them return as soon as `receipts` moves past `heard`, and none waits
// longer than min(limit, 20 ms).
void wait_for_server(SshSession::State& state, Heard heard, std::chrono::milliseconds limit) {
  auto until = Clock::now() + std::min(limit, kWaitSlice);
  std::unique_lock guard(state.waiting);
  for (;;) {
    if (state.receipts.load() != heard)
      return;
    if (!state.watching) {
      state.watching = true;
      guard.unlock();
      // The lock is released while sleeping on the socket so that other threads can check the
      // count and queue on the condition variable.
      bool ready = host::wait_for_socket(state.socket, true, false, left_until(until));
      guard.lock();
      state.watching = false;
      // A watcher that leaves with bytes waiting reads them next, which wakes the others; one that
      // leaves empty-handed hands the socket to a waiter whose slice goes on.
      if (!ready)
        state.news.notify_all();
      return;
    }
    if (state.news.wait_until(guard, until) == std::cv_status::timeout)
      return;
  }
}

Result<void> keep_link_alive(SshSession::State& state) {
  {
    std::lock_guard lock(state.lock);
    // Only onto a socket with room and no half-sent packet: a keepalive that could not go out
    // whole would block every later packet of the session.
    bool clear =
        (libssh2_session_block_directions(state.session) & LIBSSH2_SESSION_BLOCK_OUTBOUND) == 0;
    if (clear && host::wait_for_socket(state.socket, false, true, std::chrono::milliseconds(0))) {
      int next = 0;
      libssh2_keepalive_send(state.session, &next);
    }
  }
  // Silence longer than the whole timeout, even with keepalives going out, is reported as a lost
  // link; `call_until_done` discards this result.
  if (link_silent(state, state.timeout))
    return fail(link_lost_text(state));
  return {};
}

}  // namespace detail

using detail::library_error;

std::string ssh_key_auth_error(std::string_view cause) {
  return fmt::format("ssh key auth failed: {}", cause);
}

std::vector<std::uint16_t> ssh_port_list(std::uint16_t requested) {
  // The requested port comes first, followed by each of 22, 2222 and 22022 not already in the
  // list; for example, 2222 gives {2222, 22, 22022} and 22 gives {22, 2222, 22022}.
  std::vector<std::uint16_t> ports{requested};
  for (std::uint16_t fallback : {22, 2222, 22022}) {
    if (std::find(ports.begin(), ports.end(), fallback) == ports.end())
      ports.push_back(fallback);
  }
  return ports;
}

std::uint32_t session_timeout_ms(std::chrono::nanoseconds timeout) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
  // A timeout under 1 ms (truncated to 0) or a negative one becomes 1 ms, so libssh2 never sees 0;
  // values above the 32-bit range are clamped to its maximum.
  if (ms <= 0)
    return 1;
  if (static_cast<unsigned long long>(ms) > std::numeric_limits<std::uint32_t>::max()) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(ms);
}

bool should_try_next_port(std::string_view attempt_text) {
  std::string lower(attempt_text);
  // Only ASCII letters are lowered; bytes of 0x80 and above are kept as they are.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
    return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
  });
  // These phrases mark failures to reach an SSH server at all, where another port might work; any
  // other failure, such as an authentication error, stops the port search.
  for (std::string_view phrase :
       {"failed getting banner", "ssh handshake failed", "failed to connect", "connection reset",
        "connection timed out", "timed out"}) {
    if (lower.find(phrase) != std::string::npos)
      return true;
  }
  return false;
}

namespace {

// The OpenSSH client's order, so that a host recorded by `ssh` is checked against the same kind
// of key it recorded.
constexpr std::array<std::string_view, 7> kHostKeyOrder{"ssh-ed25519",
                                                        "ecdsa-sha2-nistp256",
                                                        "ecdsa-sha2-nistp384",
                                                        "ecdsa-sha2-nistp521",
                                                        "rsa-sha2-512",
                                                        "rsa-sha2-256",
                                                        "ssh-rsa"};

// Only names the library knows go into the preference: handing it unknown ones makes it shift
// the list around in a way that copies overlapping memory.
void prefer_host_key_order(LIBSSH2_SESSION* session) {
  // The result follows `kHostKeyOrder`, keeping only names the library lists; for example, support
  // for just "ssh-rsa" and "ssh-ed25519" gives "ssh-ed25519,ssh-rsa".
  const char** known = nullptr;
  int count = libssh2_session_supported_algs(session, LIBSSH2_METHOD_HOSTKEY, &known);
  if (count <= 0)
    return;
  std::string order;
  for (std::string_view wanted : kHostKeyOrder) {
    for (int i = 0; i < count; ++i) {
      if (wanted == known[i]) {
        if (!order.empty())
          order.push_back(',');
        order.append(wanted);
      }
    }
  }
  // The list returned by `libssh2_session_supported_algs` is freed through the session.
  libssh2_free(session, known);
  if (!order.empty())
    libssh2_session_method_pref(session, LIBSSH2_METHOD_HOSTKEY, order.c_str());
}

Result<std::shared_ptr<SshSession::State>> connect_once(const std::string& host, std::uint16_t port,
                                                        std::uint32_t timeout_ms) {
  std::string address = fmt::format("{}:{}", host, port);
  // The TCP connect gets the shorter of `kConnectAttemptLimit` and the session timeout, so a dead
  // port does not use up the whole timeout before the next port is tried.
  auto socket = host::tcp_connect(host, port, address,
                                  std::min<std::chrono::milliseconds>(
                                      kConnectAttemptLimit, std::chrono::milliseconds(timeout_ms)));
  if (!socket)
    return fail(socket.error());

  auto state = std::make_shared<SshSession::State>();
  state->socket = std::move(*socket);
  state->port = port;
  state->address = address;
  state->timeout = std::chrono::milliseconds(timeout_ms);
  // The same timeout is put on the socket, and on the session below.
  host::set_socket_timeouts(state->socket, std::chrono::milliseconds(timeout_ms));
  // Small packets that get no answer of their own (the key exchange's last, end of input, closes,
  // window adjustments) would otherwise hold back the next request, whichever channel sends it,
  // until the server's delayed acknowledgement: some 40 ms each time.
  host::send_without_delay(state->socket);

  state->session = libssh2_session_init();
  if (state->session == nullptr) {
    return fail("failed to create ssh session: [Session(-6)] Unable to allocate a session");
  }
  libssh2_session_set_timeout(state->session, static_cast<long>(timeout_ms));
  detail::watch_incoming(*state);
  prefer_host_key_order(state->session);
  // The handshake runs in blocking mode. If it fails, `state` is released on return and its
  // destructor frees the session it already holds.
  if (libssh2_session_handshake(state->session, state->socket.get()) != 0) {
    return fail(
        fmt::format("ssh handshake failed for {}: {}", address, library_error(state->session)));
  }
  return state;
}

// Removes the temporary key file on every exit from the scope that holds it, whether login
// succeeds or fails.
struct FileRemover {
  std::filesystem::path path;
  ~FileRemover() { host::remove_file(path); }
};

Result<void> log_in(SshSession::State& state, const records::RemoteTessoranConnectionRequest& c,
                    const std::string& user) {
  LIBSSH2_SESSION* session = state.session;
  auto user_length = static_cast<unsigned>(user.size());
  if (c.uses_private_key()) {
    // Only the trimmed key is written, with one line feed after it.
    std::string_view key = c.ssh_private_key ? trim_white_space(*c.ssh_private_key) : "";
    if (key.empty())
      return fail("ssh private key is required for ssh auth");
    auto stem = fmt::format("tessoran-studio-ssh-{}-{}", host::process_id(), unix_millis_now());
    auto file =
        host::write_private_file(host::current().temp_dir(), stem, ".pem", std::string(key) + "\n");
    if (!file) {
      return fail((file.error().created ? "failed to write temp key file: "
                                        : "failed to create temp key file: ") +
                  file.error().reason);
    }
    FileRemover remover{*file};
    // No public key file is passed, and the passphrase is empty.
    int rc = libssh2_userauth_publickey_fromfile_ex(session, user.c_str(), user_length, nullptr,
                                                    file->c_str(), "");
    if (rc != 0)
      return fail(ssh_key_auth_error(library_error(session)));
  } else {
    std::string_view password = c.password ? trim_white_space(*c.password) : "";
    if (password.empty())
      return fail("password is required for password auth");
    std::string secret(password);
    int rc = libssh2_userauth_password_ex(session, user.c_str(), user_length, secret.c_str(),
                                          static_cast<unsigned>(secret.size()), nullptr);
    // The copy of the password is overwritten once the library call has returned.
    std::fill(secret.begin(), secret.end(), '\0');
    if (rc != 0)
      return fail(fmt::format("ssh password auth failed: {}", library_error(session)));
  }
  // Each method's return code can be 0 while the session is still not authenticated, so the
  // session itself is asked as well.
  if (libssh2_userauth_authenticated(session) == 0)
    return fail("ssh authentication failed");
  return {};
}

}  // namespace

// Runs in a fixed order: check the inputs, connect (falling back to other ports), check the host
// key, log in, and only then switch to non-blocking shared use. Setup stays blocking throughout,
// and no credential is sent to a host whose key has not been checked.
Result<SshSession> open_ssh_session(const records::RemoteTessoranConnectionRequest& connection,
                                    std::chrono::nanoseconds timeout) {
  detail::ensure_libssh2_ready();
  std::string host(trim_white_space(connection.host));
  std::string user(trim_white_space(connection.username));
  if (host.empty())
    return fail("remote host is required");
  if (user.empty())
    return fail("remote username is required");

  std::uint32_t timeout_ms = session_timeout_ms(timeout);
  std::vector<std::uint16_t> tried;
  std::string last_failure;
  std::shared_ptr<SshSession::State> state;
  // Stops at the first port that connects, or at the first failure `should_try_next_port` does not
  // count as a connection problem.
  for (std::uint16_t port : ssh_port_list(connection.port_or_default())) {
    tried.push_back(port);
    auto attempt = connect_once(host, port, timeout_ms);
    if (attempt) {
      state = std::move(*attempt);
      break;
    }
    last_failure = attempt.error();
    if (!should_try_next_port(last_failure))
      break;
  }
  if (!state) {
    std::string text = last_failure;
    // The list of ports is only mentioned when more than one was tried.
    if (tried.size() >= 2) {
      text += fmt::format(" Tried SSH ports: {}.", fmt::join(tried, ", "));
    }
    text +=
        " Verify that the saved port is the SSH port and that the server is exposing OpenSSH on "
        "that port.";
    return fail(text);
  }

  auto home = host::current().home_dir();
  if (!home) {
    // Used when the current host reports no home folder.
    home = host::account_home_dir();
  }
  if (!home) {
    return fail("failed to check ssh host key: the home folder of this user is not known");
  }
  if (auto known = detail::check_known_host(state->session, host, state->port,
                                            *home / ".ssh" / "known_hosts");
      !known) {
    return fail(known.error());
  }
  if (auto login = log_in(*state, connection, user); !login) {
    return fail(login.error());
  }
  // Keepalives and non-blocking mode start only after login, so every earlier step ran with
  // blocking calls.
  detail::switch_to_shared_use(*state);
  return SshSession(std::move(state));
}

}  // namespace studio::ssh
