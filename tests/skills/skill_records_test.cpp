/*
 * Checks how the skill records read from JSON and write back, and how the package registry's
 * search reply is parsed. Each `expect_table` row pairs an input with its expected result: either
 * the record written back in its canonical form, or the exact error the reader gives. Requests are
 * accepted either as objects or as arrays in field order. Missing optional fields come back as
 * `null`. The registry reply reader keeps only the fields it knows, rejects duplicate keys and
 * trailing text, and enforces a nesting limit.
 */
#include "skills/skill_records.hpp"

#include <gtest/gtest.h>

#include "support/record_table.hpp"

namespace studio::records {
namespace {

using testing::expect_table;

// The connection fields exactly as written back when a request gives only `host` and `username`;
// the rest default to `null`.
constexpr const char* kConn =
    R"("host":"h","port":null,"username":"u","authMethod":null,"password":null,"sshPrivateKey":null)";

std::string with_conn(std::string_view rest) {
  // `rest` is appended after the connection fields, so it must begin with a comma.
  return "{" + std::string(kConn) + std::string(rest) + "}";
}

TEST(SkillsRecords, StatusRequests) {
  // Each lookup item gains `"skillKey":null` when it has none, and a missing flag is written as
  // `null`. Errors name the first problem met: a missing field, a wrong type, or an array of the
  // wrong length.
  expect_table<LoadTessoranSkillsStatusRequest>({
      {R"({"skills":[]})", R"({"skills":[],"includeAllRuntimeSkills":null})"},
      {R"({"skills":[{"id":"a","name":"A"}],"includeAllRuntimeSkills":true})",
       R"({"skills":[{"id":"a","name":"A","skillKey":null}],"includeAllRuntimeSkills":true})"},
      {R"({"includeAllRuntimeSkills":true})", "missing field `skills`"},
      {R"({"skills":null})", "invalid type: null, expected a sequence"},
      {R"({"skills":[{"name":"A"}]})", "missing field `id`"},
      {R"({"skills":[{"id":"a","name":null}]})", "invalid type: null, expected a string"},
      {R"({"skills":[{"id":"a","name":"A"},7]})",
       "invalid type: integer `7`, expected struct TessoranSkillLookupItem"},
      {R"({"skills":[["a","A"]]})",
       "invalid length 2, expected struct TessoranSkillLookupItem with 3 elements"},
      {R"({"skills":[],"includeAllRuntimeSkills":"yes"})",
       R"(invalid type: string "yes", expected a boolean)"},
      // The array form may leave out the flag but not the list.
      {R"([[]])", R"({"skills":[],"includeAllRuntimeSkills":null})"},
      {R"([[],false])", R"({"skills":[],"includeAllRuntimeSkills":false})"},
      {R"([])",
       "invalid length 0, expected struct LoadTessoranSkillsStatusRequest with 2 elements"},
      {R"([[],null,null])", "invalid length 3, expected fewer elements in array"},
  });
  // The array form holds six connection fields, then `skills`, then the optional flag: 7 or 8
  // elements are read, 6 or 9 are refused.
  expect_table<LoadRemoteTessoranSkillsStatusRequest>({
      {R"({})", "missing field `host`"},
      {R"({"host":"h","username":"u"})", "missing field `skills`"},
      // Values are read as their keys are visited; missing keys are judged afterwards.
      {R"({"skills":5})", "invalid type: integer `5`, expected a sequence"},
      {R"({"host":"h","username":"u","skills":[]})",
       with_conn(R"(,"skills":[],"includeAllRuntimeSkills":null)")},
      {R"(["h",null,"u",null,null,null,[]])",
       with_conn(R"(,"skills":[],"includeAllRuntimeSkills":null)")},
      {R"(["h",null,"u",null,null,null,[],true])",
       with_conn(R"(,"skills":[],"includeAllRuntimeSkills":true)")},
      {R"(["h",null,"u",null,null,null])",
       "invalid length 6, expected struct LoadRemoteTessoranSkillsStatusRequest with 8 elements"},
      {R"(["h",null,"u",null,null,null,[],true,1])",
       "invalid length 9, expected fewer elements in array"},
  });
  // The remote status request hands its connection fields on as a connection record.
  auto remote = read<LoadRemoteTessoranSkillsStatusRequest>(
      nlohmann::json::parse(R"({"host":"h","username":"u","authMethod":"SSH","skills":[]})"));
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->connection().host, "h");
  EXPECT_TRUE(remote->connection().uses_private_key());
}

TEST(SkillsRecords, ActionRequests) {
  // The record accepts any action string, even `explode`; the install-or-remove check happens in
  // `apply_skill`, as the apply tests show. The array form needs all six fields in order.
  expect_table<ApplyTessoranSkillRequest>({
      {R"({"id":"a","name":"A","action":"explode"})",
       R"({"id":"a","name":"A","skillKey":null,"action":"explode","installId":null,"remote":null})"},
      {R"({"id":"a","name":"A"})", "missing field `action`"},
      {R"({"action":"install"})", "missing field `id`"},
      {R"(["a","A",null,"remove",null])",
       "invalid length 5, expected struct ApplyTessoranSkillRequest with 6 elements"},
  });
  // `limit` must be a non-negative integer. Both 0 and 1000 are read as given, while a float, even
  // `10.0`, and a numeric string are refused.
  expect_table<SearchMossketSkillsRequest>({
      {R"({"query":"pdf"})", R"({"query":"pdf","limit":null,"remote":null})"},
      {R"({"query":"pdf","limit":0})", R"({"query":"pdf","limit":0,"remote":null})"},
      {R"({"query":"pdf","limit":1000})", R"({"query":"pdf","limit":1000,"remote":null})"},
      {R"({"query":"pdf","limit":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"query":"pdf","limit":10.0})", "invalid type: floating point `10.0`, expected usize"},
      {R"({"query":"pdf","limit":"5"})", R"(invalid type: string "5", expected usize)"},
      {R"({"limit":5})", "missing field `query`"},
      {R"(["q",5])",
       "invalid length 2, expected struct SearchMossketSkillsRequest with 3 elements"},
  });
  expect_table<InstallMossketSkillRequest>({
      {R"({"slug":"s"})", R"({"slug":"s","displayName":null,"remote":null})"},
      {R"({"displayName":"S"})", "missing field `slug`"},
  });
  expect_table<SaveMossketTokenRequest>({
      {R"({"remote":null})", "missing field `token`"},
      {R"({"token":""})", R"({"token":"","remote":null})"},
      {R"(["t"])", "invalid length 1, expected struct SaveMossketTokenRequest with 2 elements"},
  });
  expect_table<LoadMossketTokenStatusRequest>({
      {R"({})", R"({"remote":null})"},
      {R"([])", "invalid length 0, expected struct LoadMossketTokenStatusRequest with 1 element"},
  });
}

TEST(SkillsRecords, Answers) {
  // Fields left out of the initializer are written with their defaults: `installed` and `disabled`
  // false, and optional strings `null`.
  EXPECT_EQ(
      write(SkillsStatusResponse{
          {{.id = "a", .name = "A", .skill_key = "a", .status = "pending", .eligible = true}}}),
      R"({"statuses":[{"id":"a","name":"A","skillKey":"a","status":"pending","installed":false,"eligible":true,"disabled":false,"recommendedInstallId":null,"message":null}]})");
  EXPECT_EQ(
      write(ApplyTessoranSkillResponse{.id = "a",
                                       .name = "A",
                                       .skill_key = "a",
                                       .action = "install",
                                       .status = "success",
                                       .installed = true,
                                       .install_executed = true,
                                       .message = "Done."}),
      R"({"id":"a","name":"A","skillKey":"a","action":"install","status":"success","installed":true,"eligible":false,"disabled":false,"installExecuted":true,"recommendedInstallId":null,"message":"Done."})");
  EXPECT_EQ(
      write(SearchMossketSkillsResponse{
          "pdf", {{.slug = "pdf", .display_name = "pdf", .updated_at_ms = 1700000000000}}}),
      R"({"query":"pdf","results":[{"slug":"pdf","displayName":"pdf","summary":"","version":null,"updatedAtMs":1700000000000,"installed":false}]})");
  EXPECT_EQ(write(InstallMossketSkillResponse{"s", "S", true, "Installed."}),
            R"({"slug":"s","displayName":"S","installed":true,"message":"Installed."})");
  EXPECT_EQ(
      write(MossketTokenStatusResponse{.cli_available = true, .message = "No token."}),
      R"({"cliAvailable":true,"configured":false,"accountLabel":null,"message":"No token."})");
  EXPECT_EQ(write(SaveMossketTokenResponse{true, "me", "Saved."}),
            R"({"configured":true,"accountLabel":"me","message":"Saved."})");
}

// Objects nested `depth` levels deep: {"k":{"k":...0...}}.
std::string nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) {
    s += R"({"k":)";
  }
  // Opens `depth` objects around a `0` and closes them all: `nested(2)` gives `{"k":{"k":0}}`.
  return s + "0" + std::string(static_cast<std::size_t>(depth), '}');
}

std::string search(std::string_view body) {
  // A failed read yields its error text, so each row's expected string is either the record
  // written back or the error.
  auto r = read_registry_search_reply(body);
  return r ? write(*r) : r.error();
}

TEST(RegistrySearchReply, Table) {
  const std::string hit =
      R"({"slug":"a","displayName":null,"summary":null,"version":null,"updatedAt":null})";
  // Unknown fields are dropped at any level, and surrounding whitespace is allowed. Repeated
  // results are kept, while repeated keys are refused. Fields are written in the record's order,
  // `score` disappears, and `updatedAt` takes the largest value a u64 holds but no float, negative
  // number or string. The nesting limit counts every level: `{"meta":` plus `nested(127)` is 128
  // levels and is read, while 128 objects make 129 and fail. Inside an item, the outer object, the
  // array and the item use three levels, so 125 is the most `x` may nest.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"results":[]})", R"({"results":[]})"},
      {R"({"total":3,"results":[],"facets":[1,{"x":[]}],"next":{"cursor":null}})",
       R"({"results":[]})"},
      {"\n {\"results\":[]} \r\n", R"({"results":[]})"},
      {R"({"results":[{"slug":"a"},{"slug":"a"}]})", R"({"results":[)" + hit + "," + hit + "]}"},
      {R"({"results":[{"updatedAt":1700000000000,"version":"1.0","summary":"S","displayName":"A","slug":"a","score":0.9}]})",
       R"({"results":[{"slug":"a","displayName":"A","summary":"S","version":"1.0","updatedAt":1700000000000}]})"},
      {R"({"results":[{"slug":"a","updatedAt":18446744073709551615}]})",
       R"({"results":[{"slug":"a","displayName":null,"summary":null,"version":null,"updatedAt":18446744073709551615}]})"},
      {R"({"results":[["a",null,null,null,null]]})", R"({"results":[)" + hit + "]}"},
      {R"([[]])", R"({"results":[]})"},
      {R"({})", "missing field `results`"},
      {R"({"results":null})", "invalid type: null, expected a sequence"},
      {R"({"results":[{"displayName":"A"}]})", "missing field `slug`"},
      {R"({"results":[{"slug":"a","slug":"b"}]})", "duplicate field `slug`"},
      {R"({"results":[{"slug":"a","version":null,"version":"1"}]})", "duplicate field `version`"},
      {R"({"results":[],"results":[]})", "duplicate field `results`"},
      {R"({"results":[{"slug":"a","updatedAt":1.5}]})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"results":[{"slug":"a","updatedAt":1e12}]})",
       "invalid type: floating point `1000000000000.0`, expected u64"},
      {R"({"results":[{"slug":"a","updatedAt":-1}]})", "invalid value: integer `-1`, expected u64"},
      {R"({"results":[{"slug":"a","updatedAt":"1"}]})",
       R"(invalid type: string "1", expected u64)"},
      {R"({"results":[7]})", "invalid type: integer `7`, expected struct MossketSearchApiItem"},
      {R"({"results":[["a",null,null,null]]})",
       "invalid length 4, expected struct MossketSearchApiItem with 5 elements"},
      {R"({"results":[["a",null,null,null,null,null]]})", "trailing characters"},
      {R"([])", "invalid length 0, expected struct MossketSearchApiResponse with 1 element"},
      {R"([[],[]])", "trailing characters"},
      {R"({"results":[]}])", "trailing characters"},
      {R"({"results":[]}x)", "trailing characters"},
      {R"("results")",
       R"(invalid type: string "results", expected struct MossketSearchApiResponse)"},
      {R"({"meta":)" + nested(127) + R"(,"results":[]})", R"({"results":[]})"},
      {R"({"meta":)" + nested(128) + R"(,"results":[]})", "recursion limit exceeded"},
      {R"({"results":[{"slug":"a","x":)" + nested(125) + "}]}", R"({"results":[)" + hit + "]}"},
      {R"({"results":[{"slug":"a","x":)" + nested(126) + "}]}", "recursion limit exceeded"},
  };
  for (const auto& [body, expected] : cases) {
    EXPECT_EQ(search(body), expected) << body;
  }
  // Malformed JSON only has to fail here: an empty body, a trailing comma, a bad escape and an
  // unclosed array. Their error texts are not compared.
  for (std::string_view body : {"", R"({"results":[],"x":[1,]})", R"({"results":[],"x":"\q"})",
                                R"({"results":[{"slug":"a"})"}) {
    EXPECT_FALSE(read_registry_search_reply(body)) << body;
  }
}

}  // namespace
}  // namespace studio::records
