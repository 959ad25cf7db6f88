// Local install runs with real step scripts run by bash: the event sequences of a complete run, a
// run failing at a step, and a run that finds the runtime installed.

#include "install/local_install.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/host.hpp"
#include "recorded_run.hpp"
#include "support/event_recorder.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"
#include "support/tessoran_double.hpp"

namespace studio::install {
namespace {

using studio::App;
using studio::AppParts;
using testing::append;
using testing::cycle_start;
using testing::cycle_success;
using testing::RecordingEventSink;
namespace fs = std::filesystem;

// Each subfolder holds one set of step scripts, run by bash.
const fs::path kFixtures = fs::path(STUDIO_TEST_FIXTURES) / "install-steps";

// The step's progress at waiting, running and success.
struct Title {
  std::string name;
  int waiting, running, success;
};
// Each step's success value equals the next step's waiting value, from 0 up to 100.
const Title kTitles[6] = {
    {"Installation preparation", 0, 8, 17},  {"Environment check", 17, 25, 33},
    {"Dependency installation", 33, 41, 50}, {"Tessoran core installation", 50, 58, 67},
    {"Status verification", 67, 75, 83},     {"Tessoran runtime preparation", 83, 91, 100},
};

std::vector<std::string> start_of(int i) {
  return cycle_start(i, kTitles[i].name, kTitles[i].waiting, kTitles[i].running);
}
// Pass `completed_line` false for a step whose "completed." line is dropped, as after a marker
// past the first step.
std::vector<std::string> success_of(int i, bool completed_line = true) {
  return cycle_success(i, kTitles[i].name, kTitles[i].success, completed_line);
}

class LocalInstall : public ::testing::Test {
 protected:
  // The assignment runs in the body, after every member, `use_host_` included, has been built.
  LocalInstall() { host_.temp = temp_; }

  std::vector<InstallStep> plan(const fs::path& resources) {
    // This App has only a resource folder, since planning only reads scripts. A failed plan
    // records a test failure and yields an empty list.
    auto steps = plan_install_steps(
        App(AppParts{.resource_dir = [resources]() -> Result<fs::path> { return resources; }}),
        "linux");
    EXPECT_TRUE(steps) << steps.error();
    return steps.value_or(std::vector<InstallStep>{});
  }

  std::vector<std::string> run(std::vector<InstallStep> steps) {
    // The summary is read as soon as this call returns, so every event of the run must be in the
    // sink by then.
    run_local_install(
        LocalInstallRun{app_, "run-5", "linux", std::move(steps), InstallPacing{{}, {}, {}, {}}});
    return testing::summarize_run(*sink_, "run-5");
  }

  // Whatever the run left in the temporary folder.
  std::vector<fs::path> leftovers() const {
    // Lists only the top level of the temporary folder. An empty list means each staging folder
    // was removed.
    return {fs::directory_iterator(temp_), fs::directory_iterator()};
  }

  // The runs' runtime preparation meets the CLI double in a throw-away home, never this machine's
  // runtime. The host's temporary folder is one of the test's own, so that leftovers show.
  testing::DoubleHome home_;
  testing::TempDir temp_dir_;
  // `temp_dir_` is declared just above, so its path exists when `temp_` is initialized.
  fs::path temp_ = temp_dir_.path();
  testing::FakeHost host_;
  // The fake host is in use for the fixture's whole lifetime.
  host::ScopedHostForTesting use_host_{host_};
  std::shared_ptr<RecordingEventSink> sink_ = std::make_shared<RecordingEventSink>();
  App app_{AppParts{.events = sink_}};
};

TEST_F(LocalInstall, CompleteRunRelaysEveryLineAndCleansUp) {
  auto events = run(plan(kFixtures / "complete"));
  std::vector<std::string> expected{"started linux real pipeline"};
  append(expected, start_of(0));
  // Lines with Windows endings, a bad byte, or no final line feed are each relayed as one muted
  // stdout line.
  append(expected, {"log stdout muted checking the machine", "log stdout muted windows line",
                    "log stdout muted bad byte \xEF\xBF\xBD here",
                    "log stdout muted no line feed at the end"});
  append(expected, success_of(0));
  append(expected, start_of(1));
  // A step's stderr line comes out in the warn tone.
  expected.push_back("log stderr warn npm warning: old cache");
  append(expected, success_of(1));
  append(expected, start_of(2));
  expected.push_back("log stdout muted 02_install_deps: step 2");
  append(expected, success_of(2));
  // A marker after the first step only drops that step's "completed." line.
  append(expected, start_of(3));
  // This stdout line comes out as info, not muted.
  append(expected, {"log stdout muted installing", "log stdout info see https://example.org/docs"});
  append(expected, success_of(3, /*completed_line=*/false));
  append(expected, start_of(4));
  expected.push_back("log stdout muted 04_verify_status: step 4");
  append(expected, success_of(4));
  append(expected, start_of(5));
  expected.push_back("log stdout muted staged beside init.sh");
  append(expected, success_of(5));
  expected.push_back("done true 0");
  EXPECT_EQ(events, expected);
  // Staging leaves nothing behind after a complete run.
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(LocalInstall, FailingStepEndsTheRunAtItsRunningProgress) {
  auto events = run(plan(kFixtures / "fails-at-step-3"));
  std::vector<std::string> expected{"started linux real pipeline"};
  for (int i = 0; i < 3; ++i) {
    append(expected, start_of(i));
    expected.push_back("log stdout muted " + std::string(kInstallStepPlan[i].id) + ": step " +
                       std::to_string(i));
    append(expected, success_of(i));
  }
  append(expected, start_of(3));
  // The failing step ends with an error at its running progress, 58, not its waiting value. The
  // error event quotes the exit status 3, and "done false 1" follows.
  append(expected, {"log stderr warn npm ERR! network unreachable",
                    "step 3 Tessoran core installation error 58",
                    "error install command exited with non-zero status (3)", "done false 1"});
  EXPECT_EQ(events, expected);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(LocalInstall, MarkerInTheFirstStepSkipsTheRestAndPreparesTheRuntime) {
  auto events = run(plan(kFixtures / "already-installed"));
  std::vector<std::string> expected{"started linux real pipeline"};
  append(expected, start_of(0));
  append(
      expected,
      {"log stdout muted looking for tessoran",
       "log system muted [installer] Existing Tessoran installation detected. Remaining steps were "
       "skipped.",
       "log system muted [installer] Preparing Tessoran runtime prerequisites...",
       "step 5 Tessoran runtime preparation running 91"});
  // The double's gateway reports itself running, so the preparation succeeds at its first check.
  append(expected, {"log system muted [installer] Tessoran runtime is ready.",
                    "step 5 Tessoran runtime preparation success 100", "done true 0"});
  EXPECT_EQ(events, expected);
  EXPECT_TRUE(leftovers().empty());
  // The preparation leaves its file under the double's home, not this machine's.
  EXPECT_TRUE(fs::exists(fs::path(home_.home()) / ".tessoran" / "tessoran.json"));
}

TEST_F(LocalInstall, MarkerWithAFailingExitIsAFailedStep) {
  auto steps = plan(kFixtures / "already-installed");
  fs::path script = temp_ / "init.sh";
  // The marker and exit 2 are in the same step. The failing exit wins, and the step ends with an
  // error at 8 instead of skipping ahead.
  std::ofstream(script) << "echo TESSORAN_ALREADY_INSTALLED\nexit 2\n";
  steps[0].script = script;
  auto events = run(steps);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
            (std::vector<std::string>{"step 0 Installation preparation error 8",
                                      "error install command exited with non-zero status (2)",
                                      "done false 1"}));
}

TEST_F(LocalInstall, ScriptThatCannotBeStagedFailsBeforeTheStart) {
  auto steps = plan(kFixtures / "complete");
  // The script's folder does not exist, so it cannot be staged.
  steps[2].script = temp_ / "gone" / "02_install_deps.sh";
  auto events = run(steps);
  // Staging happens before the started event, so only the error and "done false 1" are emitted.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(
      events[0].rfind("error failed to stage script '" + steps[2].script.string() + "' to '", 0),
      0u)
      << events[0];
  EXPECT_EQ(events[1], "done false 1");
}

TEST_F(LocalInstall, ScriptsAreStagedInTheTemporaryFolderOfTheEnvironment) {
  // Copies are made in a fresh folder inside the host's temporary folder. Each step keeps its
  // title and points at the copy named after its script.
  auto staged = stage_local_install_scripts("run-77", plan(kFixtures / "complete"));
  ASSERT_TRUE(staged) << staged.error();
  EXPECT_EQ(staged->folder.path().parent_path(), temp_);
  ASSERT_EQ(staged->steps.size(), 6u);
  EXPECT_EQ(staged->steps[3].title, "Tessoran core installation");
  EXPECT_EQ(staged->steps[3].script, staged->folder.path() / "03_install_tessoran.sh");
  EXPECT_TRUE(fs::exists(staged->steps[3].script));

  // With a temporary folder that does not exist, staging is refused. The message ends with the
  // system's error text.
  host_.temp = temp_ / "missing";
  auto refused = stage_local_install_scripts("run-78", plan(kFixtures / "complete"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "failed to create staging directory: No such file or directory");
}

// A step that leaves a writer behind ends once the drain limit has passed after its exit, and
// says so on the system stream.
TEST_F(LocalInstall, StepWhoseLeftoverKeepsWritingEndsAfterTheDrainLimit) {
  // After the step exits, output is drained for at most 300 ms.
  host_.drain_limit = std::chrono::milliseconds(300);
  InstallReporter reporter(app_, "run-10");
  // Runs one step directly, with no plan, so only its own output and notices are recorded.
  auto result = run_local_install_step(reporter, "linux", kFixtures / "leaves-a-writer.sh");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->exit_code, 0);
  auto events = testing::summarize_run(*sink_, "run-10");
  ASSERT_GE(events.size(), 3u);
  // The step's first output comes first, and the drain-timeout notice on the system stream is
  // last.
  EXPECT_EQ(events.front(), "log stdout muted starting the service");
  EXPECT_EQ(events.back(),
            "log system muted [installer] Stream drain timed out after process exit; continuing.");
  // The leftover's lines that came within the limit were relayed like the step's own.
  EXPECT_NE(std::find(events.begin(), events.end(), "log stdout muted service: still here"),
            events.end());
}

TEST_F(LocalInstall, EveryLineOfALongStepArrivesInOrder) {
  fs::path script = temp_ / "many.sh";
  // 100000 lines make any reordering or loss while relaying show up in the check below.
  std::ofstream(script) << "seq 1 100000\n";
  InstallReporter reporter(app_, "run-9");
  auto result = run_local_install_step(reporter, "linux", script);
  ASSERT_TRUE(result) << result.error();
  auto events = sink_->events();
  ASSERT_EQ(events.size(), 100000u);
  for (std::size_t i = 0; i < events.size(); ++i) {
    // Each event's JSON payload carries the relayed text under "line". Line i must be the number i
    // + 1.
    const auto line = nlohmann::json::parse(events[i].payload_json)["line"].get<std::string>();
    if (line != std::to_string(i + 1)) {
      // FAIL() is fatal and returns from the test, so only the first line out of order is
      // reported.
      FAIL() << "line " << i << " is " << line;
    }
  }
}

}  // namespace
}  // namespace studio::install
