#pragma once

// Whether the runtime on this machine has discovered a channel plugin and loaded it, judged from
// the text of its plugin listing. The runtime lays the listing out as it likes; only substring
// tests on ASCII-lower-cased lines are relied on, so a plugin that names itself in any letter case
// is found.

#include <chrono>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace studio::runtime {

// The Weixin channel plugin, the one plugin the application installs with a script of its own.
inline constexpr std::string_view kWeixinPluginId = "tessoran-weixin";

// How long the plugin listing may take: a runtime that hangs while it loads its plugins must not
// hold the caller for ever.
inline constexpr std::chrono::seconds kPluginListLimit{120};

// Whether `line`, ASCII lower-cased, contains `needle` (which the caller has lower-cased).
bool line_mentions_plugin(std::string_view needle, std::string_view line);

// The same, or the line holds one of the load-failure phrases "failed to load", "cannot find
// module", "require stack", "unsupported channel".
bool plugin_line_is_relevant(std::string_view needle, std::string_view line);

// The lines of the listing (split at line feeds, a carriage return before one dropped) that
// line_mentions_plugin, resp. plugin_line_is_relevant, keeps; unchanged and in order.
std::vector<std::string_view> collect_plugin_mention_lines(std::string_view listing,
                                                           std::string_view needle);
std::vector<std::string_view> collect_plugin_failure_lines(std::string_view listing,
                                                           std::string_view needle);

// The verdict on a listing (cleaned once more here) for a plugin id that is not blank, in this
// order: no line names the trimmed id → "Tessoran plugin '{id}' is not installed or has not been
// discovered yet."; the listing holds "failed to load", or both "status" and "error" anywhere →
// "Tessoran plugin '{id}' failed to load:\n" and the failure lines; a line naming the id says
// "loaded" or "disabled" (a disabled plugin is present) → success; else "Tessoran plugin '{id}'
// was found, but its load state could not be confirmed.". `{id}` is the id as passed.
Result<void> judge_plugin_listing(std::string_view plugin_id, std::string_view listing);

// Runs `tessoran plugins list` on this machine (at most kPluginListLimit) and judges it. A blank
// id succeeds without running anything; a failed listing's text is the answer unchanged.
Result<void> check_channel_plugin_loaded(std::string_view plugin_id);

}  // namespace studio::runtime
