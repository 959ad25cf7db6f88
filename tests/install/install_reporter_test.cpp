// What every install run shares: the output relay, the marker, line splitting, the
// already-installed ending, and the mock run's whole event sequence.

#include "install/install_reporter.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "install/mock_install.hpp"
#include "recorded_run.hpp"
#include "support/event_recorder.hpp"

namespace studio::install {
namespace {

using studio::App;
using studio::AppParts;
using testing::append;
using testing::cycle_start;
using testing::cycle_success;
using testing::RecordingEventSink;
using testing::summarize_run;

// Bundles an App whose only given part is a recording event sink, so each test can read back every
// event its run emitted. `sink` is declared before `app`, so it is already built when `app`'s
// initializer copies it in.
struct Recorded {
  std::shared_ptr<RecordingEventSink> sink = std::make_shared<RecordingEventSink>();
  App app{AppParts{.events = sink}};
};

// The rows pin the rule. The upper-case underscore token matches anywhere in the line, but its
// lower-case form does not. A line holding both the product name and "already installed", in any
// case and with any text between, also matches. "already installed" without the name, or the name
// without "already", does not match. The empty line does not match.
TEST(AlreadyInstalledMarker, MatchesTheThreeFormsAnywhereInTheLine) {
  struct Row {
    const char* line;
    bool marker;
  };
  const Row rows[] = {
      {"TESSORAN_ALREADY_INSTALLED", true},
      {">> TESSORAN_ALREADY_INSTALLED <<", true},
      {"tessoran_already_installed", false},
      {"Tessoran is already installed on this system!", true},
      {"npm: package tessoran was Already Installed", true},
      {"TESSORAN ... ALREADY INSTALLED", true},
      {"node is already installed", false},
      {"tessoran installed", false},
      {"", false},
  };
  // Streaming the line into the failure message makes a failing row name itself.
  for (const Row& row : rows) {
    EXPECT_EQ(is_already_installed_marker(row.line), row.marker) << row.line;
  }
}

TEST(OutputRelay, DropsEmptyAndMarkerLinesAndTonesTheRest) {
  Recorded r;
  // `summarize_run` keeps only this run's events, so the reporter's run id and the summary's id
  // must be the same string.
  const InstallReporter reporter(r.app, "run-7");
  bool flag = false;
  // `flag` is an out-parameter that the relay sets only on a marker line. An empty line emits
  // nothing and leaves it false.
  reporter.relay_output_line("stdout", "", flag);
  EXPECT_FALSE(flag);
  reporter.relay_output_line("stdout", "all Done", flag);
  reporter.relay_output_line("stderr", "just a note", flag);
  reporter.relay_output_line("stdout", "  ", flag);  // blanks are a line, shown unchanged
  // The marker line sets the flag and emits no log event. That is why it is missing from the
  // expected list below.
  reporter.relay_output_line("stdout", "Tessoran is already installed on this system!", flag);
  EXPECT_TRUE(flag);
  // Only three events remain. "all Done" on stdout comes out as success, stderr as warn, and the
  // two-space line as muted with its spaces kept after "muted ".
  EXPECT_EQ(summarize_run(*r.sink, "run-7"),
            (std::vector<std::string>{"log stdout success all Done", "log stderr warn just a note",
                                      "log stdout muted   "}));
}

TEST(AlreadyInstalledEnding, ReportsTheLastStepEitherWay) {
  // The ending runs twice: once with a readiness callback that succeeds and once with one that
  // fails.
  for (bool ready : {true, false}) {
    Recorded r;
    const InstallReporter reporter(r.app, "run-1");
    // The trailing 3 comes back as the last field of the "done" event in both branches.
    finish_already_installed(
        reporter, kRemoteDetectionLine,
        [&]() -> Result<void> {
          if (ready) {
            return {};
          }
          return fail("gateway did not answer");
        },
        3);
    // Both branches start the same way. The detection line is logged on the system stream, then
    // the preparing notice, then step 5 at running progress 91.
    std::vector<std::string> expected{
        "log system muted " + std::string(kRemoteDetectionLine),
        "log system muted [installer] Preparing Tessoran runtime prerequisites...",
        "step 5 Tessoran runtime preparation running 91"};
    // On success, step 5 reaches 100 and the run ends "done true".
    if (ready) {
      append(expected, {"log system muted [installer] Tessoran runtime is ready.",
                        "step 5 Tessoran runtime preparation success 100", "done true 3"});
    } else {
      // On failure, the callback's error text ends the warning line. Step 5 ends with an error
      // still at 91, a separate error event repeats the text, and the run ends "done false".
      append(expected,
             {"log stderr warn [installer] Tessoran was installed, but gateway auto-start is not "
              "ready yet: gateway did not answer",
              "step 5 Tessoran runtime preparation error 91", "error gateway did not answer",
              "done false 3"});
    }
    EXPECT_EQ(summarize_run(*r.sink, "run-1"), expected) << ready;
  }
}

TEST(MockInstall, EmitsTheWholeSuccessfulSequence) {
  Recorded r;
  // The pacing has four value-initialized fields, the same value the start tests pass as `fast`.
  run_mock_install(MockInstallRun{r.app, "run-42", "macos", InstallPacing{{}, {}, {}, {}}});
  // Each triple is waiting, running and success progress. A step's success equals the next step's
  // waiting: step 0 ends at 17, where step 1 waits.
  const std::vector<std::pair<std::string, std::vector<int>>> steps{
      {"Installation preparation", {0, 8, 17}},  {"Environment check", {17, 25, 33}},
      {"Dependency installation", {33, 41, 50}}, {"Tessoran core installation", {50, 58, 67}},
      {"Status verification", {67, 75, 83}},     {"Tessoran runtime preparation", {83, 91, 100}},
  };
  std::vector<std::string> expected{"started macos mock mock://install/macos/pipeline"};
  for (int i = 0; i < 6; ++i) {
    const auto& [title, p] = steps[i];
    append(expected, cycle_start(i, title, p[0], p[1]));
    append(expected, cycle_success(i, title, p[2]));
  }
  expected.push_back("done true 0");
  EXPECT_EQ(summarize_run(*r.sink, "run-42"), expected);
  // 38 events: 1 started, six per step across 6 steps, and 1 done, so 1 + 36 + 1.
  EXPECT_EQ(expected.size(), 38u);
}

TEST(InstallReporter, AFailingListenerDoesNotEndTheRun) {
  // This sink throws on every emit, as a listener that has gone away would.
  struct Throwing final : EventSink {
    int calls = 0;
    void emit(std::string_view, std::string_view) override {
      ++calls;
      throw std::runtime_error("window gone");
    }
  };
  auto sink = std::make_shared<Throwing>();
  run_mock_install(MockInstallRun{App(AppParts{.events = sink}), "run-1", "linux",
                                  InstallPacing{{}, {}, {}, {}}});
  // All 38 emits are still attempted, the same count as the successful sequence. So each throw is
  // absorbed and the run goes on to its done event.
  EXPECT_EQ(sink->calls, 38);
}

}  // namespace
}  // namespace studio::install
