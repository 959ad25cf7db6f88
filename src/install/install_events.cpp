/*
 * Turns install-run facts into event payloads. step_progress maps a step index, a total and a
 * status to a whole percentage, and log_tone classifies one log line for display. The two make_
 * functions fill the step and log records with those results. Nothing here keeps state, so
 * concurrent callers need no locking.
 */
#include "install/install_events.hpp"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace studio::install {

namespace {

// ASCII lower-casing is enough: every searched word is ASCII, and no non-ASCII letter lower-cases
// into one of their letters.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view word) {
    return text.find(word) != std::string_view::npos;
  });
}

// numerator / denominator to the nearest whole number, halves rounded up.
std::uint64_t rounded_ratio(std::uint64_t numerator, std::uint64_t denominator) {
  // Doubling both sides and adding the denominator rounds halves up while staying in integers:
  // 1·100/8 = 12.5 becomes (200+8)/16 = 13, and 2·100/6 becomes (400+6)/12 = 33.
  return (2 * numerator + denominator) / (2 * denominator);
}

}  // namespace

std::string_view step_status_word(StepStatus status) {
  switch (status) {
    case StepStatus::Waiting:
      return "waiting";
    case StepStatus::Running:
      return "running";
    case StepStatus::Success:
      return "success";
    case StepStatus::Error:
      return "error";
  }
  // Reached only for a value outside the four named enumerators.
  return "error";
}

std::uint8_t step_progress(std::size_t step_index, std::size_t step_total, StepStatus status) {
  if (step_total == 0) {
    return 0;
  }
  const std::uint64_t total = step_total;
  // Clamping the index to the total keeps the waiting value at most 100, so an index past the end
  // counts as the end.
  const std::uint64_t index = std::min<std::uint64_t>(step_index, total);
  const std::uint64_t waiting = rounded_ratio(index * 100, total);
  switch (status) {
    case StepStatus::Waiting:
      return static_cast<std::uint8_t>(waiting);
    case StepStatus::Running:
    case StepStatus::Error:
      // With 6 steps and index 2, waiting is 33 and running or error is 41. The cap keeps the last
      // step below 100: index 5 waits at 83 and runs at 91, and a clamped index runs at 99, not
      // 108.
      return static_cast<std::uint8_t>(std::min<std::uint64_t>(waiting + 8, 99));
    case StepStatus::Success:
      // Success moves to the next step's mark: index 2 of 6 gives 3·100/6 = 50 and the last index
      // gives 100. The min stops an index at or past the total from going above 100.
      return static_cast<std::uint8_t>(rounded_ratio(std::min(index + 1, total) * 100, total));
  }
  return 0;
}

std::string_view log_tone(std::string_view stream, std::string_view line) {
  if (stream == "stderr") {
    return "warn";
  }
  const std::string lower = ascii_lower(line);
  // The order of these checks decides mixed lines. "failed, then done" is "warn" because error
  // words come first, and "completed with warnings" is "success" because success words come before
  // the warning check.
  if (contains_any(lower, {"error", "failed", "exception"})) {
    return "warn";
  }
  if (contains_any(lower, {"success", "done", "completed"})) {
    return "success";
  }
  if (contains_any(lower, {"warning", "warn"})) {
    return "warn";
  }
  // A line with a web address and none of the earlier words is "info".
  if (contains_any(lower, {"http://", "https://"})) {
    return "info";
  }
  return "muted";
}

records::InstallStepPayload make_step_payload(std::string run_id, std::size_t step_index,
                                              std::size_t step_total, std::string step_name,
                                              StepStatus status) {
  return records::InstallStepPayload{
      .run_id = std::move(run_id),
      .step_index = step_index,
      .step_total = step_total,
      .step_name = std::move(step_name),
      .status = std::string(step_status_word(status)),
      .progress = step_progress(step_index, step_total, status),
  };
}

records::InstallLogPayload make_log_payload(std::string run_id, std::string stream,
                                            std::string line) {
  // The tone is computed before stream and line are moved into the record; otherwise log_tone
  // would read moved-from strings.
  std::string tone(log_tone(stream, line));
  return records::InstallLogPayload{
      .run_id = std::move(run_id),
      .stream = std::move(stream),
      .line = std::move(line),
      .tone = std::move(tone),
  };
}

}  // namespace studio::install
