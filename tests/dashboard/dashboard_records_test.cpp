/*
 * Dashboard records are checked both ways. Remote requests are read from JSON with serde-style
 * error texts. Responses are written with every key in a fixed order, absent values as null or
 * false. A release reply is parsed down to its tag and name. `expect_table` pairs each input with
 * either its written record or the expected error text. The release table also probes duplicates,
 * trailing input, the positional array form and the nesting limit.
 */
#include "dashboard/dashboard_records.hpp"

#include <gtest/gtest.h>

#include "support/record_table.hpp"

namespace studio::records {
namespace {

using testing::expect_table;

// `depth` open brackets then as many closes, e.g. nested(2) is "[[]]", for probing the nesting
// limit.
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

// Folds success and failure into one string, so each row compares the written record or the error
// text.
std::string release(std::string_view body) {
  auto r = read_release_reply(body);
  return r ? write(*r) : r.error();
}

TEST(DashboardRecords, RemoteRequestsCarryTheirOwnNames) {
  // Host and username are required, and the first one missing is named. Unknown members, even
  // nested ones, are ignored. Port must fit 16 bits, so 65535 passes and 65536 fails. The array
  // form is positional and needs all six elements. Absent optional fields are written as null.
  expect_table<LoadRemoteTessoranSystemHealthRequest>({
      {R"({"host":"h"})", "missing field `username`"},
      {R"({})", "missing field `host`"},
      {R"({"host":"h","username":"u","port":65535,"extra":[{"deep":[1]}]})",
       R"({"host":"h","port":65535,"username":"u","authMethod":null,"password":null,"sshPrivateKey":null})"},
      {R"({"host":"h","username":"u","port":65536})",
       "invalid value: integer `65536`, expected u16"},
      {R"(["h",22,"u",null,null])",
       "invalid length 5, expected struct LoadRemoteTessoranSystemHealthRequest with 6 elements"},
      {R"("h")",
       R"(invalid type: string "h", expected struct LoadRemoteTessoranSystemHealthRequest)"},
  });
  // Every field is optional here, so "{}" reads as a request with a null remote.
  expect_table<RepairTessoranSecurityRequest>({
      {R"({})", R"({"remote":null})"},
      {R"(5)", "invalid type: integer `5`, expected struct RepairTessoranSecurityRequest"},
  });
}

// Fields left unset still write their keys: booleans as false, optional values as null, the alert
// list as empty.
TEST(DashboardRecords, AnswersKeepEveryKeyInOrder) {
  // A release check that gave nothing still writes its keys, as null and false.
  EXPECT_EQ(
      write(DashboardServiceStatusResponse{.service_status = "stopped",
                                           .service_detail = "Gateway unavailable",
                                           .runtime_version = "N/A",
                                           .last_updated_ms = 1700000000123}),
      R"({"serviceStatus":"stopped","serviceRunning":false,"serviceDetail":"Gateway unavailable","gatewayReachable":false,"runtimeVersion":"N/A","latestRuntimeVersion":null,"updateAvailable":false,"latencyMs":null,"lastUpdatedMs":1700000000123,"sourceError":null})");
  EXPECT_EQ(
      write(DashboardTokenStatsResponse{.last_updated_ms = 5}),
      R"({"tokensToday":null,"tokensYesterday":null,"tokensTotal":null,"lastUpdatedMs":5,"sourceError":null})");
  EXPECT_EQ(write(DashboardSecurityAlertsResponse{.last_updated_ms = 5, .source_error = "a | b"}),
            R"({"alerts":[],"lastUpdatedMs":5,"sourceError":"a | b"})");
  EXPECT_EQ(write(SystemHealthResponse{.cpu_usage = 100, .ram_usage = 0, .disk_usage = 42}),
            R"({"cpuUsage":100,"ramUsage":0,"diskUsage":42,"sourceError":null})");
  const LocalSystemInfoResponse info{"box", "Linux 6.1", "CPU (8 logical cores)",
                                     "15.5 GB total / 7.2 GB available",
                                     "1.2 TB free / 1.8 TB total"};
  EXPECT_EQ(
      write(info),
      R"j({"computerName":"box","operatingSystem":"Linux 6.1","cpu":"CPU (8 logical cores)","memory":"15.5 GB total / 7.2 GB available","availableStorage":"1.2 TB free / 1.8 TB total"})j");
}

// Nested records keep their own defaults: an alert writes autoFixSupported false and a null
// timestamp, and a skill a null lastActiveMs.
TEST(DashboardRecords, OverviewWritesAllTwentyTwoKeys) {
  DashboardOverviewResponse overview{
      .service_status = "running",
      .service_running = true,
      .service_detail = "Gateway connected",
      .gateway_reachable = true,
      .active_model = "openai/gpt",
      .active_channel = "N/A",
      .runtime_version = "1.2.0",
      .latest_runtime_version = "1.3.0",
      .update_available = true,
      .latency_ms = 12,
      .cpu_usage = 3,
      .ram_usage = 50,
      .disk_usage = 99,
      .alerts = {{.id = "alert-0", .title = "Security finding", .detail = "d", .tone = "danger"}},
      .installed_skills = {{.id = "s", .name = "S", .version = "N/A", .permissions = {"READY"}}},
      .skills_installed_count = 1,
      .skills_total_count = 4,
      .tokens_total = 9,
      .last_updated_ms = 7,
  };
  EXPECT_EQ(
      write(overview),
      R"({"serviceStatus":"running","serviceRunning":true,"serviceDetail":"Gateway connected","gatewayReachable":true,"activeModel":"openai/gpt","activeChannel":"N/A","runtimeVersion":"1.2.0","latestRuntimeVersion":"1.3.0","updateAvailable":true,"latencyMs":12,"cpuUsage":3,"ramUsage":50,"diskUsage":99,)"
      R"("alerts":[{"id":"alert-0","title":"Security finding","detail":"d","tone":"danger","autoFixSupported":false,"timestampMs":null}],)"
      R"("installedSkills":[{"id":"s","name":"S","version":"N/A","permissions":["READY"],"lastActiveMs":null}],)"
      R"("skillsInstalledCount":1,"skillsTotalCount":4,"tokensToday":null,"tokensYesterday":null,"tokensTotal":9,"lastUpdatedMs":7,"sourceError":null})");
}

TEST(ReleaseReply, Table) {
  // Only tag_name and name are kept. Other members, however nested, are skipped, and whitespace
  // around the body is allowed. A known field seen twice is an error even when the first value was
  // null, while an unknown key may repeat. Wrong types and any trailing input fail. The array form
  // needs exactly two elements. 127 nested arrays inside the object pass and 128 hit the recursion
  // limit.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"url":"x","tag_name":"v2.1.0","assets":[{"a":[1,{"b":null}]}],"draft":false})",
       R"({"tag_name":"v2.1.0","name":null})"},
      {R"({"tag_name":null,"name":"Release 2"})", R"({"tag_name":null,"name":"Release 2"})"},
      {"{}", R"({"tag_name":null,"name":null})"},
      {" \r\n\t{\"name\":\"n\"}\t\n ", R"({"tag_name":null,"name":"n"})"},
      // The host's key is snake case; the camel-case spelling names no field.
      {R"({"tagName":"v1"})", R"({"tag_name":null,"name":null})"},
      {R"({"tag_name":"v1","tag_name":"v2"})", "duplicate field `tag_name`"},
      {R"({"tag_name":null,"tag_name":"v2"})", "duplicate field `tag_name`"},
      {R"({"name":"a","x":1,"name":null})", "duplicate field `name`"},
      {R"({"x":1,"x":2,"name":"a"})", R"({"tag_name":null,"name":"a"})"},
      {R"({"tag_name":5})", "invalid type: integer `5`, expected a string"},
      {R"({"name":{"text":"a"}})", "invalid type: map, expected a string"},
      {R"({"tag_name":"v1"}x)", "trailing characters"},
      {R"({"tag_name":"v1"} {})", "trailing characters"},
      {R"(["v1","One"])", R"({"tag_name":"v1","name":"One"})"},
      {R"([null,"One"])", R"({"tag_name":null,"name":"One"})"},
      {R"(["v1"])", "invalid length 1, expected struct GitHubReleaseResponse with 2 elements"},
      {R"([])", "invalid length 0, expected struct GitHubReleaseResponse with 2 elements"},
      {R"(["v1","One",null])", "trailing characters"},
      {R"([5,"One",null])", "invalid type: integer `5`, expected a string"},
      {R"("v1")", R"(invalid type: string "v1", expected struct GitHubReleaseResponse)"},
      {"null", "invalid type: null, expected struct GitHubReleaseResponse"},
      {R"({"x":)" + nested(127) + R"(,"tag_name":"v1"})", R"({"tag_name":"v1","name":null})"},
      {R"({"x":)" + nested(128) + R"(,"tag_name":"v1"})", "recursion limit exceeded"},
  };
  for (const auto& [body, expected] : cases) {
    EXPECT_EQ(release(body), expected) << body;
  }
  // A skipped value must still be well-formed.
  for (std::string_view body : {R"({"tag_name":"v1","x":[1,})", R"({"tag_name":"v1","x":tru})", "",
                                R"({"tag_name":"v1")"}) {
    // Skipped values are still parsed, so a malformed one fails the read, as do an empty body and
    // an unclosed object.
    EXPECT_FALSE(read_release_reply(body)) << body;
  }
}

}  // namespace
}  // namespace studio::records
