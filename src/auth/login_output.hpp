#pragma once

// How the runtime CLI's login dialogue becomes session fields: the login address, the device-login
// page and its user code, the paste prompt, the success phrases, and the kept log lines. Pure
// rules apart from apply_login_output, which updates one session under its lock.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "auth/login_session.hpp"

namespace studio::auth {

// The code host's web domain, whose device-login pages the device detector knows.
inline constexpr std::string_view kDeviceLoginDomain = "github.com";

// What the one-shot login answers once it has opened a terminal for the user.
inline constexpr std::string_view kTerminalLoginOpenedMessage =
    "Opened terminal for OAuth login. Complete the authorization there, then return to Tessoran.";

// Applies one line or chunk of login output to the session: a chunk holding carriage returns is
// applied piece by piece; escape sequences are removed and the text trimmed; blank texts and the
// echo of a spawned ssh or expect ("spawn ssh ", "spawn /usr/bin/ssh ", "spawn expect ") change
// nothing. Otherwise the line is logged (the newest 400 kept), fills the login address, device
// page and code when they are still absent, sets the paste prompt, and either finishes the session
// with success (a success phrase) or moves the status and takes the line as the message.
void apply_login_output(LoginSession& session, std::string_view text);

// The words after which a device code is looked for, and the phrases of a paste prompt, both
// matched in the ASCII lower-cased text.
inline constexpr std::array<std::string_view, 5> kDeviceCodeHints{
    "device", "verification", "user code", "code:", "enter code"};
inline constexpr std::array<std::string_view, 4> kPastePhrases{
    "paste the redirect url", "paste the authorization code", "paste the auth code",
    "full redirect url"};

// Whether the character may stand in a device code: an ASCII letter of either case, a digit or "-".
bool is_device_code_char(char c);

// Whether a run of device-code characters, upper-cased, has a device code's shape: 7 to 15
// characters, a "-" among them and at least 6 letters or digits.
bool is_device_code(std::string_view token);

// The first "https://" address in the text (an "http://" one only when there is none), up to white
// space or one of " ' ) ], without trailing ".", "," or ";". Escape sequences are removed first.
std::optional<std::string> find_auth_url(std::string_view text);

// The code host's device-login page address (".../login/device", else ".../device"), cut like
// find_auth_url but also without a trailing ":".
std::optional<std::string> find_device_verification_url(std::string_view text);

// In a line that speaks of a device, verification, user code, "code:" or "enter code": the first
// run of ASCII letters, digits and "-" (upper-cased) of 7 to 15 characters holding a "-" and at
// least 6 letters or digits, looked for after the first of those words before the whole line.
std::optional<std::string> find_device_code(std::string_view text);

// The text, trimmed, when it asks to paste the redirect address or an authorization code.
std::optional<std::string> find_paste_prompt(std::string_view text);

}  // namespace studio::auth
