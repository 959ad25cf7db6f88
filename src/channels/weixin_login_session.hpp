#pragma once

// One in-application Weixin login: what its worker, its process, the runtime log reading and the
// status command share, behind the session's own lock; and the process-wide store of sessions by
// id. Lock order: the store's lock may be held while a session's lock is taken, never the reverse.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/guarded.hpp"
#include "common/result.hpp"
#include "common/stop_signal.hpp"

namespace studio::channels {

inline constexpr std::size_t kWeixinLoginLogLimit = 300;
inline constexpr std::string_view kWeixinReplacedMessage =
    "Weixin login was replaced by a newer login.";

// Every field of a session; read and changed only under its lock.
struct WeixinLoginState {
  std::string provider_id;
  std::string instance_scope;
  // "starting", "running", "waiting", "success" or "error".
  std::string status = "starting";
  std::string message = "Preparing Weixin login session...";
  std::deque<std::string> logs;
  std::optional<std::string> login_url;
  bool success = false;
  bool finished = false;
  // How far the runtime log has been read, and in which file: a position means nothing in
  // another file.
  std::optional<std::uint64_t> log_offset;
  std::optional<std::filesystem::path> log_file;
};

class WeixinLoginSession {
 public:
  explicit WeixinLoginSession(WeixinLoginState initial)
      : state_("failed to read Weixin login session", std::move(initial)) {}

  // Runs fn(WeixinLoginState&) under the session's lock; "failed to read Weixin login session"
  // once a holder failed while holding it.
  template <class F>
  auto with(F&& fn) {
    return state_.with(std::forward<F>(fn));
  }

  // Tells the login to end early with `reason` as its outcome; the first reason is kept. The
  // login process is killed; the worker then finishes the session with the reason.
  void request_stop(std::string reason);
  // The reason given, once a stop has been asked for.
  std::optional<std::string> stop_reason() const;
  const StopSignal& stop_signal() const { return stop_; }

 private:
  Guarded<WeixinLoginState> state_;
  mutable std::mutex reason_mutex_;
  std::optional<std::string> stop_reason_;
  StopSignal stop_;
};

// Keeps one output line: trimmed (a blank one changes nothing), an immediate repeat of the last
// kept line dropped, at most 300 kept; the first QR link found becomes `login_url`; a success
// phrase finishes the session as "success" with the line as message; any other line moves
// "starting" to "waiting" (a link is known) or "running", an unfinished session with a link to
// "waiting", and becomes the message. Nothing on a broken lock.
void record_weixin_login_line(WeixinLoginSession& session, std::string_view text);

// The outcome: success and finished set, status "success" or "error", the message; replaces an
// earlier outcome. Nothing on a broken lock.
void finish_weixin_login_session(WeixinLoginSession& session, bool success, std::string message);

// The sessions by id, for the process's whole life.
class WeixinLoginSessionStore {
 public:
  static WeixinLoginSessionStore& instance();

  // Puts the session under its id (replacing an entry of the same id). When more than 25 entries
  // are then held, finished sessions are removed until 20 remain (never an unfinished one, nor
  // one whose lock is broken). Answers the unfinished sessions of the same instance scope that
  // were there before: the caller ends them. "failed to access Weixin login session store" on a
  // broken store lock (nothing is stored then).
  Result<std::vector<std::shared_ptr<WeixinLoginSession>>> insert(
      const std::string& id, std::shared_ptr<WeixinLoginSession> session);

  // The session under `id`; "Weixin login session not found".
  Result<std::shared_ptr<WeixinLoginSession>> find(const std::string& id);

  // Tests only: an empty, healthy store.
  void reset_for_testing();
  // Tests only: stops every login, empties the store and waits (up to 30 s) until their workers
  // have ended, so that a test may change what they read (the environment) afterwards.
  void end_all_for_testing();
  // Tests only: runs fn on the map under the store's lock, so that a test can make it fail there.
  template <class F>
  auto with_sessions_for_testing(F&& fn) {
    return sessions_.with(std::forward<F>(fn));
  }

 private:
  using Map = std::map<std::string, std::shared_ptr<WeixinLoginSession>>;
  Guarded<Map> sessions_{"failed to access Weixin login session store"};
};

}  // namespace studio::channels
