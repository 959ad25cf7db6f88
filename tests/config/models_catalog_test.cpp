// The runtime's models catalog: selection and grouping of the CLI's list, and the local run
// against the runtime CLI double.

#include "config/models_catalog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tessoran_double.hpp"

namespace studio::config {
namespace {

using nlohmann::json;

// "provider: id=name id=name; provider: ..." for compact expectations.
std::string describe(const std::vector<records::CatalogProviderGroup>& groups) {
  // Joins groups with "; ". Each group is its provider id, a colon, then " id=name" for each
  // model.
  std::string out;
  for (const auto& group : groups) {
    out += (out.empty() ? "" : "; ") + group.provider_id + ":";
    for (const auto& model : group.models) {
      out += " " + model.id + "=" + model.name;
    }
  }
  return out;
}

// A key is trimmed and split at its first slash, so "prov/a/b" is model "a/b" under "prov". With
// no slash, or a leading slash, the provider is empty. An entry is used only when "available" is
// boolean true or "tags" is an array holding a string "configured", after trimming and any case; "
// Configured " counts. The first entry of a key wins. A blank or non-string name falls back to the
// id. Ids sort by bytes: "B" (0x42) < "a" < "ab" < "b" < "é" (0xC3 0xA9 in UTF-8).
TEST(CatalogGroups, SelectUsableEntriesAndGroupThemInByteOrder) {
  struct Case {
    const char* name;
    const char* value;
    const char* want;
  };
  for (const auto& c : std::vector<Case>{
           {"groups sorted", R"([{"key": "prov-b/m1", "available": true},
                                 {"key": "prov-a/m2", "available": true}])",
            "prov-a: m2=m2; prov-b: m1=m1"},
           {"key parts", R"({"models": [{"key": "  prov/m1  ", "available": true},
                                        {"key": "prov/a/b", "available": true},
                                        {"key": "m1", "available": true},
                                        {"key": "/m1", "available": true}]})",
            ": m1=m1; prov: a/b=a/b m1=m1"},
           {"selection", R"([{"key": "p/tagged", "available": false, "tags": [" Configured "]},
                             {"key": "p/plain", "available": false},
                             {"key": "p/text", "available": "true"},
                             {"key": "p/tag-text", "tags": "configured"},
                             {"key": "p/other-tag", "available": null, "tags": ["default", 3]}])",
            "p: tagged=tagged"},
           {"first entry of a key wins", R"([{"key": "p/m", "name": "First", "available": true},
                                             {"key": "p/m", "name": "Second", "available": true}])",
            "p: m=First"},
           {"case kept", R"([{"key": "prov/x", "available": true},
                             {"key": "Prov/x", "available": true}])",
            "Prov: x=x; prov: x=x"},
           {"names", R"([{"key": "p/a", "name": " Alpha ", "available": true},
                         {"key": "p/b", "name": "  ", "available": true},
                         {"key": "p/c", "name": 5, "available": true}])",
            "p: a=Alpha b=b c=c"},
           {"models sorted by id bytes, stable",
            R"([{"key": "p/b", "available": true}, {"key": "p/\u00e9", "available": true},
                {"key": "p/ab", "available": true}, {"key": "p/a", "available": true},
                {"key": "p/B", "available": true}])",
            "p: B=B a=a ab=ab b=b \u00e9=\u00e9"},
           {"unusable entries", R"([3, "p/x", {"key": 5, "available": true},
                                    {"key": "  ", "available": true}])",
            ""},
           {"empty", "[]", ""},
       }) {
    // Entries that cannot be used are skipped, not refused: an empty result is still a success.
    auto groups = catalog_groups_from_json(json::parse(c.value));
    ASSERT_TRUE(groups) << c.name << ": " << groups.error();
    EXPECT_EQ(describe(*groups), c.want) << c.name;
  }
}

// Refused: an object without a "models" array, a "models" member that is not an array, a bare
// string and a number.
TEST(CatalogGroups, AValueWithoutAListOfEntriesIsRefused) {
  for (const char* value : {R"({"items": []})", R"({"models": {"key": "p/m"}})", R"("p/m")", "3"}) {
    auto groups = catalog_groups_from_json(json::parse(value));
    ASSERT_FALSE(groups) << value;
    EXPECT_EQ(groups.error(), "invalid models list response payload");
  }
}

using testing::DoubleHome;

// With no login, the catalog runs the local runtime CLI double under DoubleHome. That double lists
// only openai's gpt-5 by default.
TEST(LocalCatalog, ListsTheDoublesUsableModels) {
  DoubleHome home;
  auto groups = list_runtime_models(std::nullopt);
  ASSERT_TRUE(groups) << groups.error();
  EXPECT_EQ(describe(*groups), "openai: gpt-5=GPT-5");
  EXPECT_EQ(home.call_argvs(),
            (std::vector<std::vector<std::string>>{{"models", "list", "--all", "--json"}}));
}

// The three rules are used in order. A JSON object with no usable list gives the payload error.
// Non-JSON output gives the parse error. A non-zero exit gives the run error with the full command
// line and the trimmed stderr.
TEST(LocalCatalog, FailuresCarryTheirTexts) {
  DoubleHome home;
  home.write_scenario(json::parse(R"({"rules": [
      {"argv": ["models", "list", "--all", "--json"], "times": 1, "json": {"providers": []}},
      {"argv": ["models", "list", "--all", "--json"], "times": 1, "stdout": "no models"},
      {"argv": ["models", "list", "--all", "--json"], "stderr": "boom\n", "exit": 3}]})"));
  EXPECT_EQ(list_runtime_models(std::nullopt).error(), "invalid models list response payload");
  EXPECT_EQ(list_runtime_models(std::nullopt).error(), "failed to parse JSON from Tessoran output");
  EXPECT_EQ(list_runtime_models(std::nullopt).error(),
            "failed to run Tessoran models list: tessoran models list --all --json failed (exit "
            "code: 3). boom");

  // Built as without_cli, only the prefix of the run failure is checked; the rest of the message
  // is left open.
  DoubleHome without_cli(false);
  EXPECT_TRUE(list_runtime_models(std::nullopt)
                  .error()
                  .starts_with("failed to run Tessoran models list: "));
}

}  // namespace
}  // namespace studio::config
