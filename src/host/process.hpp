#pragma once

// This process itself: its id, its standard error line writer, its randomness and its end.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace studio::host {

// Writes one diagnostic line to standard error with a single write, so that lines from threads
// running at the same time never interleave. A line break is added.
void write_diagnostic_line(std::string_view line);

// This process's id.
std::int64_t process_id();

// Fills `bytes` from the system's cryptographic random source. Without one there is no secret
// worth having, so the process ends rather than go on with a guessable one.
void fill_random(std::span<std::uint8_t> bytes);

// The home folder the password database gives this user; nothing when it has no entry.
std::optional<std::filesystem::path> account_home_dir();

// The running program's own file; nothing when the system cannot tell.
std::optional<std::filesystem::path> executable_path();

// Flushes the standard streams and ends the process at once, without running static destructors
// that detached workers and process-wide stores could still be using.
[[noreturn]] void exit_now(int exit_code);

}  // namespace studio::host
