#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace studio::shell {

// A call from the page, after its per-run key was checked.
struct BridgeMessage {
  enum class Kind { invoke, shell };
  Kind kind;
  std::string name;       // the command, or the shell facility ("opener.open_url", …)
  std::string args_json;  // always a JSON object text ("{}" when the page gave none)
};

// A fresh per-run key: 32 random bytes as hex. It lives only in process memory and in the page
// script's closure.
std::string make_bridge_key();

// Reads one message the page posted. Refuses anything that is not a JSON object carrying the
// run's key, a kind, a name and (optionally) an object of arguments.
Result<BridgeMessage> read_bridge_message(std::string_view text, std::string_view key);

// The answer envelope the page script unpacks: resolves with the value or rejects with the
// error value. Both are JSON texts; an answer that is not valid JSON becomes a rejection.
std::string answer_envelope(bool ok, std::string_view value_json);

// The script injected before any page script: window.__TESSORAN_BRIDGE__ (invoke, listen,
// unlisten, shell) bound to this run's key and, with `intercept_links`, the link interception
// that hands links meant for a new window (or clicked with Ctrl or Shift) to the opener.
std::string bridge_script(std::string_view key, bool intercept_links);

// The script that hands one event to the page's listeners, or nullopt when the payload is not
// valid JSON.
std::optional<std::string> event_delivery_script(std::string_view key, std::string_view event,
                                                 std::string_view payload_json);

}  // namespace studio::shell
