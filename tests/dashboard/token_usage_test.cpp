// The token usage readers: the status document's usage section and session list, and the scan's
// printed JSON.

#include "dashboard/token_usage.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace studio::dashboard {
namespace {

using nlohmann::json;
// Table tests for the readers behind the token counts. extract_status_token_usage picks today,
// yesterday and total from the status document, extract_session_usage_totals sums recent sessions
// dated on the reference day or the day before, and parse_session_scan_result reads the scan's
// printed JSON. kNone marks an absent value, and kMax checks that sums stop at the largest uint64
// instead of wrapping.
constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::optional<std::uint64_t> kNone;

// Argument order follows the struct: today, yesterday, total.
TokenUsageTotals totals(std::optional<std::uint64_t> today, std::optional<std::uint64_t> yesterday,
                        std::optional<std::uint64_t> total) {
  return {today, yesterday, total};
}

TEST(dashboard_token_usage, StatusUsageSectionTable) {
  struct Case {
    const char* name;
    json document;
    TokenUsageTotals expected;
  };
  // In worked terms, the provider object sums today as b's 3 plus a's 1 + 2 = 6, and the total as
  // b's 10 plus a's lifetime 5 = 15. The provider array takes today 2 from currentWindow and
  // yesterday 4 + 1 = 5, skipping the non-object entry. Saturation keeps kMax + 2 at kMax. A
  // boolean count and a string providers value are ignored.
  const Case cases[] = {
      {"list order decides",
       {{"usage", {{"todayTokens", 5}, {"summary", {{"today", 7}}}}}},
       totals(5, kNone, kNone)},
      {"prompt plus completion needs both; the probe then sums what is there",
       {{"usage", {{"today", {{"promptTokens", 10}}}}}},
       totals(10, kNone, kNone)},
      {"prompt plus completion",
       {{"usage", {{"today", {{"promptTokens", 10}, {"completionTokens", "5"}}}}}},
       totals(15, kNone, kNone)},
      {"no usage member: the probes look at the top",
       {{"today", 42}, {"yesterday", {{"tokens", 4}}}},
       totals(42, 4, kNone)},
      {"lifetime after total",
       {{"usage", {{"lifetime", 900}, {"yesterday", {{"totalTokens", 3}}}}}},
       totals(kNone, 3, 900)},
      {"provider object sums",
       {{"usage",
         {{"providers",
           {{"b", {{"todayTokens", 3}, {"totals", {{"tokens", 10}}}}},
            {"a", {{"today", {{"inputTokens", 1}, {"outputTokens", 2}}}, {"lifetime", 5}}}}}}}},
       totals(6, kNone, 15)},
      {"a named count wins over the provider sum",
       {{"usage", {{"todayTokens", 1}, {"providers", {{"a", {{"todayTokens", 3}}}}}}}},
       totals(1, kNone, kNone)},
      {"provider array with windows",
       {{"usage",
         {{"providers",
           json::array({{{"currentWindow", {{"tokens", 2}}}, {"previousWindow", {{"tokens", 4}}}},
                        "not an entry",
                        {{"yesterdayTokens", 1}}})}}}},
       totals(2, 5, kNone)},
      {"provider sums saturate",
       {{"usage",
         {{"providers", json::array({{{"totalTokens", json::number_unsigned_t(kMax)}},
                                     {{"totalTokens", 2}}})}}}},
       totals(kNone, kNone, kMax)},
      {"wrong types count as absent",
       {{"usage", {{"todayTokens", true}, {"providers", "x"}}}},
       totals(kNone, kNone, kNone)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extract_status_token_usage(c.document), c.expected);
  }
}

TEST(dashboard_token_usage, SessionsCountOncePerKeyOnTheReferenceDays) {
  constexpr std::uint64_t kDay = 86'400'000;
  // d is day 20000 plus five seconds, so d - 1000 falls on the same day, d - kDay on the previous
  // day, and d - 2 * kDay outside both.
  const std::uint64_t d = 20'000 * kDay + 5'000;
  // usage.updatedAt sets the reference to d even though the clock passed is 0. The blank sessionId
  // falls back to "abc" for yesterday's 3. Entries without an id or key, without tokens or without
  // a time are skipped, and "old" is too early. s2's string count and time give today 4, and
  // sessions never fill the total.
  json document = {
      {"usage", {{"updatedAt", d}}},
      {"sessions",
       {{"recent",
         json::array({{{"sessionId", "s1"}, {"totalTokens", 10}, {"updatedAt", d - 1000}},
                      {{"sessionId", "  "}, {"key", "abc"}, {"totalTokens", 3}, {"ts", d - kDay}},
                      {{"totalTokens", 99}, {"ts", d}},
                      {{"sessionId", "no-tokens"}, {"ts", d}},
                      {{"sessionId", "no-time"}, {"totalTokens", 5}},
                      {{"sessionId", "old"}, {"totalTokens", 50}, {"createdAt", d - 2 * kDay}}})},
        {"byAgent",
         json::array(
             {{{"recent", json::array({{{"sessionId", "s1"}, {"totalTokens", 12}, {"updatedAt", 1}},
                                       {{"sessionId", "s2"},
                                        {"totalTokens", "4"},
                                        {"updatedAt", std::to_string(d)}}})}},
              {{"recent", "not a list"}}})}}}};
  // s1 is listed twice: the larger count wins together with its time (day 0 here).
  EXPECT_EQ(extract_session_usage_totals(document, 0), totals(4, 3, kNone));

  // No reference time in the document: the clock given decides.
  json only_sessions = {
      {"sessions", {{"recent", json::array({{{"key", "k"}, {"totalTokens", 7}, {"ts", d}}})}}}};
  // Without usage.updatedAt, the clock argument decides: d makes the session today's, one day
  // later yesterday's, and two days later nothing.
  EXPECT_EQ(extract_session_usage_totals(only_sessions, d), totals(7, kNone, kNone));
  EXPECT_EQ(extract_session_usage_totals(only_sessions, d + kDay), totals(kNone, 7, kNone));
  EXPECT_EQ(extract_session_usage_totals(only_sessions, d + 2 * kDay), totals(kNone, kNone, kNone));
}

TEST(dashboard_token_usage, ScanResultReader) {
  // Null fields stay absent and lines after the JSON are ignored; blank output and output with no
  // JSON fail with distinct messages.
  EXPECT_EQ(parse_session_scan_result(R"({"today":null,"yesterday":null,"total":null})"),
            totals(kNone, kNone, kNone));
  EXPECT_EQ(parse_session_scan_result("{\"today\":0,\"yesterday\":2,\"total\":9}\nwarning\n"),
            totals(0, 2, 9));
  auto blank = parse_session_scan_result("  \n");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "Tessoran command returned empty output");
  auto garbage = parse_session_scan_result("no json");
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error(), "failed to parse JSON from Tessoran output");
}

}  // namespace
}  // namespace studio::dashboard
