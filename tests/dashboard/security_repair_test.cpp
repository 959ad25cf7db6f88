// The security repair on this machine against the runtime CLI double.

#include "dashboard/security_repair.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/tessoran_double.hpp"

namespace studio::dashboard {
namespace {

using nlohmann::json;
using studio::testing::DoubleHome;

// The deep audit is the first attempt; `kPlain` is the same command without `--deep`, which the
// tests expect only after the deep run fails.
const std::vector<std::string> kDeep = {"security", "audit", "--deep", "--fix", "--json"};
const std::vector<std::string> kPlain = {"security", "audit", "--fix", "--json"};

// A double rule in which the CLI rejects `--deep` with exit code 2, so the repair has to fall back
// to `kPlain`.
json deep_refused() {
  return {{"argv", kDeep}, {"stderr", "error: unknown option '--deep'\n"}, {"exit", 2}};
}

// With the deep run refused, the plain run alone decides the answer; its summary has no info
// count, and the message reports it as 0.
TEST(dashboard_security_repair, FallbackAnswersAlone) {
  DoubleHome home;
  home.write_scenario(
      {{"rules",
        {deep_refused(),
         {{"argv", kPlain}, {"json", {{"summary", {{"critical", 2}, {"warn", 0}}}}}}}}});
  auto answer = repair_security_config(std::nullopt);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->success);
  EXPECT_EQ(answer->message,
            "Security repair applied. Remaining findings: critical=2, warn=0, info=0.");
  // The output is the fallback's document reprinted with line breaks and no indentation, not the
  // double's raw text.
  EXPECT_EQ(answer->output, "{\n\"summary\": {\n\"critical\": 2,\n\"warn\": 0\n}\n}");
  // The double records both runs, deep first, so the fallback follows the refusal and does not
  // replace the first try.
  EXPECT_EQ(home.call_argvs(), (std::vector<std::vector<std::string>>{kDeep, kPlain}));
}

// Critical comes as 2.0, a floating value, and warn as the string "3", so both count as 0; only
// info, a plain integer 4, is taken.
TEST(dashboard_security_repair, CountsOnlyNonNegativeIntegers) {
  DoubleHome home;
  home.write_scenario(
      {{"rules",
        {{{"argv", kDeep},
          {"stdout", "audit done\n"},
          {"json", {{"summary", {{"critical", 2.0}, {"warn", "3"}, {"info", 4}}}}}}}}});
  auto answer = repair_security_config(std::nullopt);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->message,
            "Security repair applied. Remaining findings: critical=0, warn=0, info=4.");
  // A deep run that succeeds makes no fallback call.
  EXPECT_EQ(home.calls().size(), 1u);

  // A run that prints no JSON still succeeds, with every count 0 and the output set to its text
  // without the trailing line feed.
  home.write_scenario({{"rules", {{{"argv", kDeep}, {"stdout", "all fixed\n"}}}}});
  answer = repair_security_config(std::nullopt);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->message,
            "Security repair applied. Remaining findings: critical=0, warn=0, info=0.");
  EXPECT_EQ(answer->output, "all fixed");
}

// Each cause gives its command line, its exit code and its trimmed standard error; the primary
// cause comes first and the two are joined by "; ".
TEST(dashboard_security_repair, BothRunsFailingGiveBothCausesInOrder) {
  DoubleHome home;
  home.write_scenario(
      {{"rules",
        {deep_refused(), {{"argv", kPlain}, {"stderr", "config locked\n"}, {"exit", 1}}}}});
  auto answer = repair_security_config(std::nullopt);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "failed to run Tessoran security repair. primary: tessoran security audit --deep --fix "
            "--json failed (exit code: 2). error: unknown option '--deep'; fallback: tessoran "
            "security audit --fix --json failed (exit code: 1). config locked");
}

}  // namespace
}  // namespace studio::dashboard
