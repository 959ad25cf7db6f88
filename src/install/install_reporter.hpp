#pragma once

// What every install run tells the interface: the five install events of one run, the step cycle
// that each step goes through, the rule by which script output becomes log lines, and the ending
// of a run that finds the runtime already installed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "common/result.hpp"
#include "install/install_events.hpp"

namespace studio::install {

inline constexpr std::string_view kStdoutStream = "stdout";
inline constexpr std::string_view kStderrStream = "stderr";
inline constexpr std::string_view kSystemStream = "system";

// The line a local step gets when something it left running still wrote after the drain limit.
inline constexpr std::string_view kDrainTimedOutLine =
    "[installer] Stream drain timed out after process exit; continuing.";
inline constexpr std::string_view kLocalDetectionLine =
    "[installer] Existing Tessoran installation detected. Remaining steps were skipped.";
inline constexpr std::string_view kRemoteDetectionLine =
    "[installer] Existing Tessoran installation detected on remote host. Remaining steps were "
    "skipped.";

// Whether an output line says that the runtime is present already: it holds
// "TESSORAN_ALREADY_INSTALLED" or "Tessoran is already installed on this system!", or, lower-cased,
// both "tessoran" and "already installed".
bool is_already_installed_marker(std::string_view line);

// install:log with the line unchanged and its tone from log_tone. A failed emit is dropped.
void emit_install_log(const App& app, std::string_view run_id, std::string_view stream,
                      std::string_view line);

// install:step with the step's progress for `status` (step_progress). A failed emit is dropped.
void emit_install_step(const App& app, std::string_view run_id, std::size_t index,
                       std::size_t total, std::string_view title, StepStatus status);

// Sends the events of one run, each keyed by its run id. Copies share nothing but the
// application; any thread may use one. An event the sink fails to take is dropped and the run
// goes on.
class InstallReporter {
 public:
  InstallReporter(App app, std::string run_id, std::size_t step_total = 6);

  const std::string& run_id() const { return run_id_; }
  std::size_t step_total() const { return step_total_; }

  void started(std::string_view target_os, std::string_view mode,
               std::string_view script_path) const;
  void step(std::size_t index, std::string_view title, StepStatus status) const;
  // An install:log line, toned by log_tone; the line is sent unchanged.
  void log(std::string_view stream, std::string_view line) const;
  void error(std::string_view message) const;
  void done(bool success, std::int32_t exit_code) const;
  // install:error with the text, then install:done failed with the exit code.
  void fail_run(std::string_view message, std::int32_t exit_code) const;

  // The output relay: a line empty after its line end was removed is dropped; a marker line raises
  // `already_installed` and is dropped; any other line goes out as install:log on `stream`.
  void relay_output_line(std::string_view stream, std::string_view line,
                         bool& already_installed) const;

 private:
  void send(std::string_view event, const std::string& payload_json) const;

  App app_;
  std::string run_id_;
  std::size_t step_total_;
};

// The start of step `index`: the waiting event and its "Preparing step" line, the pause, then the
// running event and the line naming the step. The step's work follows.
void begin_step(const InstallReporter& reporter, std::size_t index, std::string_view title,
                std::chrono::milliseconds pause);

// A step whose work succeeded: the "<title> completed." line when `completed_line` is set (local
// and mock runs), then the success event.
void succeed_step(const InstallReporter& reporter, std::size_t index, std::string_view title,
                  bool completed_line);

// A step whose work failed: the error event at the step's running progress, then the run's
// failure with `message` and `exit_code`.
void fail_step(const InstallReporter& reporter, std::size_t index, std::string_view title,
               std::string_view message, std::int32_t exit_code);

// The ending of a run whose first step found the runtime installed: the detection line, the last
// step reported running while `prepare_runtime` works, and install:done with `exit_code` (the
// first step's exit code) whether the preparation succeeded or not.
void finish_already_installed(const InstallReporter& reporter, std::string_view detection_line,
                              const std::function<Result<void>()>& prepare_runtime,
                              std::int32_t exit_code);

}  // namespace studio::install
