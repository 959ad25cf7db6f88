/*
 * Turns an install run into interface events. The free emit functions build and send install:log
 * and install:step payloads, and InstallReporter binds the app, run id and step total so that a
 * worker can send started, step, log, error and done events. The step helpers wrap each step in
 * its waiting, running, success or error events and log lines, and the ending helpers send done
 * once. Every send goes through send_event, which swallows exceptions, so a failed delivery never
 * stops a run.
 */
#include "install/install_reporter.hpp"

#include <fmt/format.h>

#include <exception>
#include <thread>
#include <utility>

#include "install/install_records.hpp"

namespace studio::install {

namespace {

constexpr std::string_view kRuntimePreparationTitle = "Tessoran runtime preparation";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// A listener that cannot take an event must not end the run: the scripts keep running and later
// events may still arrive.
void send_event(const App& app, std::string_view event, const std::string& payload_json) {
  // catch (...) also drops exceptions that do not derive from std::exception, and nothing records
  // that an event was lost.
  try {
    app.emit(event, payload_json);
  } catch (...) {
  }
}

}  // namespace

void emit_install_log(const App& app, std::string_view run_id, std::string_view stream,
                      std::string_view line) {
  send_event(app, kInstallLogEvent,
             records::write(
                 make_log_payload(std::string(run_id), std::string(stream), std::string(line))));
}

void emit_install_step(const App& app, std::string_view run_id, std::size_t index,
                       std::size_t total, std::string_view title, StepStatus status) {
  send_event(app, kInstallStepEvent,
             records::write(
                 make_step_payload(std::string(run_id), index, total, std::string(title), status)));
}

bool is_already_installed_marker(std::string_view line) {
  // The exact marker texts are matched case-sensitively. The lower-cased copy is only built when
  // neither of them appears.
  if (contains(line, "TESSORAN_ALREADY_INSTALLED") ||
      contains(line, "Tessoran is already installed on this system!")) {
    return true;
  }
  // Both searched words are ASCII and no other character lower-cases into one of their letters
  // except the Kelvin sign, which cannot make "tessoran" or "already installed" either.
  std::string lower(line);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  // The two words may appear anywhere and in either order, so "Already installed: TESSORAN"
  // matches.
  return contains(lower, "tessoran") && contains(lower, "already installed");
}

InstallReporter::InstallReporter(App app, std::string run_id, std::size_t step_total)
    : app_(std::move(app)), run_id_(std::move(run_id)), step_total_(step_total) {}

void InstallReporter::send(std::string_view event, const std::string& payload_json) const {
  // started, error and done reach the app this way. step and log go through the free emit
  // functions with the reporter's run id and total.
  send_event(app_, event, payload_json);
}

void InstallReporter::started(std::string_view target_os, std::string_view mode,
                              std::string_view script_path) const {
  send(kInstallStartedEvent, records::write(records::InstallStartedPayload{
                                 .run_id = run_id_,
                                 .target_os = std::string(target_os),
                                 .mode = std::string(mode),
                                 .script_path = std::string(script_path),
                             }));
}

void InstallReporter::step(std::size_t index, std::string_view title, StepStatus status) const {
  emit_install_step(app_, run_id_, index, step_total_, title, status);
}

void InstallReporter::log(std::string_view stream, std::string_view line) const {
  emit_install_log(app_, run_id_, stream, line);
}

void InstallReporter::error(std::string_view message) const {
  send(kInstallErrorEvent, records::write(records::InstallErrorPayload{
                               .run_id = run_id_, .message = std::string(message)}));
}

void InstallReporter::done(bool success, std::int32_t exit_code) const {
  send(kInstallDoneEvent, records::write(records::InstallDonePayload{
                              .run_id = run_id_, .success = success, .exit_code = exit_code}));
}

void InstallReporter::fail_run(std::string_view message, std::int32_t exit_code) const {
  // The error comes before done, so a listener has the message before it sees the run end.
  error(message);
  done(false, exit_code);
}

void InstallReporter::relay_output_line(std::string_view stream, std::string_view line,
                                        bool& already_installed) const {
  // Here empty means nothing at all; a line holding only spaces is still logged.
  if (line.empty()) {
    return;
  }
  if (is_already_installed_marker(line)) {
    // A marker line never reaches the log. The caller learns of it only through the flag, which
    // this function sets but never clears.
    already_installed = true;
    return;
  }
  log(stream, line);
}

void begin_step(const InstallReporter& reporter, std::size_t index, std::string_view title,
                std::chrono::milliseconds pause) {
  reporter.step(index, title, StepStatus::Waiting);
  // The number shown is one-based: index 0 of 6 is logged as "step 1/6".
  reporter.log(kStdoutStream, fmt::format("[installer] Preparing step {}/{}...", index + 1,
                                          reporter.step_total()));
  // A zero or negative pause skips the sleep.
  if (pause.count() > 0) {
    std::this_thread::sleep_for(pause);
  }
  reporter.step(index, title, StepStatus::Running);
  reporter.log(kStdoutStream, fmt::format("[installer] {}...", title));
}

void succeed_step(const InstallReporter& reporter, std::size_t index, std::string_view title,
                  bool completed_line) {
  if (completed_line) {
    reporter.log(kStdoutStream, fmt::format("[installer] {} completed.", title));
  }
  reporter.step(index, title, StepStatus::Success);
}

void fail_step(const InstallReporter& reporter, std::size_t index, std::string_view title,
               std::string_view message, std::int32_t exit_code) {
  // The error event carries the running value as its progress, so the bar neither moves back nor
  // forward on failure.
  reporter.step(index, title, StepStatus::Error);
  reporter.fail_run(message, exit_code);
}

void finish_already_installed(const InstallReporter& reporter, std::string_view detection_line,
                              const std::function<Result<void>()>& prepare_runtime,
                              std::int32_t exit_code) {
  // With no steps, index 0 is used rather than wrapping to the largest size_t.
  const std::size_t last = reporter.step_total() == 0 ? 0 : reporter.step_total() - 1;
  reporter.log(kSystemStream, detection_line);
  reporter.log(kSystemStream, "[installer] Preparing Tessoran runtime prerequisites...");
  // This fixed title matches the last entry of kInstallStepNames, whatever the plan calls its last
  // step.
  reporter.step(last, kRuntimePreparationTitle, StepStatus::Running);
  Result<void> prepared = [&]() -> Result<void> {
    // An exception derived from std::exception becomes a failed Result with its what() text, so
    // one of the two endings below still runs and sends done.
    try {
      return prepare_runtime();
    } catch (const std::exception& e) {
      return fail(e.what());
    }
  }();
  if (prepared) {
    reporter.log(kSystemStream, "[installer] Tessoran runtime is ready.");
    reporter.step(last, kRuntimePreparationTitle, StepStatus::Success);
    // Success reports the first step's exit code; no new code is produced.
    reporter.done(true, exit_code);
    return;
  }
  // The message is logged on stderr, which log_tone always marks "warn", and the same text then
  // becomes the install:error message.
  reporter.log(kStderrStream,
               fmt::format("[installer] Tessoran was installed, but gateway auto-start is not "
                           "ready yet: {}",
                           prepared.error()));
  reporter.step(last, kRuntimePreparationTitle, StepStatus::Error);
  reporter.fail_run(prepared.error(), exit_code);
}

}  // namespace studio::install
