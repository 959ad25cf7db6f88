/*
 * Turns lines of the login CLI's output into session fields. apply_login_output cuts a chunk at
 * carriage returns and hands each piece to apply_login_line, which strips escape sequences, skips
 * spawn echoes and runs every detector before taking the session's lock. Under the lock it logs
 * the line, fills the address, device page and code only while they are still empty, and moves the
 * status. The device-code detector looks after the earliest hint word first and only then over the
 * whole line.
 */
#include "auth/login_output.hpp"

#include <algorithm>
#include <array>

#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "runtime/cli_output.hpp"

namespace studio::auth {

namespace {

// A line starting with one of these is dropped before logging, so it never reaches the session.
constexpr std::array<std::string_view, 3> kSpawnEchoPrefixes{"spawn ssh ", "spawn /usr/bin/ssh ",
                                                             "spawn expect "};

// Matched as substrings of the ASCII lower-cased line, so each entry must itself be lower case;
// any one of them finishes the session as a success.
constexpr std::array<std::string_view, 6> kSuccessPhrases{
    "default model available:",  "oauth login completed", "authentication complete",
    "authentication successful", "login successful",      "logged in successfully"};

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
  // A match may sit anywhere in the text; an empty list never matches.
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view word) { return text.find(word) != text.npos; });
}

// The address starting at `at`: up to white space or a closing mark, trimmed, without the
// trailing characters in `trailing`.
std::string cut_address(std::string_view text, std::size_t at, std::string_view trailing) {
  std::size_t end = at;
  while (end < text.size() && white_space_at(text, end) == 0 &&
         std::string_view("\"')]").find(text[end]) == std::string_view::npos) {
    ++end;
  }
  std::string_view address = trim_white_space(text.substr(at, end - at));
  while (!address.empty() && trailing.find(address.back()) != std::string_view::npos) {
    address.remove_suffix(1);
  }
  return std::string(address);
}

// Decides between "waiting" (something for the user to open or type is known) and "running".
bool knows_something(const ModelAuthLoginSession& s) {
  return s.login_url || s.verification_uri || s.user_code;
}

void apply_login_line(LoginSession& session, std::string_view piece) {
  std::string stripped = runtime::strip_ansi_escapes(piece);
  std::string_view line = trim_white_space(stripped);
  if (line.empty()) {
    return;
  }
  // Echoed spawn commands are dropped before logging, so they neither fill fields nor become the
  // message.
  if (std::any_of(kSpawnEchoPrefixes.begin(), kSpawnEchoPrefixes.end(),
                  [&](std::string_view prefix) { return line.starts_with(prefix); })) {
    return;
  }
  // The detectors read the line before the lock is taken.
  auto device_page = find_device_verification_url(line);
  auto code = find_device_code(line);
  auto address = find_auth_url(line);
  auto prompt = find_paste_prompt(line);
  // The success phrases are compared against the lower-cased line.
  bool succeeded = contains_any(ascii_lower(line), kSuccessPhrases);

  (void)session.with([&](ModelAuthLoginSession& s) {
    s.logs.emplace_back(line);
    // Only the newest kMaxLoginLogLines lines are kept; the oldest goes first.
    while (s.logs.size() > kMaxLoginLogLines) {
      s.logs.pop_front();
    }
    // The first value found wins: a later line never replaces an address, page or code once it is
    // set.
    if (!s.verification_uri) {
      s.verification_uri = device_page;
    }
    if (!s.user_code) {
      s.user_code = code;
    }
    if (!s.login_url) {
      s.login_url = address;
    }
    // A later line without a prompt leaves awaiting_input set; only success here,
    // finish_login_session or mark_login_input_delivered clear it.
    if (prompt) {
      s.awaiting_input = true;
      s.input_prompt = std::move(prompt);
    }
    // Success outranks a prompt in the same line and returns early, so the status ladder below is
    // skipped.
    if (succeeded) {
      s.finished = true;
      s.success = true;
      s.awaiting_input = false;
      s.input_prompt.reset();
      s.status = kStatusSuccess;
      s.message = std::string(line);
      return;
    }
    // The first line always moves "starting" to one of three states; after that a line can only
    // raise the status to "waiting_input" or "waiting", never back to "running", and a finished
    // session keeps its status, though its message still follows the latest line.
    if (s.status == kStatusStarting) {
      s.status = s.awaiting_input     ? kStatusWaitingInput
                 : knows_something(s) ? kStatusWaiting
                                      : kStatusRunning;
    } else if (!s.finished && s.awaiting_input) {
      s.status = kStatusWaitingInput;
    } else if (!s.finished && knows_something(s)) {
      s.status = kStatusWaiting;
    }
    s.message = std::string(line);
  });
}

}  // namespace

bool is_device_code_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool is_device_code(std::string_view token) {
  // "WDJB-MJHT" passes (9 characters, a "-", 8 others), but so does "ONE-TIME" (8 characters, 7
  // others), which is why find_device_code looks after the hint words first.
  if (token.size() < 7 || token.size() > 15 || token.find('-') == token.npos) {
    return false;
  }
  return std::count_if(token.begin(), token.end(), [](char c) { return c != '-'; }) >= 6;
}

void apply_login_output(LoginSession& session, std::string_view text) {
  // Text without a carriage return is applied as a single line, newlines and all.
  if (text.find('\r') == std::string_view::npos) {
    apply_login_line(session, text);
    return;
  }
  for (std::string_view piece : split_fields(text, '\r')) {
    piece = trim_white_space(piece);
    if (!piece.empty()) {
      apply_login_line(session, piece);
    }
  }
}

std::optional<std::string> find_auth_url(std::string_view text) {
  std::string clean = runtime::strip_ansi_escapes(text);
  std::size_t at = clean.find("https://");
  if (at == std::string::npos) {
    at = clean.find("http://");
  }
  if (at == std::string::npos) {
    return std::nullopt;
  }
  return cut_address(clean, at, ".,;");
}

std::optional<std::string> find_device_verification_url(std::string_view text) {
  std::string clean = runtime::strip_ansi_escapes(text);
  // When both pages appear, the "/login/device" one wins, wherever it stands.
  for (std::string_view path : {"/login/device", "/device"}) {
    std::string prefix = "https://" + std::string(kDeviceLoginDomain) + std::string(path);
    if (std::size_t at = clean.find(prefix); at != std::string::npos) {
      return cut_address(clean, at, ":;,.");
    }
  }
  return std::nullopt;
}

std::optional<std::string> find_device_code(std::string_view text) {
  std::string clean = runtime::strip_ansi_escapes(text);
  std::string lower = ascii_lower(clean);
  std::size_t hint_end = std::string::npos;
  // hint_end becomes the earliest end of any hint's first occurrence: in "enter code: ABCD-1234",
  // "enter code" ends at 10 and "code:" at 11, so the scan starts at 10 and finds "ABCD-1234".
  for (std::string_view hint : kDeviceCodeHints) {
    if (std::size_t at = lower.find(hint); at != std::string::npos) {
      hint_end = std::min(hint_end, at + hint.size());
    }
  }
  if (hint_end == std::string::npos) {
    return std::nullopt;
  }
  // Only ASCII letters change, so the hint position found in the lower-cased copy still points to
  // the same place in this upper-cased one.
  std::string upper = clean;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  // Runs are judged whole; a run that fails the shape test is skipped entirely before looking
  // further.
  auto first_code_from = [&](std::size_t at) -> std::optional<std::string> {
    while (at < upper.size()) {
      if (!is_device_code_char(upper[at])) {
        ++at;
        continue;
      }
      std::size_t end = at;
      while (end < upper.size() && is_device_code_char(upper[end])) {
        ++end;
      }
      std::string_view token = std::string_view(upper).substr(at, end - at);
      if (is_device_code(token)) {
        return std::string(token);
      }
      at = end;
    }
    return std::nullopt;
  };
  // A hyphenated word before the key word ("your one-time code: WDJB-MJHT") is no code: the code
  // follows the words that announce it.
  if (auto after_hint = first_code_from(hint_end)) {
    return after_hint;
  }
  // Covers a code printed before its hint: in "WDJB-MJHT is your code:" nothing follows the hint,
  // so the scan from the start finds "WDJB-MJHT".
  return first_code_from(0);
}

std::optional<std::string> find_paste_prompt(std::string_view text) {
  // The returned text keeps any escape sequences; apply_login_line passes a line that is already
  // stripped.
  if (!contains_any(ascii_lower(text), kPastePhrases)) {
    return std::nullopt;
  }
  return std::string(trim_white_space(text));
}

}  // namespace studio::auth
