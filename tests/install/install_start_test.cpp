// The start commands: request checks, the plan, run ids, and which run a request starts.

#include "install/install_start.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.hpp"
#include "install/install_plan.hpp"
#include "install/install_run.hpp"
#include "recorded_run.hpp"
#include "support/event_recorder.hpp"
#include "support/temp_dir.hpp"

namespace studio::install {
namespace {

using studio::App;
using studio::AppParts;
using testing::RecordingEventSink;
namespace fs = std::filesystem;

// `STUDIO_TEST_FIXTURES` comes from the build. Each subfolder of install-steps is one resource
// layout.
const fs::path kFixtures = fs::path(STUDIO_TEST_FIXTURES) / "install-steps";

struct Recorded {
  // The lambda captures `resources` by value, so the path outlives the constructor. `sink` is
  // declared before `app`, so it exists when `app` is built from it.
  explicit Recorded(fs::path resources = kFixtures / "complete")
      : app(AppParts{.events = sink,
                     .resource_dir = [resources]() -> Result<fs::path> { return resources; }}) {}
  std::shared_ptr<RecordingEventSink> sink = std::make_shared<RecordingEventSink>();
  App app;
};

// A resource folder in `root` holding the linux scripts of every step but the one named.
fs::path resources_without(const fs::path& root, const std::string& step_id) {
  // Scripts live at `<root>/scripts/install/<target>/<step id>.sh`, the same layout the plan looks
  // up.
  fs::path dir = root / "scripts" / "install" / "linux";
  fs::create_directories(dir);
  for (const auto& row : kInstallStepPlan) {
    if (row.id != step_id) {
      // The stream is a temporary, so the file is written and closed by the end of this statement.
      std::ofstream(dir / (std::string(row.id) + ".sh")) << "exit 0\n";
    }
  }
  return root;
}

TEST(InstallRunId, IsRunAndTheClockAndNeverRepeats) {
  std::vector<std::string> ids(400);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread writes only its own hundred slots, t*100 to t*100+99. No slot is shared, so the
    // vector needs no lock.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        ids[t * 100 + i] = next_install_run_id();
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  // A set built from the ids drops duplicates, so an equal size means no id repeated across
  // threads.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
  const auto now = unix_millis_now();
  for (const auto& id : ids) {
    ASSERT_EQ(id.rfind("run-", 0), 0u) << id;
    // The text after the "run-" prefix must parse as a number of milliseconds.
    const auto ms = std::stoull(id.substr(4));
    EXPECT_LE(now - 60'000, ms) << id;  // close to the clock, not a counter from zero
    // 17 characters is the 4 of "run-" plus 13 digits, the width of a current Unix time in
    // milliseconds.
    EXPECT_EQ(id.size(), 17u) << id;
  }
}

// Only "mock" in some casing is mock. Leading or trailing spaces make it false, so the mode is not
// trimmed. The escaped rows' expected results are set by the table itself.
TEST(MockMode, OnlyMockAfterLowerCasingWithoutTrimming) {
  struct Row {
    const char* mode;
    bool mock;
  };
  const Row rows[] = {
      {"mock", true},
      {"MOCK", true},
      {"Mock", true},
      {"MOC\xE2\x84\xAA", true},
      {" mock", false},
      {"mock ", false},
      {"real", false},
      {"", false},
      {"mocks", false},
      {"m\xC3\xB6"
       "ck",
       false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(is_mock_mode(row.mode), row.mock) << row.mode;
  }
}

// Steps come in `kInstallStepPlan` order. Each script path is the resource folder joined with
// scripts/install/<target>/<id>.sh.
TEST(InstallPlan, SixStepsInOrderOrTheFirstMissingScript) {
  Recorded complete;
  auto steps = plan_install_steps(complete.app, "linux");
  ASSERT_TRUE(steps) << steps.error();
  ASSERT_EQ(steps->size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ((*steps)[i].title, kInstallStepPlan[i].title);
    EXPECT_EQ((*steps)[i].script, kFixtures / "complete" / "scripts" / "install" / "linux" /
                                      (std::string(kInstallStepPlan[i].id) + ".sh"));
  }
  // The complete fixture has no macos scripts, so the error names the first step of the plan.
  EXPECT_EQ(plan_install_steps(complete.app, "macos").error(),
            "missing install script for step 'Installation preparation' on target 'macos'");
  testing::TempDir resources;
  // With only step 3's script gone, the error names that step's title. Planning stops at the first
  // missing script.
  Recorded without_step_3(resources_without(resources.path(), "03_install_tessoran"));
  EXPECT_EQ(plan_install_steps(without_step_3.app, "linux").error(),
            "missing install script for step 'Tessoran core installation' on target 'linux'");
}

TEST(StartInstall, RefusalsAnswerAndStartNothing) {
  testing::TempDir resources;
  struct Row {
    records::StartInstallRequest request;
    fs::path resources;
    const char* refusal;
  };
  // The refusals are expected on a linux host. "Darwin" becomes macos, and " mock" with its space
  // is not mock, so the run is real and mismatched. An empty request targets linux. "ubuntu"
  // becomes linux, and the nonexistent folder fails at the first step.
  const Row rows[] = {
      {{.target_os = "windows"},
       kFixtures / "complete",
       "real mode only supports host-matched target currently (host=linux, target=windows)"},
      {{.target_os = "Darwin", .mode = " mock"},
       kFixtures / "complete",
       "real mode only supports host-matched target currently (host=linux, target=macos)"},
      {{},
       resources_without(resources.path(), "03_install_tessoran"),
       "missing install script for step 'Tessoran core installation' on target 'linux'"},
      {{.target_os = "ubuntu"},
       "/nonexistent/resources",
       "missing install script for step 'Installation preparation' on target 'linux'"},
  };
  for (const Row& row : rows) {
    Recorded r(row.resources);
    auto answer = start_install(r.app, row.request);
    ASSERT_FALSE(answer) << row.refusal;
    EXPECT_EQ(answer.error(), row.refusal);
    // The pause gives any background run time to emit, so the empty-sink check below would catch a
    // run started despite a refusal.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(r.sink->events().empty()) << row.refusal;
  }
}

TEST(StartInstall, MockRunForAnyTargetAnswersAtOnce) {
  // The pacing override lasts until `fast` is destroyed at the end of the test.
  ScopedInstallPacingForTesting fast({{}, {}, {}, {}});
  Recorded r("/nonexistent/resources");  // a mock run needs no scripts
  // "Windows_NT" becomes windows and "MOCK" becomes mock. The script id "x" does not change the
  // answered script path, which stays "pipeline".
  auto answer = start_install(r.app, {.target_os = "Windows_NT", .mode = "MOCK", .script_id = "x"});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->target_os, "windows");
  EXPECT_EQ(answer->mode, "mock");
  EXPECT_EQ(answer->script_path, "pipeline");
  // The answer returns before the run ends, so the test waits for 38 events, the full mock
  // sequence.
  ASSERT_TRUE(r.sink->wait_for_count(38, std::chrono::seconds(20)));
  auto events = testing::summarize_run(*r.sink, answer->run_id);
  EXPECT_EQ(events.front(), "started windows mock mock://install/windows/pipeline");
  EXPECT_EQ(events.back(), "done true 0");
}

TEST(StartInstall, RealRunWithoutTargetIsForThisMachine) {
  ScopedInstallPacingForTesting fast({{}, {}, {}, {}});
  Recorded r(kFixtures / "complete");
  // An empty request means the host's target, linux here, in real mode.
  auto answer = start_install(r.app, {});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->target_os, "linux");
  EXPECT_EQ(answer->mode, "real");
  EXPECT_EQ(answer->script_path, "pipeline");
  auto finished = [&] {
    auto events = r.sink->events();
    return !events.empty() && events.back().name == "install:done";
  };
  // Polls at most 400 times 50 ms, 20 seconds, for the run's done event.
  for (int i = 0; i < 400 && !finished(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto events = testing::summarize_run(*r.sink, answer->run_id);
  EXPECT_EQ(events.front(), "started linux real pipeline");
  EXPECT_EQ(events.back(), "done true 0");
}

TEST(StartRemoteInstall, RefusesWindowsAndMissingScripts) {
  testing::TempDir resources;
  struct Row {
    std::optional<std::string> target_os;
    fs::path resources;
    const char* refusal;
  };
  // An absent target and "win32" are both refused as windows. The missing-script refusal matches
  // the one `start_install` gives.
  const Row rows[] = {
      {std::nullopt, kFixtures / "complete",
       "remote windows install is not supported in this flow"},
      {"win32", kFixtures / "complete", "remote windows install is not supported in this flow"},
      {"linux", resources_without(resources.path(), "03_install_tessoran"),
       "missing install script for step 'Tessoran core installation' on target 'linux'"},
  };
  for (const Row& row : rows) {
    Recorded r(row.resources);
    records::StartRemoteInstallRequest request;
    request.target_os = row.target_os;
    auto answer = start_remote_install(r.app, request);
    ASSERT_FALSE(answer) << row.refusal;
    EXPECT_EQ(answer.error(), row.refusal);
    EXPECT_TRUE(r.sink->events().empty());
  }
}

TEST(StartRemoteInstall, AnswersWithTheRunIdBeforeTheHostIsChecked) {
  Recorded r(kFixtures / "complete");
  records::StartRemoteInstallRequest request;
  // "Ubuntu" becomes linux, and a blank host is not refused up front.
  request.target_os = "Ubuntu";
  request.host = "   ";
  auto answer = start_remote_install(r.app, request);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->target_os, "linux");
  EXPECT_EQ(answer->mode, "real");
  EXPECT_EQ(answer->script_path, "pipeline");
  // The blank host surfaces only as run events after the answer. Two events are awaited, and the
  // last must start with "done false".
  ASSERT_TRUE(r.sink->wait_for_count(2, std::chrono::seconds(10)));
  auto events = testing::summarize_run(*r.sink, answer->run_id);
  EXPECT_EQ(events.back().rfind("done false", 0), 0u);
}

}  // namespace
}  // namespace studio::install
