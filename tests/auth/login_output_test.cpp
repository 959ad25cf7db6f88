/*
 * Tests the parser that turns CLI output into session state. Four detectors each pull one value
 * from a line: a login address, a device verification page, a device code or a paste prompt.
 * apply_login_output runs each line through them into a session. The session tests feed a fresh
 * session line by line and read back a copy of its state to check kept logs, first-found values
 * and status moves up to success.
 */
#include "auth/login_output.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace studio::auth {
namespace {

using Found = std::optional<std::string>;

// Copies the state under the session's lock; the dereference relies on the fresh, unpoisoned
// sessions used here.
ModelAuthLoginSession state_of(LoginSession& session) {
  return *session.with([](const ModelAuthLoginSession& s) { return s; });
}

// An address is cut at brackets, quotes and a trailing period, but a trailing colon stays. An
// https address wins over an earlier http one, though a lone http one is still taken, and colour
// escapes are stripped. Codes need a key word and are upper-cased; short halves like AB-CD are
// refused. Prompts are trimmed but keep their case.
TEST(LoginDetectors, FindTheirValues) {
  struct Case {
    std::string text;
    Found url, device_page, code, prompt;
  };
  const std::string dev = "https://github.com/login/device";
  const std::vector<Case> cases{
      {"Open (https://auth.test/a?b=c) now", "https://auth.test/a?b=c", {}, {}, {}},
      {"Go to https://auth.test/x., then", "https://auth.test/x", {}, {}, {}},
      {"see http://plain.test/a or https://secure.test/b;", "https://secure.test/b", {}, {}, {}},
      {"only http://localhost:1455/cb", "http://localhost:1455/cb", {}, {}, {}},
      {"quoted 'https://q.test/x' and [https://r.test]", "https://q.test/x", {}, {}, {}},
      {"\x1b[32mhttps://auth.test/colour\x1b[0m", "https://auth.test/colour", {}, {}, {}},
      {"Then open " + dev + ":", dev + ":", dev, {}, {}},
      {"visit https://github.com/device, please",
       "https://github.com/device",
       "https://github.com/device",
       {},
       {}},
      {"First copy your one-time code: WDJB-MJHT", {}, {}, "WDJB-MJHT", {}},
      {"your one-time code: none yet", {}, {}, "ONE-TIME", {}},
      {"WDJB-MJHT is your user code", {}, {}, "WDJB-MJHT", {}},
      {"enter code abcd-efgh here", {}, {}, "ABCD-EFGH", {}},
      {"device code AB-CD", {}, {}, {}, {}},
      {"token WDJB-MJHT without a key word", {}, {}, {}, {}},
      {"  Paste the redirect URL here:  ", {}, {}, {}, "Paste the redirect URL here:"},
      {"PASTE THE AUTHORIZATION CODE", {}, {}, {}, "PASTE THE AUTHORIZATION CODE"},
      {"or the full redirect URL", {}, {}, {}, "or the full redirect URL"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_auth_url(c.text), c.url) << c.text;
    EXPECT_EQ(find_device_verification_url(c.text), c.device_page) << c.text;
    EXPECT_EQ(find_device_code(c.text), c.code) << c.text;
    EXPECT_EQ(find_paste_prompt(c.text), c.prompt) << c.text;
  }
}

// Blank lines, escape-only or carriage-return-only lines, and lowercase spawn echoes are dropped
// without touching message or status. A carriage return splits a line into trimmed entries, and
// the last becomes the message.
TEST(ApplyLoginOutput, KeepsOnlyRealLinesAndSplitsCarriageReturns) {
  auto session = make_login_session("p", "provider");
  for (const char* ignored : {"", "   ", "\x1b[2K\x1b[0m", "\r\r", "spawn ssh -t user@host x",
                              "spawn /usr/bin/ssh -t", "spawn expect -f script"}) {
    apply_login_output(*session, ignored);
  }
  auto s = state_of(*session);
  EXPECT_TRUE(s.logs.empty());
  EXPECT_EQ(s.message, "Starting model auth login...");
  EXPECT_EQ(s.status, "starting");

  apply_login_output(*session, "Spawn ssh is logged");
  apply_login_output(*session, "first\rsecond \r");
  s = state_of(*session);
  EXPECT_EQ(s.logs, (std::deque<std::string>{"Spawn ssh is logged", "first", "second"}));
  EXPECT_EQ(s.message, "second");
  EXPECT_EQ(s.status, "running");
}

TEST(ApplyLoginOutput, KeepsTheNewest400Lines) {
  auto session = make_login_session("p", "provider");
  for (int i = 1; i <= 401; ++i) {
    apply_login_output(*session, "line " + std::to_string(i));
  }
  auto s = state_of(*session);
  ASSERT_EQ(s.logs.size(), 400u);
  EXPECT_EQ(s.logs.front(), "line 2");
  EXPECT_EQ(s.logs.back(), "line 401");
}

// Values found first are kept, so the later address and code are ignored. The first line fills
// both login_url, with its colon, and verification_uri, which sets waiting.
TEST(ApplyLoginOutput, FillsFirstValuesOnly) {
  auto session = make_login_session("p", "provider");
  apply_login_output(*session, "Then open https://github.com/login/device:");
  apply_login_output(*session, "code: WDJB-MJHT and https://later.test/x");
  apply_login_output(*session, "code: ZZZZ-YYYY");
  auto s = state_of(*session);
  EXPECT_EQ(s.verification_uri, "https://github.com/login/device");
  EXPECT_EQ(s.login_url, "https://github.com/login/device:");
  EXPECT_EQ(s.user_code, "WDJB-MJHT");
  EXPECT_EQ(s.status, "waiting");
}

// The status is read after every line. Plain output runs, an address waits, and a prompt waits for
// input. A success phrase, even wrapped in escapes, finishes the session as success, and later
// lines leave it there.
TEST(ApplyLoginOutput, MovesTheStatusAsTheTableSays) {
  struct Step {
    const char* line;
    const char* status;
    bool finished;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases{
      {"plain lines run", {{"hello", "running", false}, {"more", "running", false}}},
      {"address waits", {{"Open https://a.test/x", "waiting", false}}},
      {"prompt first", {{"Paste the redirect URL here:", "waiting_input", false}}},
      {"running then prompt",
       {{"hello", "running", false}, {"Paste the auth code", "waiting_input", false}}},
      {"success anywhere",
       {{"Paste the redirect URL", "waiting_input", false},
        {"\x1b[1mOAuth login completed\x1b[0m", "success", true},
        {"a later line", "success", true}}},
      {"success phrases", {{"Default model available: x", "success", true}}},
  };
  for (const auto& c : cases) {
    auto session = make_login_session("p", "provider");
    for (const auto& step : c.steps) {
      apply_login_output(*session, step.line);
      auto s = state_of(*session);
      EXPECT_EQ(s.status, step.status) << c.name << ": " << step.line;
      EXPECT_EQ(s.finished, step.finished) << c.name << ": " << step.line;
    }
  }
}

// After a failed finish, ordinary output still replaces the message but does not move the error
// status. A success line then overrides it and clears the prompt and the input wait.
TEST(ApplyLoginOutput, SuccessClearsThePromptAndOverridesAnError) {
  auto session = make_login_session("p", "provider");
  apply_login_output(*session, "Paste the redirect URL here:");
  finish_login_session(*session, false, "failed");
  apply_login_output(*session, "Open https://late.test/x");
  auto s = state_of(*session);
  EXPECT_EQ(s.status, "error");
  EXPECT_EQ(s.message, "Open https://late.test/x");

  apply_login_output(*session, "Logged in successfully");
  s = state_of(*session);
  EXPECT_EQ(s.status, "success");
  EXPECT_TRUE(s.success && s.finished);
  EXPECT_FALSE(s.awaiting_input);
  EXPECT_FALSE(s.input_prompt);
  EXPECT_EQ(s.message, "Logged in successfully");
}

}  // namespace
}  // namespace studio::auth
