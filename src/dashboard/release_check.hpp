#pragma once

// The runtime's newest published release, asked of its code host at most once per half hour per
// process, and whether it is newer than the installed version. Best effort: no failure of the
// check ever reaches an answer.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dashboard/snapshot.hpp"

namespace studio::dashboard {

// Completes `latestRuntimeVersion` and `updateAvailable` of the snapshot. Does nothing when its
// `runtimeVersion` is blank or "N/A", when the cache's lock is broken, or when the release cannot
// be had (network, time-out, status 400 to 599, a body that is no release). Blocks for at most
// the request's 4-second time-out on a cache miss; the cache is never locked meanwhile.
void check_latest_runtime_release(DashboardSnapshot& snapshot);

// The numbers of a version text: leading "v"/"V" removed, then every run of ASCII digits, in
// order; a run too long for 64 bits is left out. "v2026.1.5-beta.2" gives 2026, 1, 5, 2.
std::vector<std::uint64_t> parse_version_text(std::string_view text);

// Whether `latest` is newer than `current`, comparing their numbers position by position (a
// missing position is 0); false when either has no numbers.
bool is_newer_release(std::string_view current, std::string_view latest);

// The release text of a reply body: `tag_name`, else `name`, trimmed, leading "v"/"V" removed,
// trimmed again; nothing when that is empty. Fails when the body is no release reply.
Result<std::optional<std::string>> read_release_text(std::string_view body);

// The address the release is asked at: the API base, then the repository's latest-release path.
std::string latest_release_url();

// Tests only. The endpoint and CA file point the check at a local stand-in server (studio-invoke's
// --release-api-base and --release-ca-file call these); the clock replaces the wall clock the
// cache ages by; the reset empties the cache, mends a broken lock and puts the build's endpoint
// and the real clock back.
using WallClock = std::chrono::system_clock::time_point (*)();
void set_release_api_base_for_testing(std::string base);
void set_release_ca_file_for_testing(std::filesystem::path ca_file);
void set_release_clock_for_testing(WallClock clock);
void break_release_cache_for_testing();
void reset_release_check_for_testing();

}  // namespace studio::dashboard
