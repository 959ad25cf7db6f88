/*
 * Creates login sessions and keeps them reachable by id in two process-wide maps.
 * make_login_session builds the shared, locked state; register_login_session adds it to the
 * registry and may prune finished entries; the finish and input helpers change a session only
 * through its lock. The senders of the input channels are kept apart, by the same id;
 * find_login_input hands out further senders, and remove_login_input drops the entry once the
 * runner is done.
 */
#include "auth/login_session.hpp"

#include <fmt/format.h>

#include "common/unique_millis.hpp"
#include "host/process.hpp"

namespace studio::auth {

namespace {

// Pruning starts only above 25 entries and stops at 20: with 26 entries of which 8 are finished, 6
// are removed; with only 3 finished, all 3 go and 23 remain.
constexpr std::size_t kPruneAbove = 25;
constexpr std::size_t kPruneDownTo = 20;

}  // namespace

SharedLoginSession make_login_session(std::string provider_id, std::string login_mode) {
  ModelAuthLoginSession state;
  state.provider_id = std::move(provider_id);
  state.login_mode = std::move(login_mode);
  return std::make_shared<LoginSession>("failed to lock model auth login session state",
                                        std::move(state));
}

std::string new_login_session_id() {
  // Created on the first call and never deleted, so every call in the process draws from one stamp
  // source.
  static UniqueMillis* const stamps = new UniqueMillis();
  return fmt::format("model-auth-{}-{}", host::process_id(), stamps->take());
}

void finish_login_session(LoginSession& session, bool success, std::string message) {
  (void)session.with([&](ModelAuthLoginSession& s) {
    s.success = success;
    s.finished = true;
    s.status = success ? kStatusSuccess : kStatusError;
    s.message = std::move(message);
    s.awaiting_input = false;
  });
}

void mark_login_input_delivered(LoginSession& session) {
  (void)session.with([](ModelAuthLoginSession& s) {
    s.awaiting_input = false;
    s.input_prompt.reset();
    // A finished session keeps its "success" or "error" status.
    if (!s.finished) {
      s.status = kStatusRunning;
    }
  });
}

std::optional<std::string> login_session_id_if_finished(const std::string& id,
                                                        LoginSession& session) {
  // A poisoned lock gives no value and so counts as unfinished, which means pruning never removes
  // such a session.
  auto finished = session.with([](const ModelAuthLoginSession& s) { return s.finished; });
  if (finished && *finished) {
    return id;
  }
  return std::nullopt;
}

std::vector<std::string> collect_finished_login_sessions(const LoginSessionMap& sessions) {
  std::vector<std::string> ids;
  for (const auto& [id, session] : sessions) {
    if (auto finished = login_session_id_if_finished(id, *session)) {
      ids.push_back(std::move(*finished));
    }
  }
  return ids;
}

void insert_login_session_with_pruning(LoginSessionMap& sessions, const std::string& id,
                                       SharedLoginSession session) {
  // The entry is placed before the size check, so replacing an existing id does not grow the map
  // or set off pruning.
  sessions[id] = std::move(session);
  if (sessions.size() <= kPruneAbove) {
    return;
  }
  // The finished ids are gathered before any erase, so the map is not changed while it is being
  // walked; each session's lock is taken while the registry's is held.
  for (const auto& finished : collect_finished_login_sessions(sessions)) {
    if (sessions.size() <= kPruneDownTo) {
      break;
    }
    sessions.erase(finished);
  }
}

Guarded<LoginSessionMap>& login_session_registry() {
  static auto* const registry =
      new Guarded<LoginSessionMap>("failed to lock model auth login sessions");
  return *registry;
}

Result<void> register_login_session(const std::string& id, SharedLoginSession session) {
  return login_session_registry().with([&](LoginSessionMap& sessions) {
    insert_login_session_with_pruning(sessions, id, std::move(session));
  });
}

Result<SharedLoginSession> find_login_session(const std::string& id) {
  auto found = login_session_registry().with([&](LoginSessionMap& sessions) {
    auto entry = sessions.find(id);
    // nullptr tells "not registered" apart from a lock failure, which `found` carries as an error.
    return entry == sessions.end() ? nullptr : entry->second;
  });
  if (!found) {
    return fail(found.error());
  }
  if (!*found) {
    return fail(fmt::format("model auth login session not found: {}", id));
  }
  return std::move(*found);
}

Guarded<std::unordered_map<std::string, TextSender>>& login_input_store() {
  static auto* const store = new Guarded<std::unordered_map<std::string, TextSender>>(
      "failed to access model auth login input store");
  return *store;
}

Result<void> register_login_input(const std::string& id, TextSender sender) {
  return login_input_store().with(
      [&](auto& senders) { senders.insert_or_assign(id, std::move(sender)); });
}

Result<TextSender> find_login_input(const std::string& id) {
  // The entry stays in the store, so input can be sent more than once.
  auto found = login_input_store().with([&](auto& senders) -> std::optional<TextSender> {
    auto entry = senders.find(id);
    if (entry == senders.end()) {
      return std::nullopt;
    }
    return entry->second;
  });
  if (!found) {
    return fail(found.error());
  }
  if (!*found) {
    return fail("model auth login session does not accept input");
  }
  return std::move(**found);
}

void remove_login_input(const std::string& id) {
  // The sending end is let go outside the store's lock.
  std::optional<TextSender> removed;
  (void)login_input_store().with([&](auto& senders) {
    if (auto entry = senders.find(id); entry != senders.end()) {
      removed = std::move(entry->second);
      senders.erase(entry);
    }
  });
}

void reset_login_stores_for_testing() {
  login_session_registry().reset_for_testing();
  login_input_store().reset_for_testing();
}

}  // namespace studio::auth
