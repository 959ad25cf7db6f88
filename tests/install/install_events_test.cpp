// The progress and tone rules of the install events.

#include "install/install_events.hpp"

#include <gtest/gtest.h>

#include "records/record.hpp"

namespace studio::install {
namespace {

// Each step's Success figure equals the next step's Waiting figure, so the bar never goes back
// between steps, and Error shows the same figure as Running.
TEST(InstallEvents, ProgressOfSixSteps) {
  struct Row {
    int waiting, running, success;
  };
  // index·100/6 rounded: 0, 16.7, 33.3, 50, 66.7, 83.3, 100.
  const Row rows[6] = {{0, 8, 17},   {17, 25, 33}, {33, 41, 50},
                       {50, 58, 67}, {67, 75, 83}, {83, 91, 100}};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(step_progress(i, 6, StepStatus::Waiting), rows[i].waiting) << i;
    EXPECT_EQ(step_progress(i, 6, StepStatus::Running), rows[i].running) << i;
    EXPECT_EQ(step_progress(i, 6, StepStatus::Success), rows[i].success) << i;
    EXPECT_EQ(step_progress(i, 6, StepStatus::Error), rows[i].running) << i;
  }
}

TEST(InstallEvents, ProgressStaysWithinItsBounds) {
  // Running never reaches 100 before the step has succeeded.
  EXPECT_EQ(step_progress(19, 20, StepStatus::Waiting), 95);
  EXPECT_EQ(step_progress(19, 20, StepStatus::Running), 99);
  // Halves round up.
  EXPECT_EQ(step_progress(1, 8, StepStatus::Waiting), 13);
  EXPECT_EQ(step_progress(0, 1, StepStatus::Success), 100);
  // Degenerate inputs give a value inside 0..100 rather than wrapping the byte.
  EXPECT_EQ(step_progress(0, 0, StepStatus::Success), 0);
  // An index past the total is held at the top: 100 for Success and 99 for Running.
  EXPECT_EQ(step_progress(9, 6, StepStatus::Success), 100);
  EXPECT_EQ(step_progress(9, 6, StepStatus::Running), 99);
}

// In these rows, stderr lines are warn, even an empty one. Words such as error, warn, failed or
// exception match without case and win over success words. Done, completed and successful give
// success and win over a link, and a link alone gives info; anything else is muted. Stream names
// match with case, so STDERR is muted, and in the last row the bytes before RROR leave no error
// word.
TEST(InstallEvents, ToneOfLogLines) {
  struct Row {
    const char* stream;
    const char* line;
    const char* tone;
  };
  const Row rows[] = {
      {"stderr", "all done", "warn"},
      {"stdout", "all done", "success"},
      {"stdout", "see https://example.org/docs", "info"},
      {"stdout", "see http://example.org", "info"},
      {"stdout", "ERROR: disk full", "warn"},
      {"stdout", "npm install completed", "success"},
      {"stdout", "Install SUCCESSFUL", "success"},
      {"system", "Warning: old node", "warn"},
      {"stdout", "step Failed but done", "warn"},
      {"stdout", "NullPointerException", "warn"},
      {"stdout", "done, details at https://x", "success"},
      {"stdout", "deprecated flag; WARN later https://x", "warn"},
      {"stdout", "Downloading packages", "muted"},
      {"stdout", "", "muted"},
      {"STDERR", "plain", "muted"},
      {"stderr", "", "warn"},
      {"stdout", "caf\xC3\xA9 \xC3\x89RROR", "muted"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(log_tone(row.stream, row.line), row.tone) << row.stream << " | " << row.line;
  }
}

TEST(InstallEvents, PayloadBuilders) {
  // Keys come out in the order runId, stepIndex, stepTotal, stepName, status, progress, with
  // progress worked out by step_progress. The error at index 2 of 6 gets 41, the Running figure
  // from the table above.
  EXPECT_EQ(
      records::write(
          make_step_payload("run-7", 0, 6, std::string(kInstallStepNames[0]), StepStatus::Waiting)),
      R"({"runId":"run-7","stepIndex":0,"stepTotal":6,"stepName":"Installation preparation","status":"waiting","progress":0})");
  EXPECT_EQ(
      records::write(
          make_step_payload("run-7", 5, 6, std::string(kInstallStepNames[5]), StepStatus::Success)),
      R"({"runId":"run-7","stepIndex":5,"stepTotal":6,"stepName":"Tessoran runtime preparation","status":"success","progress":100})");
  EXPECT_EQ(
      records::write(
          make_step_payload("run-7", 2, 6, "Dependency installation", StepStatus::Error)),
      R"({"runId":"run-7","stepIndex":2,"stepTotal":6,"stepName":"Dependency installation","status":"error","progress":41})");
  // The line goes out unchanged, not lower-cased.
  EXPECT_EQ(records::write(make_log_payload("run-7", "stdout", "Install DONE")),
            R"({"runId":"run-7","stream":"stdout","line":"Install DONE","tone":"success"})");
}

}  // namespace
}  // namespace studio::install
