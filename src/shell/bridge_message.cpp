/*
 * Checks and shapes the traffic between the page and the native side of the window bridge.
 * make_bridge_key produces the per-run hex key, and bridge_script bakes that key, the app origin
 * and the link-interception switch into the page script. The script's calls post JSON text, which
 * read_bridge_message parses and checks against the same key before kind, name or arguments are
 * read. Answers go back wrapped by answer_envelope, which the script's promise unpacks into a
 * value or a rejection. event_delivery_script builds the call that hands an event to the script's
 * listeners, which act only when the given key matches, so every function here must be given the
 * same key string.
 */
#include "shell/bridge_message.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "host/process.hpp"
#include "shell/origin.hpp"

namespace studio::shell {
namespace {

using nlohmann::json;

// Compares without stopping at the first difference, so timing tells nothing about the key.
bool same_key(std::string_view given, std::string_view key) {
  // The length check comes first because the loop below indexes both views up to the key's length.
  if (given.size() != key.size())
    return false;
  // Every differing bit is ORed into one byte, so the result is zero only when all bytes match;
  // for example, comparing "ab" with "ac" gives 'b'^'c' = 1, and the keys differ.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < key.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ key[i]);
  return difference == 0;
}

std::string js_string(std::string_view text) {
  return json(std::string(text)).dump(-1, ' ', true, json::error_handler_t::replace);
}

// The page script template, whose @ORIGIN@, @KEY@ and @INTERCEPT@ markers bridge_script replaces
// as text. The script returns early in a frame, at another origin or without the message handler,
// so only the top app page gets the bridge. Each call posts JSON carrying the key and resolves
// with the reply's value or throws its error. Delivery iterates over a copy of the listener map
// and skips entries removed meanwhile, so a handler may unlisten during delivery. The frozen
// object is defined on window without writable or configurable flags.
constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  if (window.top !== window || window.location.origin !== @ORIGIN@) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.tessoran;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const key = @KEY@;
  const call = (kind, name, args) => {
    let text;
    try {
      text = JSON.stringify({ key, kind, name: String(name), args: args === undefined ? null : args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post(text).then((reply) => {
      const answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  };
  const listeners = new Map();
  let nextListener = 1;
  const bridge = {
    invoke: (command, args) => call('invoke', command, args),
    shell: (facility, args) => call('shell', facility, args),
    listen: (event, handler) => {
      if (typeof handler !== 'function') throw new TypeError('listen needs a handler function');
      const id = nextListener++;
      listeners.set(id, { event: String(event), handler });
      return id;
    },
    unlisten: (id) => { listeners.delete(id); },
  };
  Object.defineProperty(bridge, '__deliver', {
    value: (given, event, payload) => {
      if (given !== key) return;
      for (const [id, listener] of Array.from(listeners)) {
        if (listener.event !== event || listeners.get(id) !== listener) continue;
        try { listener.handler(payload); } catch (error) { console.error(error); }
      }
    },
  });
  Object.freeze(bridge);
  Object.defineProperty(window, '__TESSORAN_BRIDGE__', { value: bridge });
  if (!@INTERCEPT@) return;

  // Links meant for another window leave through the opener, never through the web view.
  const outside = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find((node) => node instanceof HTMLAnchorElement);
    if (!anchor || !anchor.href) return;
    if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(anchor.href); } catch (error) { return; }
    if (!outside.includes(url.protocol)) return;
    event.preventDefault();
    call('shell', 'opener.open_url', { url: url.href }).catch((error) => console.error(error));
  });
})();
)JS";

// The search resumes just past the inserted value, so a value that itself contains the marker is
// never expanded again.
void replace_all(std::string& text, std::string_view marker, std::string_view value) {
  for (std::size_t at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
}

}  // namespace

std::string make_bridge_key() {
  // 32 bytes give the 64 hex characters of the key.
  std::array<std::uint8_t, 32> bytes{};
  // Without randomness there is no key worth having: the process ends rather than run the bridge
  // on a guessable one.
  host::fill_random(bytes);
  // Each byte becomes two lower-case hex digits, high nibble first: 0xa7 gives 'a' then '7'.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (std::uint8_t b : bytes) {
    key.push_back(kHex[b >> 4]);
    key.push_back(kHex[b & 15]);
  }
  return key;
}

// The key is checked right after the shape, before kind, name or args are read, so a call without
// it never gets further.
Result<BridgeMessage> read_bridge_message(std::string_view text, std::string_view key) {
  // With exceptions off, bad JSON yields a discarded value instead of throwing.
  json message = json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object())
    return fail("bridge call refused: not a message");
  auto given = message.find("key");
  if (given == message.end() || !given->is_string() ||
      !same_key(given->get_ref<const std::string&>(), key)) {
    return fail("bridge call refused: the page is not allowed to call");
  }
  BridgeMessage out;
  auto kind = message.find("kind");
  // Comparing a json value to a string literal is false for non-string values, so a numeric or
  // missing kind falls through to the refusal.
  if (kind != message.end() && *kind == "invoke") {
    out.kind = BridgeMessage::Kind::invoke;
  } else if (kind != message.end() && *kind == "shell") {
    out.kind = BridgeMessage::Kind::shell;
  } else {
    return fail("bridge call refused: unknown kind of call");
  }
  auto name = message.find("name");
  if (name == message.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) {
    return fail("bridge call refused: the call names nothing");
  }
  out.name = name->get<std::string>();
  auto args = message.find("args");
  // A missing or null args is turned into "{}", so args_json is always object text; arrays,
  // strings and numbers are refused.
  if (args == message.end() || args->is_null()) {
    out.args_json = "{}";
  } else if (args->is_object()) {
    out.args_json = args->dump();
  } else {
    return fail("bridge call refused: arguments must be an object");
  }
  return out;
}

std::string answer_envelope(bool ok, std::string_view value_json) {
  // The value is parsed back rather than pasted in, so malformed text cannot break the envelope;
  // it becomes a fixed rejection whatever ok was.
  json value = json::parse(value_json, nullptr, false);
  if (value.is_discarded()) {
    return json{{"ok", false}, {"error", "the answer could not be read"}}.dump();
  }
  json envelope = json::object();
  envelope["ok"] = ok;
  envelope[ok ? "value" : "error"] = std::move(value);
  // Here ensure_ascii is false and non-ASCII stays UTF-8, because the reply goes through
  // JSON.parse and not into script source; invalid bytes are replaced.
  return envelope.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string bridge_script(std::string_view key, bool intercept_links) {
  std::string script(kScript);
  // @INTERCEPT@ becomes a bare true or false, so the script's `!@INTERCEPT@` test is plain
  // JavaScript; the origin and the key go in as quoted literals.
  replace_all(script, "@INTERCEPT@", intercept_links ? "true" : "false");
  replace_all(script, "@ORIGIN@", js_string(kAppOrigin));
  replace_all(script, "@KEY@", js_string(key));
  return script;
}

std::optional<std::string> event_delivery_script(std::string_view key, std::string_view event,
                                                 std::string_view payload_json) {
  // The payload is re-parsed so that only well-formed JSON is spliced into the script as code. The
  // leading existence test makes the call do nothing on pages where the bridge script returned
  // early.
  json payload = json::parse(payload_json, nullptr, false);
  if (payload.is_discarded())
    return std::nullopt;
  // ASCII-only output keeps line and paragraph separators from ending the script's statement.
  return "window.__TESSORAN_BRIDGE__ && window.__TESSORAN_BRIDGE__.__deliver(" + js_string(key) +
         ", " + js_string(event) + ", " +
         payload.dump(-1, ' ', true, json::error_handler_t::replace) + ");";
}

}  // namespace studio::shell
