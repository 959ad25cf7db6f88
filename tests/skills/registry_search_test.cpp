// The registry search: the query as it is sent, the reply as it is read, the installed marks, and
// the failure texts, against the registry stand-in over HTTPS (its test CA through the hook).

#include "skills/registry_search.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "records/record.hpp"
#include "skills/fake_tools.hpp"
#include "support/https_server.hpp"
#include "support/tessoran_double.hpp"

namespace studio::skills {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Tests the registry search against a local HTTPS server that replies per query and records each
// request. form_encode, registry_search_limit, registry_user_agent and registry_hit_to_result are
// checked directly as pure helpers. The fixture points the registry base URL and CA file at the
// server in SetUp and restores the defaults in TearDown, so later tests see the normal settings.
// search_registry_skills trims the query, sends one GET, and reads the results in the registry's
// order. It drops hits with blank slugs and marks a hit installed from the runtime's skill list or
// a workspace skills folder. It turns HTTP, parse and TLS failures into fixed error texts.
TEST(RegistrySearchQuery, FormEncodingInKeyOrder) {
  // Spaces become "+", "&" inside a value is escaped, and pairs are joined with "&" in the order
  // given.
  EXPECT_EQ(form_encode({{"q", "jq & yq"}, {"limit", "24"}}), "q=jq+%26+yq&limit=24");
  // Reserved characters are all escaped, "+" included, so a literal plus is not read back as a
  // space.
  EXPECT_EQ(form_encode({{"q", "a+b=c/d?e#f%"}}), "q=a%2Bb%3Dc%2Fd%3Fe%23f%25");
  // Non-ASCII bytes are escaped one by one in uppercase hex. "*", "-", "." and "_" pass through,
  // while "~" is escaped.
  EXPECT_EQ(form_encode({{"q", "caf\xC3\xA9 *-._~"}}), "q=caf%C3%A9+*-._%7E");
}

TEST(RegistrySearchQuery, TheLimitSent) {
  // No limit gives 24. Other values are clamped to the range 1 to 50, so 0 goes up to 1 and 1000
  // comes down to 50.
  EXPECT_EQ(registry_search_limit(std::nullopt), 24u);
  EXPECT_EQ(registry_search_limit(0), 1u);
  EXPECT_EQ(registry_search_limit(1), 1u);
  EXPECT_EQ(registry_search_limit(50), 50u);
  EXPECT_EQ(registry_search_limit(1000), 50u);
  // The user agent puts the registry base after "+", inside parentheses.
  EXPECT_EQ(registry_user_agent("https://mossket.ai"),
            "tessoran-studio/1.0.1 (+https://mossket.ai)");
}

// Only the name and skill key are set; every flag keeps its default.
runtime::RuntimeSkillEntry entry(std::string name, std::string key) {
  runtime::RuntimeSkillEntry e;
  e.name = std::move(name);
  e.skill_key = std::move(key);
  return e;
}

TEST(RegistryHit, FieldsAndInstalledMarks) {
  // The first entry matches the hit by name, regardless of letter case and surrounding blanks, and
  // is eligible, so it marks the hit installed. The second entry is disabled and so marks nothing,
  // even though it is eligible. The third is disabled but explicitly installed, which is enough to
  // mark the hit.
  runtime::RuntimeSkillEntries list = {entry("Weather Pro", "other-key"), entry("x", "disabled"),
                                       entry("y", "marked")};
  list[0].eligible = true;
  list[1].disabled = true;
  list[1].eligible = true;
  list[2].disabled = true;
  list[2].installed = true;
  // The slug, display name and version are trimmed. A missing summary is written as an empty
  // string. updated_at comes out as updatedAtMs.
  records::MossketSearchApiItem hit{.slug = " weather ",
                                    .display_name = " WEATHER PRO ",
                                    .summary = std::nullopt,
                                    .version = " 2.0 ",
                                    .updated_at = 17};
  auto result = registry_hit_to_result(hit, list, true);
  ASSERT_TRUE(result);
  EXPECT_EQ(records::write(*result),
            R"({"slug":"weather","displayName":"WEATHER PRO","summary":"","version":"2.0",)"
            R"("updatedAtMs":17,"installed":true})");

  struct Case {
    const char* slug;
    std::optional<std::string> display_name;
    std::optional<std::string> version;
    bool installed;
    std::string display;
  };
  // A display name that is absent falls back to the slug, but an explicit empty one stays empty. A
  // version of blanks becomes absent.
  const Case cases[] = {
      {"disabled", std::nullopt, std::nullopt, false, "disabled"},  // disabled, not marked
      {"marked", "", " ", true, ""},                                // marked installed, disabled
      {"unknown", std::nullopt, std::nullopt, false, "unknown"},
  };
  for (const Case& c : cases) {
    auto r = registry_hit_to_result(
        {.slug = c.slug, .display_name = c.display_name, .version = c.version}, list, true);
    ASSERT_TRUE(r) << c.slug;
    EXPECT_EQ(r->installed, c.installed) << c.slug;
    EXPECT_EQ(r->display_name, c.display) << c.slug;
    EXPECT_EQ(r->version, std::nullopt) << c.slug;
  }
  // A hit whose slug is blank produces no result.
  EXPECT_FALSE(registry_hit_to_result({.slug = "  "}, list, false));
}

class RegistrySearch : public ::testing::Test {
 protected:
  void SetUp() override {
    set_registry_base_for_testing(stub.base());
    set_registry_ca_file_for_testing(stub.ca_file());
  }
  void TearDown() override {
    set_registry_base_for_testing(std::string(kRegistryBase));
    set_registry_ca_file_for_testing(std::nullopt);
  }

  Result<records::SearchMossketSkillsResponse> search(
      const std::string& query, std::optional<std::uint64_t> limit = std::nullopt) {
    records::SearchMossketSkillsRequest request;
    request.query = query;
    if (limit) {
      request.limit = records::Usize{*limit};
    }
    return search_registry_skills(request);
  }

  testing::DoubleHome home;
  testing::FakeTools tools{home};
  testing::HttpsServer stub{home.home() + "/server"};
};

TEST_F(RegistrySearch, TheRequestAndTheMarkedHitsInTheRegistrysOrder) {
  // The reply's four hits come out as three. zeta is unmarked. The blank slug is dropped.
  // listed-one is marked from the runtime list, with its null displayName and unknown "other"
  // field accepted. from-folder is marked by its workspace folder.
  home.write_scenario(json::parse(R"({"skills": [{"name": "listed-one"}]})"));
  fs::create_directories(home.home() + "/.tessoran/workspace/skills/from-folder");
  stub.reply(json::parse(R"([{"q": "jq & yq", "json": {"results": [
      {"slug": "zeta", "summary": " last "},
      {"slug": " ", "displayName": "dropped"},
      {"slug": "listed-one", "displayName": null, "updatedAt": 1700000000000, "other": {}},
      {"slug": "from-folder", "version": "1.0.0"}]}}])"));
  auto answer = search("  jq & yq  ");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->query, "jq & yq");
  std::vector<std::string> lines;
  for (const auto& r : answer->results) {
    lines.push_back(r.slug + (r.installed ? " installed" : " -"));
  }
  EXPECT_THAT(lines, ElementsAre("zeta -", "listed-one installed", "from-folder installed"));

  auto requests = stub.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The query is trimmed before it is encoded, and with no limit given, 24 is sent.
  EXPECT_EQ(requests[0].at("requestLine"), "GET /api/v1/search?q=jq+%26+yq&limit=24 HTTP/1.1");
  EXPECT_EQ(requests[0].at("headers").at("User-Agent"),
            "tessoran-studio/1.0.1 (+" + stub.base() + ")");
}

TEST_F(RegistrySearch, ABlankQuerySendsNothing) {
  // A query of blanks returns an empty answer without any HTTP request or runtime call.
  auto answer = search(" \t ");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(records::write(*answer), R"({"query":"","results":[]})");
  EXPECT_TRUE(stub.requests().empty());
  EXPECT_TRUE(home.call_argvs().empty());
}

TEST_F(RegistrySearch, LimitsAsSent) {
  stub.reply(json::parse(R"([{"json": {"results": []}}])"));
  // The limits 0, 50 and 1000 are sent as 1, 50 and 50, the same clamp registry_search_limit
  // applies.
  for (std::uint64_t limit : {0, 50, 1000}) {
    ASSERT_TRUE(search("x", limit));
  }
  std::vector<std::string> sent;
  for (const auto& r : stub.requests()) {
    sent.push_back(r.at("query").at("limit"));
  }
  EXPECT_THAT(sent, ElementsAre("1", "50", "50"));
}

TEST_F(RegistrySearch, StatusFailures) {
  // The error names the status code and its reason phrase. An empty body adds nothing more. A
  // non-empty body follows after ". ", with the escape sequence stripped, carriage returns
  // removed, each line trimmed and the trailing blank line dropped.
  stub.reply(json::parse(R"([
      {"q": "gone", "status": 404, "body": ""},
      {"q": "down", "status": 503, "body": "\u001b[31m<b>Down</b>\r\n  for maintenance \n"}])"));
  auto gone = search("gone");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "Mossket search failed with status 404 Not Found");
  auto down = search("down");
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error(),
            "Mossket search failed with status 503 Service Unavailable. <b>Down</b>\n"
            "for maintenance");
}

TEST_F(RegistrySearch, AnUnreadableReplyFailsTheWholeSearch) {
  // A negative or fractional updatedAt, a missing results array, a hit without a slug, a
  // duplicated key, or text that is not JSON each fail the whole search. The bad hit is not just
  // skipped.
  for (const char* body : {R"({"results": [{"slug": "a", "updatedAt": -5}]})",
                           R"({"results": [{"slug": "a", "updatedAt": 1.5}]})", R"({"items": []})",
                           R"({"results": [{"displayName": "no slug"}]})",
                           R"({"results": [{"slug": "a", "slug": "b"}]})", "not json"}) {
    stub.reply(json{{{"body", body}}});
    auto answer = search("x");
    ASSERT_FALSE(answer) << body;
    EXPECT_THAT(answer.error(), StartsWith("failed to parse Mossket search response: ")) << body;
  }
}

TEST_F(RegistrySearch, WithoutTheRuntimeOnlyFoldersMarkHits) {
  // With the runtime CLI removed from the double's bin folder there is no skill list, so only the
  // workspace folder can mark "kept".
  fs::remove(home.bin_dir() + "/tessoran");
  fs::create_directories(home.home() + "/.tessoran/workspace/skills/kept");
  stub.reply(json::parse(R"([{"json": {"results": [{"slug": "kept"}, {"slug": "new"}]}}])"));
  auto answer = search("x");
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->results.size(), 2u);
  EXPECT_TRUE(answer->results[0].installed);
  EXPECT_FALSE(answer->results[1].installed);
  // This machine's folders say nothing about a remote instance.
  EXPECT_FALSE(registry_hit_to_result({.slug = "kept"}, {}, true)->installed);
}

TEST_F(RegistrySearch, TheTestCertificateIsTheOnlyOneTrusted) {
  // With the CA hook cleared, the default trust store rejects the server's test certificate. The
  // error starts with the search prefix, not the parse prefix. TearDown still resets both hooks.
  set_registry_ca_file_for_testing(std::nullopt);
  auto answer = search("x");
  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error(), StartsWith("failed to search Mossket: "));
  EXPECT_THAT(answer.error(), ::testing::HasSubstr("certificate"));
}

}  // namespace
}  // namespace studio::skills
