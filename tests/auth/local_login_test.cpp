// Local logins through the start command and status polls, on a real pseudo-terminal, against the
// runtime CLI double and its login dialogues (tests/fixtures/login-dialogues).

#include "auth/local_login.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "auth/login_commands.hpp"
#include "auth/login_session.hpp"
#include "auth/login_start.hpp"
#include "host/threads.hpp"
#include "login_polling.hpp"
#include "runtime/program_location.hpp"
#include "support/tessoran_double.hpp"

namespace studio::auth {
namespace {

using namespace std::chrono_literals;

// The redirect pasted wherever a dialogue asks for input. Its host and port match the
// localhost:1455 redirect in the url-paste login address.
constexpr const char* kRedirect = "http://localhost:1455/cb?code=x&state=S";

bool process_alive(std::int64_t pid) {
  // Signal 0 sends nothing and only checks the pid. Any failure other than ESRCH, such as EPERM,
  // still means a process with that id exists.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// Each test gets a fresh DoubleHome. The login stores are emptied before and after, so sessions
// and input senders do not carry over between tests.
class LocalLoginTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_login_stores_for_testing(); }
  void TearDown() override { reset_login_stores_for_testing(); }

  // Chooses the scripted dialogue by copying its fixture over scenario.json. Overwriting lets a
  // loop switch dialogues between cases.
  void use_dialogue(const std::string& name) {
    std::filesystem::copy_file(
        std::string(STUDIO_TEST_FIXTURES) + "/login-dialogues/" + name + ".json",
        home.double_dir() + "/scenario.json", std::filesystem::copy_options::overwrite_existing);
  }

  // Starts an openai login in the given mode through the same start command the interface uses. It
  // returns the session id, or an empty string with a failure recorded by start_login.
  std::string start(const std::string& mode = "provider") {
    records::RunModelAuthLoginRequest request;
    request.provider_id = "openai";
    request.login_mode = mode;
    return start_login(request);
  }

  // Parses each line the double read from its input as one JSON object. If inputs.jsonl is
  // missing, the stream fails to open and the vector stays empty.
  std::vector<nlohmann::json> inputs() const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(home.double_dir() + "/inputs.jsonl");
    for (std::string line; std::getline(in, line);) {
      lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
  }

  // The pid the double recorded for its most recent call; calls() must hold at least one call.
  std::int64_t login_pid() const { return home.calls().back().at("pid").get<std::int64_t>(); }

  testing::DoubleHome home;
};

// Walks a browser login through its paste prompt. The parsed login address, the trimmed redirect
// reaching the CLI, the success outcome and the double's record of argv, terminal and environment
// are all checked.
TEST_F(LocalLoginTest, BrowserLoginTakesThePastedRedirect) {
  use_dialogue("url-paste");
  std::string id = start();
  // Pastes only once the session reports it is awaiting input, as the interface does.
  auto waiting = poll_login_until(id, [](const auto& s) { return s.awaiting_input; });
  EXPECT_EQ(waiting.status, "waiting_input");
  EXPECT_EQ(
      waiting.login_url,
      "https://auth.provider.test/oauth/authorize?client_id=c&state=S&redirect_uri=http%3A%2F%"
      "2Flocalhost%3A1455%2Fauth%2Fcallback");
  // The prompt note holds the whole unfinished output: the lines before the prompt too when they
  // arrived in the same read.
  ASSERT_TRUE(waiting.input_prompt);
  EXPECT_TRUE(waiting.input_prompt->ends_with("Paste the redirect URL here:"))
      << *waiting.input_prompt;

  // The added spaces check that the line is trimmed before it reaches the CLI; inputs() shows what
  // arrived.
  ASSERT_TRUE(submit_login_session_input({id, std::string("  ") + kRedirect + " "}));
  auto done = wait_for_login_worker(id);
  EXPECT_EQ(done.status, "success");
  EXPECT_TRUE(done.success);
  EXPECT_FALSE(done.awaiting_input);
  EXPECT_TRUE(logged(done, "OAuth login completed"));
  // The first line the double read is the redirect without the added spaces.
  EXPECT_EQ(inputs().at(0).at("line"), kRedirect);

  auto call = home.calls().back();
  EXPECT_EQ(call.at("argv"), nlohmann::json({"models", "auth", "login", "--provider", "openai"}));
  // stdinTty shows the CLI ran on the pseudo-terminal rather than a pipe. TERM and NO_COLOR are
  // the values the runner set.
  EXPECT_TRUE(call.at("stdinTty").get<bool>());
  EXPECT_EQ(call.at("env").at("TERM"), "xterm-256color");
  EXPECT_EQ(call.at("env").at("NO_COLOR"), "1");
  // Once the worker is done its input entry is gone, so late input gets the same refusal as a
  // session that never took input.
  EXPECT_EQ(submit_login_session_input({id, "late"}).error(),
            "model auth login session does not accept input");
}

// Runs each dialogue to its end, pasting where it prompts. It then checks the status, the message,
// the required and forbidden log lines, and that a terminal was on stdin. It also checks that no
// cursor-position request (ESC [6n) leaked into the logs.
TEST_F(LocalLoginTest, DialoguesEndAsTheirOutcomesSay) {
  // The defaults describe a plain successful provider run with no paste; each case names only what
  // differs.
  struct Case {
    std::string dialogue;
    std::string mode = "provider";
    bool paste = false;
    std::string status = "success";
    std::string message = "Model auth login command completed.";
    std::vector<std::string> logged;
    std::vector<std::string> not_logged;
  };
  // exit1-silent shows a nonzero exit turning into an error that carries the exit code. spawn-echo
  // shows a capitalised "Spawn ssh" line kept while the lowercase spawn echo is dropped.
  const std::vector<Case> cases{
      {.dialogue = "cpr", .paste = true, .logged = {"OAuth login completed"}},
      {.dialogue = "needs-tty", .paste = true, .logged = {"OAuth login completed"}},
      {.dialogue = "bind-fail",
       .paste = true,
       .logged = {"failed to bind http://127.0.0.1:1455 (EADDRINUSE); falling back to manual "
                  "paste"}},
      {.dialogue = "exit0-silent"},
      {.dialogue = "exit1-silent",
       .status = "error",
       .message = "local auth login failed (exit code: 1)"},
      {.dialogue = "spawn-echo",
       .logged = {"Spawn ssh is not an echo"},
       .not_logged = {"spawn ssh -t -o StrictHostKeyChecking=accept-new -p 22 user@host "
                      "tessoran models auth login"}},
      {.dialogue = "split-writes",
       .logged = {"Open https://auth.provider.test/oauth/authorize?state=S",
                  "Waiting for the browser"}},
      {.dialogue = "device", .mode = "github-copilot", .logged = {"Logged in successfully"}},
  };
  for (const auto& c : cases) {
    // The cases share assertions, so the trace names the dialogue in every failure.
    SCOPED_TRACE(c.dialogue);
    use_dialogue(c.dialogue);
    std::string id = start(c.mode);
    // Only pasting cases wait for the prompt; the rest must reach their end with no input.
    if (c.paste) {
      poll_login_until(id, [](const auto& s) { return s.awaiting_input; });
      ASSERT_TRUE(submit_login_session_input({id, kRedirect}));
    }
    auto done = wait_for_login_worker(id);
    EXPECT_EQ(done.status, c.status);
    EXPECT_EQ(done.message, c.message);
    for (const auto& line : c.logged) {
      EXPECT_TRUE(logged(done, line)) << line;
    }
    for (const auto& line : c.not_logged) {
      EXPECT_FALSE(logged(done, line)) << line;
    }
    // Scans every log line, not only the expected ones, so a cursor-position request from any
    // dialogue is caught.
    for (const auto& line : done.logs) {
      EXPECT_EQ(line.find("[6n"), std::string::npos) << line;
    }
    EXPECT_TRUE(home.calls().back().at("stdinTty").get<bool>());
  }
}

// Output arriving in several writes must still give the whole address, not the piece from the
// first write.
TEST_F(LocalLoginTest, SplitWritesGiveTheWholeAddress) {
  use_dialogue("split-writes");
  auto done = wait_for_login_worker(start());
  EXPECT_EQ(done.login_url, "https://auth.provider.test/oauth/authorize?state=S");
}

// A github-copilot login shows the verification page and user code while waiting, and refuses
// pasted input.
TEST_F(LocalLoginTest, DeviceLoginShowsPageAndCodeAndTakesNoInput) {
  use_dialogue("device");
  std::string id = start("github-copilot");
  auto waiting = poll_login_until(id, [](const auto& s) { return s.user_code.has_value(); });
  EXPECT_EQ(waiting.status, "waiting");
  EXPECT_EQ(waiting.verification_uri, "https://github.com/login/device");
  // login_url keeps the trailing colon of the printed line, while verification_uri drops it.
  EXPECT_EQ(waiting.login_url, "https://github.com/login/device:");
  EXPECT_EQ(waiting.user_code, "WDJB-MJHT");
  EXPECT_EQ(submit_login_session_input({id, "x"}).error(),
            "model auth login session does not accept input");
  // The run is allowed to finish before its recorded arguments are read.
  wait_for_login_worker(id);
  EXPECT_EQ(home.calls().back().at("argv"),
            nlohmann::json({"models", "auth", "login-github-copilot", "--yes"}));
}

// The dialogue prints success and then keeps running. The session must still end as success, and
// the CLI process must be gone.
TEST_F(LocalLoginTest, SuccessWhileTheCliWaitsEndsIt) {
  use_dialogue("success-then-hang");
  std::string id = start();
  auto done = wait_for_login_worker(id);
  EXPECT_EQ(done.status, "success");
  EXPECT_TRUE(logged(done, "Authentication successful"));
  EXPECT_FALSE(process_alive(login_pid()));
}

// Completing as a failure marks the session stopped but leaves the CLI running and its input entry
// in place. Completing as a success afterwards lets the worker finish and stops the CLI.
TEST_F(LocalLoginTest, CompletionStopsTheCliOnlyOnSuccess) {
  use_dialogue("hang");
  std::string id = start();
  poll_login_until(id, [](const auto& s) { return s.login_url.has_value(); });

  ASSERT_TRUE(complete_login_session({id, false, std::nullopt}));
  auto stopped = login_status(id);
  EXPECT_EQ(stopped.status, "error");
  EXPECT_EQ(stopped.message, "Model auth login stopped.");
  // Gives any stray kill time to land before the liveness check.
  std::this_thread::sleep_for(400ms);
  EXPECT_TRUE(process_alive(login_pid()));
  EXPECT_TRUE(find_login_input(id));

  // A second completion is accepted even though the first already finished the session.
  ASSERT_TRUE(complete_login_session({id, true, std::nullopt}));
  auto done = wait_for_login_worker(id);
  EXPECT_EQ(done.status, "success");
  EXPECT_EQ(done.message, "Model auth login command completed.");
  EXPECT_FALSE(process_alive(login_pid()));
}

TEST_F(LocalLoginTest, ManyLinesKeepTheNewest400) {
  use_dialogue("many-lines");
  auto done = wait_for_login_worker(start());
  ASSERT_EQ(done.logs.size(), 400u);
  EXPECT_EQ(done.logs.front(), "progress line 51");
  EXPECT_EQ(done.logs.back(), "progress line 450");
}

// A CLI that exits while a background child still holds its terminal must not keep the login
// waiting. The five-second bound is far below the child's 30-second sleep.
TEST_F(LocalLoginTest, AGrandchildHoldingTheTerminalDoesNotHangTheLogin) {
  // A CLI that leaves a process behind on its terminal and exits.
  std::filesystem::remove(home.bin_dir() + "/tessoran");
  {
    std::ofstream cli(home.bin_dir() + "/tessoran");
    // The subshell backgrounds the sleep, so the script exits at once while the sleep keeps the
    // pseudo-terminal open.
    cli << "#!/bin/sh\n(sleep 30 &)\necho left a sleeper behind\nexit 0\n";
  }
  // owner_all makes the script executable for the runner.
  std::filesystem::permissions(home.bin_dir() + "/tessoran", std::filesystem::perms::owner_all);
  // Clears cached binary locations so the next start looks the CLI up afresh.
  runtime::reset_located_binary_caches_for_testing();

  auto began = std::chrono::steady_clock::now();
  auto done = wait_for_login_worker(start());
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  EXPECT_EQ(done.status, "success");
  EXPECT_TRUE(logged(done, "left a sleeper behind"));
}

// With no CLI on disk, the session ends in error with the locator's own text and no input entry
// left.
TEST_F(LocalLoginTest, MissingCliEndsTheSessionWithTheLocateText) {
  std::filesystem::remove(home.bin_dir() + "/tessoran");
  runtime::reset_located_binary_caches_for_testing();
  std::string id = start();
  auto done = wait_for_login_worker(id);
  EXPECT_EQ(done.status, "error");
  EXPECT_EQ(done.message, runtime::locate_error_text(runtime::Program::tessoran));
  EXPECT_FALSE(find_login_input(id));
}

// Thread creation is made to fail with EAGAIN. The start fails but still leaves one registered
// session in error with the same text. Running the reader directly fails with its own prefix.
TEST_F(LocalLoginTest, ThreadsThatCannotStart) {
  use_dialogue("hang");
  // The refusal lasts for this object's scope, covering both thread starts below.
  host::ScopedThreadStartRefusalForTesting refuse(EAGAIN);
  records::RunModelAuthLoginRequest request;
  request.provider_id = "openai";
  auto started = start_model_auth_login_session(request);
  const std::string cause = "Resource temporarily unavailable (os error 11)";
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "failed to start model auth login session thread: " + cause);
  // Copies the registry's map under its lock; the copy comes back as a checked result, hence the
  // dereference.
  auto sessions = login_session_registry().with([](auto& map) { return map; });
  ASSERT_EQ(sessions->size(), 1u);
  const auto& [id, session] = *sessions->begin();
  auto s = login_status(id);
  EXPECT_EQ(s.status, "error");
  EXPECT_EQ(s.message, started.error());
  EXPECT_FALSE(find_login_input(id));

  // The reader: the CLI is started, then killed again (before or after it logged its call).
  auto reader = run_local_login_in_pty({"models", "auth", "login", "--provider", "openai"}, session,
                                       std::nullopt);
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error(), "failed to start local auth login output reader: " + cause);
  // The CLI may be killed before it records its call, so the pid is checked only when a call was
  // recorded.
  std::this_thread::sleep_for(300ms);
  if (!home.calls().empty()) {
    EXPECT_FALSE(process_alive(login_pid()));
  }
}

}  // namespace
}  // namespace studio::auth
