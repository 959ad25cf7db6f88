// Preparing the runtime on this machine against the CLI double. The gateway port is fixed, so this
// program runs in a network namespace of its own (install_ports_test) where nothing else listens.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "install/prepare_runtime.hpp"
#include "runtime/gateway_config.hpp"
#include "runtime/gateway_probe.hpp"
#include "runtime/local_runtime.hpp"
#include "support/temp_dir.hpp"
#include "support/tessoran_double.hpp"

namespace studio::install {
namespace {

namespace fs = std::filesystem;
using runtime::ensure_local_runtime;
using runtime::gateway_port_accepts;
using runtime::kGatewayPort;
using testing::read_text;
using Argv = std::vector<std::string>;

// The exact text written when a config is seeded: strict JSON, two-space indentation, keys in
// alphabetical order, trailing newline. Tests compare files against it byte for byte.
constexpr const char* kNormalized =
    "{\n  \"gateway\": {\n    \"bind\": \"loopback\",\n    \"mode\": \"local\",\n    \"port\": "
    "18789\n"
    "  }\n}\n";

// Each test gets a fresh DoubleHome, whose CLI double records every argv it is run with. The
// helpers below read the config path, the backup copies and the recorded calls of that home.
class LocalRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    // Outside its own namespace the fixed port could belong to any process on the machine, so the
    // test is skipped rather than failed.
    if (std::getenv("STUDIO_IN_NETNS") == nullptr)
      GTEST_SKIP() << "needs a network namespace of its own (run through CTest)";
    // The previous test's listener was just told to stop.
    for (int i = 0; i < 100 && gateway_port_accepts(kGatewayPort); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The wait above allows up to 100 × 20 ms = 2 s. Being an ASSERT in SetUp, this stops the test
    // body from running against a port that is already taken.
    ASSERT_FALSE(gateway_port_accepts(kGatewayPort)) << "something already listens on 18789";
    // By default the double's gateway really listens on the port once started. Tests that need
    // other behaviour overwrite this scenario.
    home.write_scenario({{"gatewayListen", true}});
  }

  fs::path config() const { return fs::path(home.home()) / ".tessoran" / "tessoran.json"; }
  void write_config(std::string_view text) const { testing::write_text(config(), text); }
  // Lists only direct entries of the config folder whose names begin with the backup prefix.
  // directory_iterator throws if that folder does not exist, so call this only after a config has
  // been written.
  std::vector<fs::path> backups() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(config().parent_path()))
      if (entry.path().filename().string().starts_with("tessoran.backup-"))
        found.push_back(entry.path());
    return found;
  }
  // Counts whole-argv matches only. For example, {"gateway", "install"} does not match {"gateway",
  // "install", "--force"}.
  long count(const Argv& argv) const {
    auto calls = home.call_argvs();
    return std::count(calls.begin(), calls.end(), argv);
  }

  testing::DoubleHome home;
};

// With the gateway off and no remote host, preparation creates no config folder and runs no CLI
// command.
TEST_F(LocalRuntime, WithoutTheGatewayNothingIsTouched) {
  auto answer = prepare_runtime(false, std::nullopt);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->message, "Tessoran runtime is ready.");
  EXPECT_FALSE(answer->gateway_ready);
  EXPECT_FALSE(fs::exists(config().parent_path()));
  EXPECT_TRUE(home.calls().empty());
}

// With no config, one preparation seeds it and starts the gateway. Restart alone makes the port
// listen, so the start fallback never runs.
TEST_F(LocalRuntime, SeedsTheConfigAndStartsTheGatewayUntilItListens) {
  auto answer = prepare_runtime(true, std::nullopt);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->message, "Tessoran runtime and gateway are ready.");
  EXPECT_TRUE(answer->gateway_ready);
  EXPECT_TRUE(gateway_port_accepts(kGatewayPort));

  EXPECT_EQ(read_text(config()), kNormalized);
  EXPECT_TRUE(backups().empty()) << "the seed this run wrote needs no copy";
  // The seeded config must be readable and writable by its owner only.
  EXPECT_EQ(testing::mode_of(config()), 0600u);

  EXPECT_EQ(count({"doctor", "--repair", "--non-interactive", "--yes"}), 1);
  EXPECT_EQ(count({"gateway", "install"}), 1);
  EXPECT_EQ(count({"gateway", "restart"}), 1);
  EXPECT_EQ(count({"gateway", "start"}), 0);

  // Running now: a second preparation starts nothing.
  auto before = home.calls().size();
  // The port now accepts connections, so this run makes no new CLI call and the call count stays
  // equal to before.
  ASSERT_TRUE(prepare_runtime(true, std::nullopt));
  EXPECT_EQ(home.calls().size(), before);
}

// The input uses a comment, unquoted keys, single quotes and trailing commas. The rewrite sets
// mode to local, keeps bind and port as given (port stays the string "9000"), drops accept_tos,
// keeps z, and emits strict JSON. Exactly one backup holds the original bytes.
TEST_F(LocalRuntime, AConfigNeedingChangesIsRewrittenAfterABackup) {
  const std::string original =
      "// mine\n{accept_tos: true, gateway: {mode: 'remote', bind: 'lan', port: '9000'}, z: "
      "[1,],}\n";
  write_config(original);
  ASSERT_TRUE(ensure_local_runtime(true));
  EXPECT_EQ(read_text(config()),
            "{\n  \"gateway\": {\n    \"bind\": \"lan\",\n    \"mode\": \"local\",\n    \"port\": "
            "\"9000\"\n  },\n  \"z\": [\n    1\n  ]\n}\n");
  auto copies = backups();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_text(copies[0]), original);
}

// The first text already has mode local, so its comment and trailing commas survive untouched. The
// second is a top-level array with no gateway member to set. The home is shared across both
// iterations, so the empty-backup check covers both.
TEST_F(LocalRuntime, ConfigsThatNeedNoChangeOrCannotBeChangedAreLeftAlone) {
  for (const std::string text :
       {"/* kept */ {gateway: {mode: 'local', bind: 'x', port: 1,},}\n", "[1, 2]\n"}) {
    write_config(text);
    ASSERT_TRUE(ensure_local_runtime(true)) << text;
    EXPECT_EQ(read_text(config()), text);
    EXPECT_TRUE(backups().empty());
  }
  // The gateway steps ran for the array too.
  EXPECT_GE(count({"gateway", "restart"}), 1);
}

// A truncated document gives an error naming the config path. The file keeps its bytes and no CLI
// command is run.
TEST_F(LocalRuntime, AnUnreadableConfigStopsBeforeTheGateway) {
  write_config("{\"gateway\": ");
  auto result = ensure_local_runtime(true);
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(),
              ::testing::StartsWith("failed to parse config '" + config().string() + "': "));
  EXPECT_EQ(read_text(config()), "{\"gateway\": ");
  EXPECT_TRUE(home.calls().empty());
}

// A bare loopback listener on the port is taken as the gateway, so no CLI command runs.
// SO_REUSEADDR lets the bind succeed while an earlier test's connections on the port are still
// closing. The socket is closed before the check so the next test's SetUp finds the port free.
TEST_F(LocalRuntime, AnyListenerCountsAsTheGateway) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kGatewayPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  ASSERT_TRUE(ensure_local_runtime(true));
  ::close(fd);
  EXPECT_TRUE(home.calls().empty());
}

TEST_F(LocalRuntime, AGatewayThatNeverListensFailsAfterThreeAttempts) {
  home.write_scenario({{"gatewayListen", true}, {"gatewayNeverListens", true}});
  auto result = ensure_local_runtime(true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "failed to start Tessoran gateway. gateway remains unreachable after retries");
  // Each of the three attempts runs one restart followed by one status probe.
  EXPECT_EQ(count({"gateway", "restart"}), 3);
  EXPECT_EQ(count({"status", "--all", "--json"}), 3);
}

TEST_F(LocalRuntime, AnEarlierStartFailureIsTheAnswerWhenLaterStartsStayUnreachable) {
  // Attempt 1: all three starts fail (restart and start both, each time); `tessoran start` runs
  // before the third. Attempts 2 and 3 start without error but nothing listens.
  home.write_scenario(
      {{"gatewayListen", true},
       {"gatewayNeverListens", true},
       {"rules",
        {{{"argv", {"gateway", "restart"}}, {"times", 3}, {"exit", 1}, {"stderr", "no service\n"}},
         {{"argv", {"gateway", "start"}}, {"times", 3}, {"exit", 1}, {"stderr", "port busy\n"}}}}});
  // Each rule with times 3 covers the first three matching calls. So every restart and start of
  // attempt 1 fails, and the later attempts succeed without listening.
  auto result = ensure_local_runtime(true);
  ASSERT_FALSE(result);
  EXPECT_EQ(
      result.error(),
      "gateway start attempt 1 fallback failed: tessoran gateway start failed (exit code: 1). "
      "port busy");
  // That earlier fallback failure, rather than the later unreachable result, becomes the error.
  // The `start` command runs exactly once.
  EXPECT_EQ(count({"start"}), 1);
}

// A status document saying gateway.reachable is true ends the wait after one restart, even though
// nothing listens. The non-JSON line printed before the document must not break reading it.
TEST_F(LocalRuntime, TheStatusDocumentCanReportTheGatewayReachable) {
  home.write_scenario({{"gatewayListen", true},
                       {"gatewayNeverListens", true},
                       {"rules",
                        {{{"argv", {"status", "--all", "--json"}},
                          {"stdout", "[info] probing\n"},
                          {"json", {{"gateway", {{"reachable", true}}}}}}}}});
  ASSERT_TRUE(ensure_local_runtime(true));
  EXPECT_EQ(count({"gateway", "restart"}), 1);
}

}  // namespace
}  // namespace studio::install
