/*
 * Judges from the text of the runtime's plugin listing whether a channel plugin is discovered and
 * loaded. check_channel_plugin_loaded runs the listing under a time limit and hands it to
 * judge_plugin_listing, which cleans and lower-cases it and applies substring tests in a fixed
 * order. The line collectors split the cleaned listing and keep the matching lines, in order, as
 * views.
 */
#include "runtime/channel_plugin_check.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <string>

#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/local_runners.hpp"

namespace studio::runtime {

namespace {

// Lower-case, because they are only matched against lines that were lower-cased first.
constexpr std::array<std::string_view, 4> kFailurePhrases = {
    "failed to load", "cannot find module", "require stack", "unsupported channel"};

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

template <class Keep>
std::vector<std::string_view> lines_where(std::string_view listing, Keep keep) {
  std::vector<std::string_view> kept;
  for (std::string_view line : collect_text_lines(listing)) {
    if (keep(line)) {
      kept.push_back(line);
    }
  }
  return kept;
}

}  // namespace

bool line_mentions_plugin(std::string_view needle, std::string_view line) {
  // Only the line is lower-cased here; the needle must come in lower-case already.
  return contains(ascii_lower(line), needle);
}

bool plugin_line_is_relevant(std::string_view needle, std::string_view line) {
  const std::string lower = ascii_lower(line);
  if (contains(lower, needle)) {
    return true;
  }
  for (std::string_view phrase : kFailurePhrases) {
    if (contains(lower, phrase)) {
      return true;
    }
  }
  return false;
}

std::vector<std::string_view> collect_plugin_mention_lines(std::string_view listing,
                                                           std::string_view needle) {
  return lines_where(listing,
                     [&](std::string_view line) { return line_mentions_plugin(needle, line); });
}

std::vector<std::string_view> collect_plugin_failure_lines(std::string_view listing,
                                                           std::string_view needle) {
  return lines_where(listing,
                     [&](std::string_view line) { return plugin_line_is_relevant(needle, line); });
}

Result<void> judge_plugin_listing(std::string_view plugin_id, std::string_view listing) {
  // The needle is trimmed and lower-cased once, while every message shows the id exactly as
  // passed.
  const std::string needle = ascii_lower(trim_white_space(plugin_id));
  const std::string cleaned = normalize_cli_output(listing);
  // The failure tests below look at the whole listing, so "status" in a header line and "error" in
  // any other line count together.
  const std::string lower = ascii_lower(cleaned);

  // These views refer to `cleaned`, which lives until this function returns, so they stay valid
  // through the join in the failure text.
  const auto mentions = collect_plugin_mention_lines(cleaned, needle);
  if (mentions.empty()) {
    return fail(fmt::format("Tessoran plugin '{}' is not installed or has not been discovered yet.",
                            plugin_id));
  }
  // A failure reported anywhere wins over a line that calls the plugin loaded: the runtime lists
  // a plugin it could not start with the rest of the table.
  if (contains(lower, "failed to load") ||
      (contains(lower, "status") && contains(lower, "error"))) {
    // The failure text lists the lines that name the plugin or hold a load-failure phrase, joined
    // by line feeds.
    return fail(fmt::format("Tessoran plugin '{}' failed to load:\n{}", plugin_id,
                            fmt::join(collect_plugin_failure_lines(cleaned, needle), "\n")));
  }
  // The first line naming the plugin that says "loaded" or "disabled" is enough for success.
  for (std::string_view line : mentions) {
    const std::string line_lower = ascii_lower(line);
    if (contains(line_lower, "loaded") || contains(line_lower, "disabled")) {
      return {};
    }
  }
  return fail(fmt::format(
      "Tessoran plugin '{}' was found, but its load state could not be confirmed.", plugin_id));
}

Result<void> check_channel_plugin_loaded(std::string_view plugin_id) {
  // A blank id succeeds without running the CLI at all.
  if (trim_white_space(plugin_id).empty()) {
    return {};
  }
  // The limit keeps a runtime that hangs while loading its plugins from holding the caller for
  // longer than 120 seconds.
  auto listing = run_local_tessoran_cli_within({"plugins", "list"}, kPluginListLimit);
  if (!listing) {
    // A listing that could not be run fails with its own text unchanged, before any judging.
    return fail(std::move(listing.error()));
  }
  return judge_plugin_listing(plugin_id, *listing);
}

}  // namespace studio::runtime
