#pragma once

// The state of one model-provider login that the interface polls, and the two process-wide maps
// that make logins reachable by id: the sessions, and the input channels of the logins that take
// pasted input. Each map and each session has a lock of its own that remembers a holder that
// failed (Guarded); the maps are created on first use and never destroyed.
//
// Lock order: a session's lock may be taken while the registry's is held (pruning), never the
// other way round; the input store's lock is never held together with another.

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/guarded.hpp"
#include "common/result.hpp"
#include "common/text_channel.hpp"

namespace studio::auth {

inline constexpr std::string_view kStatusStarting = "starting";
inline constexpr std::string_view kStatusRunning = "running";
inline constexpr std::string_view kStatusWaiting = "waiting";
inline constexpr std::string_view kStatusWaitingInput = "waiting_input";
inline constexpr std::string_view kStatusSuccess = "success";
inline constexpr std::string_view kStatusError = "error";

// At most this many kept output lines; older ones are dropped first.
inline constexpr std::size_t kMaxLoginLogLines = 400;

struct ModelAuthLoginSession {
  std::string provider_id;
  std::string login_mode;
  std::string status{kStatusStarting};
  std::string message = "Starting model auth login...";
  std::deque<std::string> logs;
  std::optional<std::string> login_url;
  std::optional<std::string> verification_uri;
  std::optional<std::string> user_code;
  std::optional<std::string> input_prompt;
  bool awaiting_input = false;
  bool success = false;
  bool finished = false;  // never cleared once set
};

using LoginSession = Guarded<ModelAuthLoginSession>;
using SharedLoginSession = std::shared_ptr<LoginSession>;

// A new session in "starting" for the (trimmed) provider id and login mode.
SharedLoginSession make_login_session(std::string provider_id, std::string login_mode);

// "model-auth-<process id>-<Unix milliseconds>"; never the same id twice in one process.
std::string new_login_session_id();

// Records an outcome: success or error, the message, finished; awaiting input cleared. A later
// call replaces an earlier outcome. A poisoned session is left as it is.
void finish_login_session(LoginSession& session, bool success, std::string message);

// After the user's input reached the login's terminal: no longer awaiting input, no prompt, and
// "running" unless finished. A poisoned session is left as it is.
void mark_login_input_delivered(LoginSession& session);

// ---------------------------------------------------------------------------------------------
// The registry: session id to session. Entries are added by the start command and removed only by
// pruning, so a finished login still answers its status.

using LoginSessionMap = std::unordered_map<std::string, SharedLoginSession>;

// The id when the session is finished; nothing when it is not or its lock is poisoned.
std::optional<std::string> login_session_id_if_finished(const std::string& id,
                                                        LoginSession& session);

// The ids of the finished sessions, in the map's order.
std::vector<std::string> collect_finished_login_sessions(const LoginSessionMap& sessions);

// Inserts (replacing an entry of the same id); when the map then holds more than 25 entries,
// removes finished sessions until 20 remain or none is left to remove. Unfinished sessions are
// never removed.
void insert_login_session_with_pruning(LoginSessionMap& sessions, const std::string& id,
                                       SharedLoginSession session);

// The process-wide registry ("failed to lock model auth login sessions" once poisoned).
Guarded<LoginSessionMap>& login_session_registry();

// Registers the session with pruning.
Result<void> register_login_session(const std::string& id, SharedLoginSession session);

// The session registered under the id (a further reference; the registry's lock is let go before
// it returns), "model auth login session not found: <id>" when there is none.
Result<SharedLoginSession> find_login_session(const std::string& id);

// ---------------------------------------------------------------------------------------------
// The input store: session id to a sending end of that login's input channel. Only logins that
// take pasted input have an entry, from their start until their runner has returned.

// The process-wide store ("failed to access model auth login input store" once poisoned).
Guarded<std::unordered_map<std::string, TextSender>>& login_input_store();

Result<void> register_login_input(const std::string& id, TextSender sender);

// A further sending end; "model auth login session does not accept input" without an entry.
Result<TextSender> find_login_input(const std::string& id);

// Removes the entry; a poisoned store is skipped silently.
void remove_login_input(const std::string& id);

// Tests only: empty, healthy registry and input store.
void reset_login_stores_for_testing();

}  // namespace studio::auth
