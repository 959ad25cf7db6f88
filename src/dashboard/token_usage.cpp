/*
 * Reads token counts from the runtime's status JSON, which may place them under many different
 * keys, and folds per-session entries into day totals. Each count comes from the first pointer in
 * a priority list that holds a number. extract_status_token_usage tries the usage section, then
 * sums per-provider entries. extract_session_usage_totals buckets recent sessions by UTC day
 * relative to the report's own time. Sums saturate rather than wrap, and parse_session_scan_result
 * reads the log scan's JSON output.
 */
#include "dashboard/token_usage.hpp"

#include <array>
#include <span>

#include "common/clock.hpp"
#include "common/text.hpp"
#include "dashboard/readings.hpp"
#include "runtime/cli_output.hpp"

namespace studio::dashboard {

namespace {

using Pointers = std::span<const std::string_view>;

// Order is priority: the first pointer with a count wins. Moving a key earlier changes which value
// is reported when a document holds several.
constexpr std::array<std::string_view, 8> kTodayPointers = {
    "/usage/todayTokens",   "/usage/tokensToday",         "/usage/todayTotalTokens",
    "/usage/summary/today", "/usage/summary/todayTokens", "/usage/today/tokens",
    "/usage/day/tokens",    "/usage/tokens/today"};
constexpr std::array<std::string_view, 7> kYesterdayPointers = {
    "/usage/yesterdayTokens",   "/usage/tokensYesterday",         "/usage/yesterdayTotalTokens",
    "/usage/summary/yesterday", "/usage/summary/yesterdayTokens", "/usage/yesterday/tokens",
    "/usage/tokens/yesterday"};
constexpr std::array<std::string_view, 7> kTotalPointers = {
    "/usage/totalTokens",   "/usage/tokensTotal",         "/usage/lifetimeTokens",
    "/usage/summary/total", "/usage/summary/totalTokens", "/usage/tokens/total",
    "/usage/tokens/all"};

// These are relative to one provider entry, not to the whole document.
constexpr std::array<std::string_view, 6> kProviderTodayPointers = {
    "/todayTokens",  "/tokensToday",  "/todayTotalTokens",
    "/today/tokens", "/tokens/today", "/currentWindow/tokens"};
constexpr std::array<std::string_view, 6> kProviderYesterdayPointers = {
    "/yesterdayTokens",  "/tokensYesterday",  "/yesterdayTotalTokens",
    "/yesterday/tokens", "/tokens/yesterday", "/previousWindow/tokens"};
constexpr std::array<std::string_view, 5> kProviderTotalPointers = {
    "/totalTokens", "/tokensTotal", "/lifetimeTokens", "/totals/tokens", "/tokens/total"};

// Used when a period has no single total. Every part present is added.
constexpr std::array<std::string_view, 4> kTokenParts = {"promptTokens", "completionTokens",
                                                         "inputTokens", "outputTokens"};
constexpr std::array<std::string_view, 3> kSessionTimePointers = {"/updatedAt", "/createdAt",
                                                                  "/ts"};

// Milliseconds per day. Dividing a Unix time in milliseconds by it gives a UTC day number.
constexpr std::uint64_t kDayMs = 86'400'000;

std::optional<std::uint64_t> first_count(const nlohmann::json& node, Pointers pointers) {
  for (std::string_view pointer : pointers) {
    if (auto count = read_json_u64_at(node, pointer)) {
      return count;
    }
  }
  return std::nullopt;
}

// A count, else the key-relative probes for each key in turn.
std::optional<std::uint64_t> count_or_probe(const nlohmann::json& node, Pointers pointers,
                                            std::initializer_list<std::string_view> keys) {
  if (auto count = first_count(node, pointers)) {
    return count;
  }
  for (std::string_view key : keys) {
    if (auto count = read_provider_usage_tokens(node, key)) {
      return count;
    }
  }
  return std::nullopt;
}

// An absent sum starts from zero, so a single found value makes the sum present.
void add_to(std::optional<std::uint64_t>& sum, std::uint64_t value) {
  sum = saturating_add(sum.value_or(0), value);
}

std::optional<std::string> session_key(const nlohmann::json& entry, const char* member) {
  if (!entry.is_object()) {
    return std::nullopt;
  }
  auto found = entry.find(member);
  if (found == entry.end() || !found->is_string()) {
    return std::nullopt;
  }
  std::string_view trimmed = trim_white_space(found->get_ref<const std::string&>());
  // A whitespace-only id is treated as missing, so the caller can try the next member.
  return trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
}

void fold_array(SessionUsageMap& sessions, const nlohmann::json* list) {
  if (list == nullptr || !list->is_array()) {
    return;
  }
  for (const auto& entry : *list) {
    read_session_entry_usage(sessions, entry);
  }
}

}  // namespace

std::optional<std::uint64_t> read_provider_usage_tokens(const nlohmann::json& node,
                                                        std::string_view key) {
  // Example: key "today" tries "/today", "/today/tokens" and "/today/totalTokens", then sums the
  // parts. {"today":{"inputTokens":100,"outputTokens":50}} gives 150.
  const std::string member = "/" + std::string(key);
  for (std::string_view suffix : {"", "/tokens", "/totalTokens"}) {
    if (auto count = read_json_u64_at(node, member + std::string(suffix))) {
      return count;
    }
  }
  // The sum stays absent when no part is found, so a missing period is not reported as zero.
  std::optional<std::uint64_t> sum;
  for (std::string_view part : kTokenParts) {
    if (auto count = read_json_u64_at(node, member + "/" + std::string(part))) {
      add_to(sum, *count);
    }
  }
  return sum;
}

TokenUsageTotals extract_status_token_usage(const nlohmann::json& document) {
  const nlohmann::json* usage = find_json_at(document, "/usage");
  // Without a usage section, the key probes run on the whole document.
  const nlohmann::json& section = usage != nullptr ? *usage : document;

  TokenUsageTotals totals;
  totals.today = first_count(document, kTodayPointers);
  // Prompt plus completion is used only when both are present. With one alone, the probe on the
  // section runs instead.
  if (!totals.today) {
    auto prompt = read_json_u64_at(document, "/usage/today/promptTokens");
    auto completion = read_json_u64_at(document, "/usage/today/completionTokens");
    if (prompt && completion) {
      totals.today = saturating_add(*prompt, *completion);
    } else {
      totals.today = read_provider_usage_tokens(section, "today");
    }
  }
  totals.yesterday = first_count(document, kYesterdayPointers);
  if (!totals.yesterday) {
    totals.yesterday = read_provider_usage_tokens(section, "yesterday");
  }
  totals.total = first_count(document, kTotalPointers);
  if (!totals.total) {
    totals.total = read_provider_usage_tokens(section, "total");
  }
  // A lifetime figure is the last resort for the total, after any "total" entry.
  if (!totals.total) {
    totals.total = read_provider_usage_tokens(section, "lifetime");
  }

  std::vector<const nlohmann::json*> providers;
  if (const nlohmann::json* listed = find_json_at(document, "/usage/providers")) {
    if (listed->is_object()) {
      // An object's values and an array's elements are both taken as provider entries.
      providers = collect_btree_entries(*listed);
    } else if (listed->is_array()) {
      for (const auto& element : *listed) {
        providers.push_back(&element);
      }
    }
  }
  TokenUsageTotals sums;
  for (const nlohmann::json* provider : providers) {
    if (auto today = count_or_probe(*provider, kProviderTodayPointers, {"today"})) {
      add_to(sums.today, *today);
    }
    if (auto yesterday = count_or_probe(*provider, kProviderYesterdayPointers, {"yesterday"})) {
      add_to(sums.yesterday, *yesterday);
    }
    if (auto total = count_or_probe(*provider, kProviderTotalPointers, {"total", "lifetime"})) {
      add_to(sums.total, *total);
    }
  }
  // Provider sums only fill what the top-level pointers left absent and never add to a found
  // value. Example: with no top-level today and providers giving 10 and 5, today is 15.
  if (!totals.today) {
    totals.today = sums.today;
  }
  if (!totals.yesterday) {
    totals.yesterday = sums.yesterday;
  }
  if (!totals.total) {
    totals.total = sums.total;
  }
  return totals;
}

void read_session_entry_usage(SessionUsageMap& sessions, const nlohmann::json& entry) {
  auto tokens = read_json_u64_at(entry, "/totalTokens");
  auto time = first_count(entry, kSessionTimePointers);
  // Entries without a token count or a timestamp are skipped. The timestamp comes from updatedAt,
  // createdAt or ts, in that order.
  if (!tokens || !time) {
    return;
  }
  auto key = session_key(entry, "sessionId");
  if (!key) {
    key = session_key(entry, "key");
  }
  if (!key) {
    return;
  }
  // A session seen twice keeps one pair: a later time or a larger count replaces the whole stored
  // pair. Example: a stored (1000 ms, 50) and a new (900 ms, 80) leave (900 ms, 80).
  auto [stored, inserted] = sessions.try_emplace(*key, *time, *tokens);
  if (!inserted && (*time > stored->second.first || *tokens > stored->second.second)) {
    stored->second = {*time, *tokens};
  }
}

TokenUsageTotals extract_session_usage_totals(const nlohmann::json& document,
                                              std::uint64_t now_ms) {
  constexpr std::array<std::string_view, 2> kReferencePointers = {"/usage/updatedAt",
                                                                  "/securityAudit/ts"};
  // The report's own time is used when it has one, so an old report is bucketed as of its time and
  // not the clock's.
  std::uint64_t reference = first_count(document, kReferencePointers).value_or(now_ms);
  std::uint64_t day = reference / kDayMs;
  // At day 0, yesterday equals today, and the today branch below takes those sessions first.
  std::uint64_t yesterday = day == 0 ? 0 : day - 1;

  SessionUsageMap sessions;
  // A session listed both here and under an agent is merged by key, so it is counted once.
  fold_array(sessions, find_json_at(document, "/sessions/recent"));
  if (const nlohmann::json* agents = find_json_at(document, "/sessions/byAgent");
      agents != nullptr && agents->is_array()) {
    for (const auto& agent : *agents) {
      fold_array(sessions, find_json_at(agent, "/recent"));
    }
  }

  TokenUsageTotals totals;
  for (const auto& [key, pair] : sessions) {
    std::uint64_t session_day = pair.first / kDayMs;
    // Example: a reference of 172,800,000 ms is day 2. A session at 100,000,000 ms is day 1 and
    // counts as yesterday, while older or later sessions are dropped.
    if (session_day == day) {
      add_to(totals.today, pair.second);
    } else if (session_day == yesterday) {
      add_to(totals.yesterday, pair.second);
    }
  }
  return totals;
}

TokenUsageTotals extract_session_usage_totals(const nlohmann::json& document) {
  return extract_session_usage_totals(document, unix_millis_now());
}

Result<TokenUsageTotals> parse_session_scan_result(std::string_view output) {
  auto value = runtime::parse_cli_json_output(output);
  if (!value) {
    return fail(std::move(value.error()));
  }
  // Fields missing from the scan's output stay absent rather than zero, so other sources can still
  // supply them.
  return TokenUsageTotals{.today = read_json_u64_at(*value, "/today"),
                          .yesterday = read_json_u64_at(*value, "/yesterday"),
                          .total = read_json_u64_at(*value, "/total")};
}

}  // namespace studio::dashboard
