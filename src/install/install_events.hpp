#pragma once

// The events an install run sends, and the two rules that decide what a step's progress is and
// how a log line is shown. Pure functions: the run's worker thread and its output relays call
// them concurrently.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "install/install_records.hpp"

namespace studio::install {

inline constexpr std::string_view kInstallStartedEvent = "install:started";
inline constexpr std::string_view kInstallStepEvent = "install:step";
inline constexpr std::string_view kInstallLogEvent = "install:log";
inline constexpr std::string_view kInstallErrorEvent = "install:error";
inline constexpr std::string_view kInstallDoneEvent = "install:done";

// The titles of an install run's steps, in step order.
inline constexpr std::array<std::string_view, 6> kInstallStepNames{
    "Installation preparation",   "Environment check",   "Dependency installation",
    "Tessoran core installation", "Status verification", "Tessoran runtime preparation"};

enum class StepStatus { Waiting, Running, Success, Error };

// "waiting", "running", "success" or "error".
std::string_view step_status_word(StepStatus status);

// The run's progress in whole percent when step `step_index` (from 0) of `step_total` reaches
// `status`: waiting at index·100/total rounded to the nearest percent (halves up), running 8 more
// but at most 99, success at (index+1)·100/total rounded, error at the running value. Always
// within 0..100; a run without steps is at 0 and an index past the last step counts as the end.
std::uint8_t step_progress(std::size_t step_index, std::size_t step_total, StepStatus status);

// How the interface shows a log line: "warn" for anything on "stderr"; otherwise, on the
// lower-cased line and first match winning, "warn" for error/failed/exception, "success" for
// success/done/completed, "warn" for warning/warn, "info" for a web address, else "muted".
std::string_view log_tone(std::string_view stream, std::string_view line);

// The payload of an install:step event, its progress set by step_progress.
records::InstallStepPayload make_step_payload(std::string run_id, std::size_t step_index,
                                              std::size_t step_total, std::string step_name,
                                              StepStatus status);

// The payload of an install:log event, its tone set by log_tone; the line is kept unchanged.
records::InstallLogPayload make_log_payload(std::string run_id, std::string stream,
                                            std::string line);

}  // namespace studio::install
