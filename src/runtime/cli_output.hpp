#pragma once

// Cleaning of what the runtime CLI, the step scripts and remote shells print for a terminal, and
// finding the JSON value a caller asked for inside it. Pure functions, callable from any thread.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace studio::runtime {

// The text without terminal escape sequences: every ESC goes; ESC "[" starts a control sequence
// that is dropped up to and including its final character (U+0040..U+007E), whatever lies between,
// line breaks included, or to the end of the text when it has none. Other sequences lose only
// their ESC (a window-title command keeps its text and its BEL).
std::string strip_ansi_escapes(std::string_view text);

// Escapes removed, carriage returns turned into line feeds, every line trimmed of Unicode white
// space, empty lines dropped, the rest joined by "\n". Only escapes and blanks give "".
std::string normalize_cli_output(std::string_view text);

// The one rule by which two outputs become one text: those that are not empty, standard output
// first, joined by one line feed. Each caller cleans or trims the pieces first as its own rule
// says.
std::string join_outputs(std::string_view stdout_text, std::string_view stderr_text);

// "<what> (exit code: <code>)", followed by ". <detail>" when the detail is not empty: the wording
// of a command that ran and failed.
std::string exit_code_failure(std::string_view what, std::int32_t exit_code,
                              std::string_view detail);

// Standard output and standard error decoded as UTF-8 (invalid bytes replaced by U+FFFD), each
// trimmed, the non-empty ones joined by "\n", standard output first. Nothing else is cleaned.
std::string join_process_output(std::string_view stdout_bytes, std::string_view stderr_bytes);

// One JSON value out of CLI output: the whole trimmed text when it is strict JSON (any value),
// else the first complete object or array that starts at a "{" or "[" anywhere in the text, with
// whatever follows it ignored. Fails with "Tessoran command returned empty output" for blank text
// and "failed to parse JSON from Tessoran output" when nothing is found.
Result<nlohmann::json> parse_cli_json_output(std::string_view text);

// The same search for a report that is an object: the whole trimmed text when it is one, else the
// first complete object starting at a "{". A log line holding a small array or a number before the
// report ("Loaded plugins: []") must not stand in for it. The same failure texts.
Result<nlohmann::json> parse_cli_json_object(std::string_view text);

}  // namespace studio::runtime
