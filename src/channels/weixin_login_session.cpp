/*
 * Holds the state of each login and the process-wide table of logins. Each session guards its
 * state behind `with`, whose failures most callers here ignore. It also keeps the first stop
 * reason, separately, next to a stop signal. record_weixin_login_line moves a session from
 * "starting" to "running" or "waiting", and to "success" when it sees a success line.
 * finish_weixin_login_session writes the final outcome. The store hands back an instance's
 * unfinished earlier sessions on each insert and removes finished ones once it grows past 25.
 */
#include "channels/weixin_login_session.hpp"

#include <chrono>
#include <thread>

#include "channels/weixin_login_text.hpp"
#include "common/text.hpp"

namespace studio::channels {

namespace {

// Once the store holds more than 25 sessions, finished ones are erased in map order until 20
// remain or no finished one is left.
constexpr std::size_t kPruneAbove = 25;
constexpr std::size_t kPruneDownTo = 20;

// Whether the session has an outcome; a session whose lock is broken counts as unfinished, so it
// is never pruned.
bool is_finished(WeixinLoginSession& session) {
  auto finished = session.with([](WeixinLoginState& state) { return state.finished; });
  return finished && *finished;
}

}  // namespace

void WeixinLoginSession::request_stop(std::string reason) {
  {
    std::lock_guard lock(reason_mutex_);
    // The first reason is kept; later calls only raise the signal again.
    if (!stop_reason_) {
      stop_reason_ = std::move(reason);
    }
  }
  stop_.raise();
}

std::optional<std::string> WeixinLoginSession::stop_reason() const {
  std::lock_guard lock(reason_mutex_);
  return stop_reason_;
}

void record_weixin_login_line(WeixinLoginSession& session, std::string_view text) {
  const std::string line(trim_white_space(text));
  if (line.empty()) {
    return;
  }
  (void)session.with([&](WeixinLoginState& state) {
    // Only a repeat of the last line is dropped: "a", "a", "b", "a" is kept as "a", "b", "a".
    if (!state.logs.empty() && state.logs.back() == line) {
      return;
    }
    state.logs.push_back(line);
    while (state.logs.size() > kWeixinLoginLogLimit) {
      state.logs.pop_front();
    }
    // The first link found is kept; later links do not replace it.
    if (!state.login_url) {
      state.login_url = extract_weixin_qr_url(line);
    }
    // A success line finishes the session while the process may still be running; the worker's
    // later finish call writes these fields again.
    if (is_channel_login_success(line)) {
      state.success = true;
      state.finished = true;
      state.status = "success";
      state.message = line;
      return;
    }
    if (state.status == "starting") {
      state.status = state.login_url ? "waiting" : "running";
    } else if (state.login_url && !state.finished) {
      state.status = "waiting";
    }
    state.message = line;
  });
}

void finish_weixin_login_session(WeixinLoginSession& session, bool success, std::string message) {
  (void)session.with([&](WeixinLoginState& state) {
    state.success = success;
    state.finished = true;
    state.status = success ? "success" : "error";
    state.message = std::move(message);
  });
}

WeixinLoginSessionStore& WeixinLoginSessionStore::instance() {
  // Never destroyed: detached workers may still reach it while the process ends.
  static WeixinLoginSessionStore* const store = new WeixinLoginSessionStore();
  return *store;
}

Result<std::vector<std::shared_ptr<WeixinLoginSession>>> WeixinLoginSessionStore::insert(
    const std::string& id, std::shared_ptr<WeixinLoginSession> session) {
  // When the new session's state cannot be read, the scope is empty and no earlier session is
  // matched.
  auto scope = session->with([](WeixinLoginState& state) { return state.instance_scope; });
  return sessions_.with([&](Map& sessions) {
    std::vector<std::shared_ptr<WeixinLoginSession>> earlier;
    for (auto& [other_id, other] : sessions) {
      auto same_and_running = other->with([&](WeixinLoginState& state) {
        return !state.finished && scope && state.instance_scope == *scope;
      });
      // Its own id is excluded, so inserting under an existing id does not stop the new entry.
      if (other_id != id && same_and_running && *same_and_running) {
        earlier.push_back(other);
      }
    }
    // An existing entry under the same id is replaced.
    sessions[id] = std::move(session);
    if (sessions.size() > kPruneAbove) {
      // For example, 26 entries of which 3 are finished shrink to 23; unfinished sessions,
      // including the new one, are never erased.
      for (auto it = sessions.begin(); it != sessions.end() && sessions.size() > kPruneDownTo;) {
        it = is_finished(*it->second) ? sessions.erase(it) : std::next(it);
      }
    }
    return earlier;
  });
}

Result<std::shared_ptr<WeixinLoginSession>> WeixinLoginSessionStore::find(const std::string& id) {
  auto found = sessions_.with([&](Map& sessions) -> std::shared_ptr<WeixinLoginSession> {
    auto it = sessions.find(id);
    return it == sessions.end() ? nullptr : it->second;
  });
  if (!found) {
    return fail(std::move(found.error()));
  }
  // A failed store access and a missing id give different errors.
  if (*found == nullptr) {
    return fail("Weixin login session not found");
  }
  return *found;
}

void WeixinLoginSessionStore::reset_for_testing() {
  sessions_.reset_for_testing();
}

void WeixinLoginSessionStore::end_all_for_testing() {
  std::vector<std::shared_ptr<WeixinLoginSession>> sessions;
  (void)sessions_.with([&](Map& map) {
    for (auto& [id, session] : map) {
      session->request_stop("the test is over");
      sessions.push_back(session);
    }
  });
  reset_for_testing();
  // A worker holds its session until its thread ends; after that only this list does.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (const auto& session : sessions) {
    // A use count of 1 means only this list still holds the session.
    while (session.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

}  // namespace studio::channels
