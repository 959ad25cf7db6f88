#pragma once

// The token counts of an instance, read from the sources the dashboard combines: the usage
// section and the session list of the runtime's status document, and the JSON the session-log
// scan prints. Pure functions over JSON; every sum saturates instead of wrapping.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "common/result.hpp"

namespace studio::dashboard {

// An absent count means the source gave none; it is never read as 0.
struct TokenUsageTotals {
  std::optional<std::uint64_t> today;
  std::optional<std::uint64_t> yesterday;
  std::optional<std::uint64_t> total;
  friend bool operator==(const TokenUsageTotals&, const TokenUsageTotals&) = default;
};

// The counts of the status document's usage section: the named pointers first (their order
// decides), then the key-relative probes on the section (or the whole document without one),
// then, for a field still absent, the sum over "/usage/providers" (an object's members or an
// array's elements) when at least one provider gave that field.
TokenUsageTotals extract_status_token_usage(const nlohmann::json& document);

// The count of `node`'s member `key` ("today", "yesterday", "total", "lifetime"): the member
// itself, else its "tokens", else its "totalTokens", else the sum of those of its promptTokens,
// completionTokens, inputTokens and outputTokens that are present.
std::optional<std::uint64_t> read_provider_usage_tokens(const nlohmann::json& node,
                                                        std::string_view key);

// Today's and yesterday's counts of the sessions the document lists ("/sessions/recent" and each
// "/sessions/byAgent/*/recent"), each session counted once (the latest, or larger, listing wins).
// Days are UTC days of the reference time "/usage/updatedAt", else "/securityAudit/ts", else
// `now_ms`. `total` is always absent.
TokenUsageTotals extract_session_usage_totals(const nlohmann::json& document, std::uint64_t now_ms);
// The same at the system clock's present.
TokenUsageTotals extract_session_usage_totals(const nlohmann::json& document);

// Session key -> (time in milliseconds, token count).
using SessionUsageMap = std::unordered_map<std::string, std::pair<std::uint64_t, std::uint64_t>>;

// Folds one session entry into the map: entries without "/totalTokens", a time ("/updatedAt",
// "/createdAt", "/ts") or a key (trimmed "sessionId", else trimmed "key") are ignored; a known
// key takes the new pair when its time or its count is greater.
void read_session_entry_usage(SessionUsageMap& sessions, const nlohmann::json& entry);

// The scan's printed JSON: "/today", "/yesterday", "/total" (null reads as absent). Fails with
// the JSON extraction's text.
Result<TokenUsageTotals> parse_session_scan_result(std::string_view output);

}  // namespace studio::dashboard
