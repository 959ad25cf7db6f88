// The latest-release check against the code host's stand-in over real HTTPS, and the version
// rules.

#include "dashboard/release_check.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "release_server.hpp"
#include "support/tessoran_double.hpp"

namespace studio::dashboard {
namespace {

using nlohmann::json;
using std::chrono::seconds;
using std::chrono::system_clock;

// Seconds since the epoch that fake_clock reports. Tests step it forward or back to age cache
// entries, and SetUp puts it back to the same start for each test.
std::atomic<std::int64_t> fake_seconds{1'700'000'000};

system_clock::time_point fake_clock() {
  return system_clock::time_point(seconds(fake_seconds.load()));
}

TEST(dashboard_release_check, VersionComparisonTable) {
  struct Case {
    const char* current;
    const char* latest;
    bool newer;
  };
  // Versions compare numerically part by part, so "2026.1.12" is newer than "2026.1.5" and "10.0"
  // is newer than "2.0.0". "1.2" equals "1.2.0", so missing trailing parts act as zeros. A
  // suffix's digits add a part, so "1.2.3-rc1" compares as 1.2.3.1. Text with no digits, or an
  // empty current version, never reports a newer release.
  const Case cases[] = {
      {"2026.1.5", "2026.1.12", true},
      {"1.2", "1.2.0", false},
      {"1.2.3-rc1", "1.2.3", false},
      {"1.2.3", "1.2.3-rc1", true},
      {"v1.10", "1.9", false},
      {"1.0", "no digits", false},
      {"", "1.0", false},
      {"2.0.0", "10.0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " vs " + c.latest);
    EXPECT_EQ(is_newer_release(c.current, c.latest), c.newer);
  }
  // Every run of digits becomes one part, and letters, spaces and separators are skipped: "
  // vV2026.1.5-beta.2 " gives {2026, 1, 5, 2}.
  EXPECT_EQ(parse_version_text(" vV2026.1.5-beta.2 "), (std::vector<std::uint64_t>{2026, 1, 5, 2}));
  // A digit run too large for uint64 is dropped rather than clamped, so the middle part vanishes
  // and {1, 3} is left.
  EXPECT_EQ(parse_version_text("1.99999999999999999999999.3"), (std::vector<std::uint64_t>{1, 3}));
}

TEST(dashboard_release_check, ReleaseTextOfAReply) {
  struct Case {
    const char* body;
    std::optional<std::string> text;
  };
  // All of these are successful reads, some finding no version. A bare "v", a blank name, or no
  // tag_name or name at all give nullopt rather than an error.
  const Case cases[] = {
      {R"({"tag_name":" v2026.1.12 ","name":"x"})", "2026.1.12"},
      {R"({"tag_name":null,"name":"Version 1.2"})", "ersion 1.2"},
      {R"({"tag_name":"v"})", std::nullopt},
      {R"({"name":"  "})", std::nullopt},
      {R"({"id":5})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto text = read_release_text(c.body);
    // The result is checked before it is dereferenced, so a read error fails the case and shows
    // its message instead of crashing.
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, c.text);
  }
  // A body that is not JSON, or a tag_name that is not a string, is a read error rather than an
  // absent version.
  EXPECT_FALSE(read_release_text("<html>rate limited</html>"));
  EXPECT_FALSE(read_release_text(R"({"tag_name":5})"));
}

class dashboard_release_server : public ::testing::Test {
 protected:
  // Resetting first clears any cache and overrides left by an earlier test. The CA file is needed
  // because the server uses a throw-away certificate, which the last test shows is refused without
  // it.
  void SetUp() override {
    reset_release_check_for_testing();
    set_release_api_base_for_testing(server.base());
    set_release_ca_file_for_testing(server.ca_file());
    set_release_clock_for_testing(fake_clock);
    fake_seconds = 1'700'000'000;
  }
  void TearDown() override { reset_release_check_for_testing(); }

  // Runs one check on an empty snapshot that carries only the given installed version, and returns
  // the snapshot as the check left it.
  DashboardSnapshot checked(const std::string& version = "2026.1.5") {
    DashboardSnapshot snapshot = empty_dashboard_snapshot(1);
    snapshot.runtime_version = version;
    check_latest_runtime_release(snapshot);
    return snapshot;
  }

  // scratch must be declared before server, because members are built in declaration order and
  // server's folder comes from scratch.home().
  studio::testing::DoubleHome scratch{false};
  studio::testing::ReleaseServer server{scratch.home() + "/server"};
};

// With no reply written, the server's first answer has tag "2026.1.12", which is newer than the
// default installed "2026.1.5".
TEST_F(dashboard_release_server, AsksWithTheTwoHeadersAndComparesTheRelease) {
  DashboardSnapshot snapshot = checked();
  EXPECT_EQ(snapshot.latest_runtime_version, "2026.1.12");
  EXPECT_TRUE(snapshot.update_available);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/repos/tessoran/tessoran/releases/latest");
  EXPECT_EQ(requests[0]["headers"]["User-Agent"], "tessoran-studio");
  EXPECT_EQ(requests[0]["headers"]["Accept"], "application/vnd.github+json");

  // The same release installed: known, nothing to update.
  snapshot = checked("2026.1.12");
  EXPECT_EQ(snapshot.latest_runtime_version, "2026.1.12");
  EXPECT_FALSE(snapshot.update_available);
}

// Each of these counts as no version, so the check returns early and the server log stays empty.
TEST_F(dashboard_release_server, NoVersionMakesNoRequest) {
  for (const char* version : {"N/A", "  ", ""}) {
    DashboardSnapshot snapshot = checked(version);
    EXPECT_EQ(snapshot.latest_runtime_version, std::nullopt);
    EXPECT_FALSE(snapshot.update_available);
  }
  EXPECT_TRUE(server.requests().empty());
}

// An entry is reused while its age is below 1800 seconds. At +1799 the cached answer is used with
// no new request, and at +1800 the server is asked again and its new reply is seen.
TEST_F(dashboard_release_server, AnEntryStaysFreshForEighteenHundredSecondsLessOne) {
  checked();
  fake_seconds += 1799;
  EXPECT_EQ(checked().latest_runtime_version, "2026.1.12");
  EXPECT_EQ(server.requests().size(), 1u);

  server.reply({{"json", {{"tag_name", "2026.2.0"}}}});
  fake_seconds += 1;
  EXPECT_EQ(checked().latest_runtime_version, "2026.2.0");
  EXPECT_EQ(server.requests().size(), 2u);

  // An entry stored "later" than now (the clock went back) is stale.
  fake_seconds -= 10;
  server.reply({{"json", {{"tag_name", "2026.3.0"}}}});
  EXPECT_EQ(checked().latest_runtime_version, "2026.3.0");
  EXPECT_EQ(server.requests().size(), 3u);
}

// A 403, then an HTML body, each leave no version. Three requests for three checks show neither
// failure was stored in the cache.
TEST_F(dashboard_release_server, FailuresAreNotCached) {
  server.reply({{"status", 403}, {"json", {{"message", "API rate limit exceeded"}}}});
  DashboardSnapshot snapshot = checked();
  EXPECT_EQ(snapshot.latest_runtime_version, std::nullopt);
  EXPECT_FALSE(snapshot.update_available);

  server.reply({{"status", 200}, {"body", "<html>not a release</html>"}});
  EXPECT_EQ(checked().latest_runtime_version, std::nullopt);

  server.reply({{"json", {{"tag_name", "v2026.1.6"}}}});
  EXPECT_EQ(checked().latest_runtime_version, "2026.1.6");
  EXPECT_EQ(server.requests().size(), 3u);
}

// A reply read without error but holding no usable version is cached. After 1799 seconds the newer
// "9.9.9" reply is not fetched, and the version stays absent with one request.
TEST_F(dashboard_release_server, AReleaseWithoutAVersionIsCachedAsAbsent) {
  server.reply({{"json", {{"tag_name", "v"}}}});
  EXPECT_EQ(checked().latest_runtime_version, std::nullopt);
  server.reply({{"json", {{"tag_name", "9.9.9"}}}});
  fake_seconds += 1799;
  DashboardSnapshot snapshot = checked();
  EXPECT_EQ(snapshot.latest_runtime_version, std::nullopt);
  EXPECT_FALSE(snapshot.update_available);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(dashboard_release_server, ABrokenCacheLockGivesUpSilently) {
  // With the cache lock broken, the check neither reads nor asks and leaves the snapshot as it
  // was.
  break_release_cache_for_testing();
  EXPECT_EQ(checked().latest_runtime_version, std::nullopt);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(dashboard_release_server, AServerSlowerThanTheTimeOutLeavesTheSnapshotUnchanged) {
  // The reply is held back 6000 ms, longer than the check waits, so the snapshot keeps no version
  // and no update flag.
  server.reply({{"json", {{"tag_name", "9.0"}}}, {"delayMs", 6000}});
  DashboardSnapshot snapshot = checked();
  EXPECT_EQ(snapshot.latest_runtime_version, std::nullopt);
  EXPECT_FALSE(snapshot.update_available);
}

TEST_F(dashboard_release_server, AServerTheSystemStoreDoesNotTrustIsRefused) {
  // Only the base is set again and no CA file, so the throw-away certificate is checked against
  // the system store. The TLS handshake fails before any HTTP request is logged.
  reset_release_check_for_testing();
  set_release_api_base_for_testing(server.base());
  EXPECT_EQ(checked().latest_runtime_version, std::nullopt);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace studio::dashboard
