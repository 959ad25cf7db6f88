// Remote install runs against the test SSH server: the real step scripts for a user without the
// runtime CLI (with a stand-in npm) and for a user who has it, crafted steps for the failure and
// marker endings, and the staging of scripts on the host.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "install/install_plan.hpp"
#include "install/recorded_run.hpp"
#include "install/remote_install.hpp"
#include "runtime/remote_staging.hpp"
#include "ssh/command.hpp"
#include "ssh/scp.hpp"
#include "support/event_recorder.hpp"
#include "support/sshd.hpp"

namespace studio::install {
namespace {

namespace fs = std::filesystem;
using studio::App;
using studio::AppParts;
using testing::read_text;
using testing::RecordingEventSink;
using testing::TempDir;
using testing::TestUser;

// Root of the source tree; it serves both as the resource folder for the planned real steps and as
// the place the uploaded fixtures are read from.
const fs::path kSource = STUDIO_SOURCE_TREE;

std::string file_text(const fs::path& file) {
  return read_text(file);
}

bool starts_with(const std::string& text, const std::string& head) {
  return text.starts_with(head);
}

// Each test starts and ends with both users' homes reset, so an installed CLI, the double's state
// or a rewritten ~/.bashrc from one test never reaches the next; events of a run go to sink_ and
// come back summarized per run id.
class RemoteInstall : public testing::SshdTest {
 protected:
  void SetUp() override {
    SshdTest::SetUp();
    // When the SSH server is not available the base class skips the test, and no remote command is
    // sent.
    if (IsSkipped())
      return;
    reset_home(sshd.bare);
    reset_home(sshd.cli);
  }
  void TearDown() override {
    // Without the server there is nothing to reset, and key_login would have no host to reach.
    if (IsSkipped())
      return;
    reset_home(sshd.bare);
    reset_home(sshd.cli);
  }

  // Opens a fresh key login for each call and answers the command's output text, e.g. "found\n" in
  // the first test.
  std::string remote(const TestUser& user, const std::string& command) {
    return run_remote(testing::key_login(sshd, user), command);
  }

  // What a run leaves behind in the users' homes goes; what the harness made stays.
  void reset_home(const TestUser& user) {
    std::string command =
        "rm -rf ~/.npm-global ~/.tessoran ~/.tessoran-double ~/.bashrc ~/fake-bin ~/sysbin "
        "~/.npmrc";
    // Only the bare user loses ~/.local and ~/.profile; for the cli user those stay as the harness
    // made them.
    if (user.name == sshd.bare.name)
      command += " ~/.local ~/.profile";
    remote(user, command);
  }

  // The user gets the stand-in npm first on PATH and settings that keep the steps off the
  // system's package manager and folders; bash reads ~/.bashrc for an SSH command.
  void give_fake_npm(const TestUser& user) {
    // One session serves both uploads.
    auto session = open(testing::key_login(sshd, user));
    remote(user, "mkdir -p ~/fake-bin");
    // Copied, not written by a here-document: the CLI double is larger than one SSH request.
    auto put = [&](const std::string& path, const fs::path& local) {
      auto sent = ssh::scp_upload_file(session, local, path, 0755);
      ASSERT_TRUE(sent) << sent.error();
    };
    put("fake-bin/npm", kSource / "tests/fixtures/fake-npm/npm");
    put("fake-bin/cli-double", kSource / "tests/fixtures/tessoran");
    // Overwrites ~/.bashrc with a single export line; the outer single quotes keep $HOME and $PATH
    // unexpanded until bash reads the file for a later SSH command.
    remote(user,
           "mkdir -p ~/sysbin && printf '%s\\n' 'export PATH=\"$HOME/fake-bin:$PATH\" "
           "TESSORAN_SKIP_SYSTEM_PACKAGES=1 TESSORAN_SYSTEM_BIN_DIR=\"$HOME/sysbin\" "
           "TESSORAN_GATEWAY_WAIT_SECONDS=10 FAKE_NPM_CLI_SOURCE=\"$HOME/fake-bin/cli-double\"' "
           ">~/.bashrc");
  }

  // Plans the shipped linux steps from the source tree; if planning fails the test is marked
  // failed and the run gets an empty step list.
  std::vector<InstallStep> real_steps() {
    auto steps = plan_install_steps(
        App(AppParts{.resource_dir = []() -> Result<fs::path> { return kSource; }}), "linux");
    EXPECT_TRUE(steps) << steps.error();
    return steps.value_or(std::vector<InstallStep>{});
  }

  // Six steps whose scripts are the given bodies (a plain line when not given).
  std::vector<InstallStep> crafted_steps(std::vector<std::pair<std::size_t, std::string>> bodies) {
    std::vector<InstallStep> steps;
    for (std::size_t i = 0; i < kInstallStepPlan.size(); ++i) {
      fs::path script = temp.path() / (std::string(kInstallStepPlan[i].id) + ".sh");
      std::string body = "echo step " + std::to_string(i) + "\n";
      // When an index appears twice, the last body given wins; an index past the plan's size is
      // never matched.
      for (const auto& [index, text] : bodies) {
        if (index == i)
          body = text;
      }
      std::ofstream(script, std::ios::binary) << body;
      steps.push_back({std::string(kInstallStepPlan[i].title), script});
    }
    return steps;
  }

  // Runs the install synchronously with every pacing delay left empty, then answers the summarized
  // events recorded for run_id.
  std::vector<std::string> run(const TestUser& user, std::vector<InstallStep> steps,
                               const std::string& run_id) {
    records::StartRemoteInstallRequest request;
    // Assigns the login fields to the request's base part only; the install-specific fields are
    // set afterwards.
    static_cast<records::RemoteTessoranConnectionRequest&>(request) =
        testing::key_login(sshd, user);
    // The padding around the host makes every run check that the host is trimmed, since the
    // successful runs still connect.
    request.host = "  " + request.host + " ";
    request.target_os = "linux";
    run_remote_install(RemoteInstallRun{app_, run_id, request, "linux", std::move(steps),
                                        InstallPacing{{}, {}, {}, {}}});
    return testing::summarize_run(*sink_, run_id);
  }

  // Staging folders of the run still on the host (the server runs on this machine).
  static std::vector<fs::path> staging_left(const std::string& run_id) {
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator("/tmp")) {
      if (starts_with(entry.path().filename().string(), "tessoran-studio-install-" + run_id + "-"))
        left.push_back(entry.path());
    }
    return left;
  }

  // Keeps the events that begin with head, in their recorded order.
  static std::vector<std::string> matching(const std::vector<std::string>& events,
                                           const std::string& head) {
    std::vector<std::string> out;
    std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                 [&](const std::string& e) { return starts_with(e, head); });
    return out;
  }

  std::shared_ptr<RecordingEventSink> sink_ = std::make_shared<RecordingEventSink>();
  // Declared after sink_ so it is built with it; a test that replaces sink_ must rebuild app_ too,
  // or events keep going to the old sink.
  App app_{AppParts{.events = sink_}};
};

// Each summary line reads "step <index> <title> success <percent>", with 100 on the last step.
const std::vector<std::string> kSuccesses{
    "step 0 Installation preparation success 17", "step 1 Environment check success 33",
    "step 2 Dependency installation success 50",  "step 3 Tessoran core installation success 67",
    "step 4 Status verification success 83",      "step 5 Tessoran runtime preparation success 100",
};

TEST_F(RemoteInstall, UserWithoutTheCliGoesThroughAllSixSteps) {
  give_fake_npm(sshd.bare);
  auto events = run(sshd.bare, real_steps(), "run-101");
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(
      starts_with(events.front(), "started linux real /tmp/tessoran-studio-install-run-101-"))
      << events.front();
  EXPECT_EQ(events.back(), "done true 0");
  EXPECT_EQ(matching(events, "step 5 Tessoran runtime preparation success"),
            std::vector<std::string>{kSuccesses[5]});
  std::vector<std::string> successes = matching(events, "step ");
  // Dropping the "running" lines leaves one success per step, so the comparison checks both their
  // order and that none repeats.
  std::erase_if(successes, [](const std::string& e) { return !e.contains(" success "); });
  EXPECT_EQ(successes, kSuccesses);
  EXPECT_TRUE(matching(events, "error").empty());
  EXPECT_TRUE(matching(events, "log stdout success [installer]").empty()) << "no completed. lines";
  // Step output tells that no CLI was found, which is what sends the run through all six steps.
  EXPECT_FALSE(matching(events, "log stdout muted No Tessoran CLI found").empty());
  EXPECT_TRUE(staging_left("run-101").empty());
  // A plain SSH command now finds the installed CLI.
  EXPECT_EQ(remote(sshd.bare, "tessoran --version >/dev/null && echo found"), "found\n");
}

TEST_F(RemoteInstall, UserWithTheCliTakesTheAlreadyInstalledEnding) {
  auto events = run(sshd.cli, real_steps(), "run-102");
  ASSERT_GE(events.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(events.end() - 6, events.end()),
            (std::vector<std::string>{
                "log system muted [installer] Existing Tessoran installation detected on remote "
                "host. Remaining steps were skipped.",
                "log system muted [installer] Preparing Tessoran runtime prerequisites...",
                "step 5 Tessoran runtime preparation running 91",
                "log system muted [installer] Tessoran runtime is ready.",
                "step 5 Tessoran runtime preparation success 100",
                "done true 0",
            }));
  // No step 1 event at all: the skipped steps are never reported as running.
  EXPECT_TRUE(matching(events, "step 1").empty());
  EXPECT_TRUE(staging_left("run-102").empty());
  // The gateway line ran on the host: the double keeps its state there.
  EXPECT_TRUE(remote(sshd.cli, "cat ~/.tessoran-double/state.json").contains("\"running\": true"));
}

// Step 2 prints one line in two writes with a pause between, ends it with CR LF plus an empty
// line, writes to stderr, leaves padded text without a newline and exits 127. The expected lines
// show pieces joined into "half line", CR and empty lines dropped, stderr logged as warn, and
// "last" trimmed and flushed at exit.
TEST_F(RemoteInstall, FailingStepEndsWithItsExitStatus) {
  auto events = run(sshd.bare,
                    crafted_steps({{2,
                                    "printf 'half '; sleep 1; printf 'line\\r\\n\\n'\n"
                                    "echo 'no such command' >&2\nprintf '  last  '\nexit 127\n"}}),
                    "run-103");
  std::vector<std::string> expected{
      "step 2 Dependency installation running 41",
      "log stdout muted [installer] Dependency installation...",
      "log stdout muted half line",
      "log stderr warn no such command",
      "log stdout muted last",
      "step 2 Dependency installation error 41",
      "error remote install step 'Dependency installation' failed (exit code: 127)",
      "done false 127",
  };
  ASSERT_GE(events.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(events.end() - expected.size(), events.end()), expected);
  EXPECT_EQ(matching(events, "step 1 Environment check success"),
            std::vector<std::string>{kSuccesses[1]});
  // The run stops at the failing step, so nothing from step 3 on is reported.
  EXPECT_TRUE(matching(events, "step 3").empty());
  EXPECT_TRUE(staging_left("run-103").empty());
}

// Step 0 prints the already-installed marker and exits 3. For the cli user the run succeeds yet
// keeps 3 as its exit status; for the bare user step 5 cannot find the CLI, fails at 91 percent
// and the run ends "done false 3".
TEST_F(RemoteInstall, MarkerEndingKeepsTheFirstStepsExitStatus) {
  const std::string marker = "echo TESSORAN_ALREADY_INSTALLED\nexit 3\n";
  auto ready = run(sshd.cli, crafted_steps({{0, marker}}), "run-104");
  ASSERT_FALSE(ready.empty());
  EXPECT_EQ(ready.back(), "done true 3");

  // A fresh sink, and an App rebuilt on it, so the second summary holds only the second run's
  // events.
  sink_ = std::make_shared<RecordingEventSink>();
  app_ = App(AppParts{.events = sink_});
  auto missing = run(sshd.bare, crafted_steps({{0, marker}}), "run-105");
  const std::string why =
      "failed to prepare remote Tessoran runtime (exit code: 1): tessoran not found";
  ASSERT_GE(missing.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(missing.end() - 4, missing.end()),
            (std::vector<std::string>{
                "log stderr warn [installer] Tessoran was installed, but gateway auto-start is not "
                "ready yet: " +
                    why,
                "step 5 Tessoran runtime preparation error 91", "error " + why, "done false 3"}));
  EXPECT_TRUE(staging_left("run-104").empty());
  EXPECT_TRUE(staging_left("run-105").empty());
}

TEST_F(RemoteInstall, RunsThatCannotStartSayWhy) {
  auto steps = crafted_steps({});
  // Step 3 points at a file never written, so staging fails after the earlier scripts may already
  // sit on the host.
  steps[3].script = temp.path() / "gone.sh";
  auto unstaged = run(sshd.bare, steps, "run-106");
  EXPECT_EQ(unstaged,
            (std::vector<std::string>{"error failed to read install script '" +
                                          steps[3].script.string() + "': No such file or directory",
                                      "done false 1"}));
  EXPECT_TRUE(staging_left("run-106").empty()) << "a half-staged folder is removed too";

  sink_ = std::make_shared<RecordingEventSink>();
  app_ = App(AppParts{.events = sink_});
  records::StartRemoteInstallRequest nowhere;
  nowhere.host = "   ";
  nowhere.username = "someone";
  // Called directly rather than through run(), which would fill the host from the key login; a
  // blank host is refused before any connection.
  run_remote_install(RemoteInstallRun{app_, "run-107", nowhere, "linux", crafted_steps({}),
                                      InstallPacing{{}, {}, {}, {}}});
  EXPECT_EQ(testing::summarize_run(*sink_, "run-107"),
            (std::vector<std::string>{"error remote host is required", "done false 1"}));
}

}  // namespace
}  // namespace studio::install
