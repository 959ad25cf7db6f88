/*
 * Tests the cleanup of leftover CLI login processes that still hold a local port. It checks three
 * things: the exact PowerShell text built for a port, the command-line test that decides which
 * processes count as the CLI's login, and a live run. The live run starts a hanging scripted login
 * and a look-alike python listener on the same port, then expects release_stale_local_logins to
 * end only the login. Binding and exiting happen asynchronously, so the live test polls
 * host::tcp_listening_processes through wait_for_listeners before and after the cleanup. The
 * surviving listener is killed at the end so it does not outlive the test.
 */
#include "auth/stale_login.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/host.hpp"
#include "host/process_table.hpp"
#include "loopback_port.hpp"
#include "support/tessoran_double.hpp"

namespace studio::auth {
namespace {

using namespace std::chrono_literals;

// The text is compared byte for byte. The script stops only owners of a listening socket on the
// port whose command line matches both the CLI name pattern and 'models auth login'. Errors are
// silenced, so a process that vanished mid-loop does not fail the run.
TEST(StaleLogin, CleanupScriptIsTheEightLines) {
  // The port number appears only in the Get-NetTCPConnection filter; the rest of the script does
  // not depend on it.
  EXPECT_EQ(stale_login_cleanup_script(1455),
            "$ErrorActionPreference = 'SilentlyContinue'\n"
            "$listening = @(Get-NetTCPConnection -State Listen -LocalPort 1455 | Select-Object "
            "-ExpandProperty OwningProcess -Unique)\n"
            "foreach ($processId in $listening) {\n"
            "  $process = Get-CimInstance Win32_Process -Filter \"ProcessId = $processId\"\n"
            "  if ($null -ne $process -and $process.CommandLine -match 'tessoran(\\.cmd|\\.mjs)?' "
            "-and $process.CommandLine -match 'models auth login') {\n"
            "    Stop-Process -Id $processId -Force -ErrorAction SilentlyContinue\n"
            "  }\n"
            "}");
}

// Both the CLI name and the login words must appear, matched without regard to case. The gateway
// run lacks the login words, the python server lacks the CLI name, and the studio program has the
// name but not the login words.
TEST(StaleLogin, OnlyLoginsOfTheCliCount) {
  EXPECT_TRUE(is_stale_login_command("node /usr/lib/tessoran.mjs models auth login --provider x"));
  EXPECT_TRUE(is_stale_login_command("TESSORAN.cmd Models Auth Login"));
  EXPECT_FALSE(is_stale_login_command("tessoran gateway run --port 1455"));
  EXPECT_FALSE(is_stale_login_command("python3 -m http.server models auth login"));
  EXPECT_FALSE(is_stale_login_command("tessoran-studio"));
}

// Polls every 50 ms until exactly count listeners are on the port, or returns whatever it found
// once 10 s pass. A timeout then shows up as a wrong size in the caller's assertion.
std::vector<host::ListeningProcess> wait_for_listeners(std::uint16_t port, std::size_t count) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    auto found = host::tcp_listening_processes(port);
    // Equality rather than at-least lets the same helper wait both for listeners to appear (2) and
    // for one to go away (1).
    if (found.size() == count || std::chrono::steady_clock::now() > deadline) {
      return found;
    }
    std::this_thread::sleep_for(50ms);
  }
}

TEST(StaleLogin, EndsOnlyTheLeftoverLoginOnThePort) {
  // The scenario makes a matching login call announce a listen on the port and then hang, so it
  // stays alive as the leftover login.
  testing::DoubleHome home;
  std::uint16_t port = free_loopback_port();
  home.write_scenario(nlohmann::json::parse(
      R"({"rules": [{"argv": ["models", "auth", "login", "..."],
                     "dialogue": [{"listen": )" +
      std::to_string(port) + R"(}, {"hang": true}]}]})"));
  const auto& h = host::current();
  ASSERT_TRUE(h.start_detached(host::ProcessSpec{
      .program = "tessoran", .args = {"models", "auth", "login", "--provider", "openai"}}));
  // Another program on the same port (another loopback address), whose arguments name the CLI's
  // login but which is no CLI.
  std::string plain = "import socket,time\ns=socket.socket()\ns.bind(('127.0.0.2'," +
                      std::to_string(port) + "))\ns.listen()\ntime.sleep(60)";
  ASSERT_TRUE(h.start_detached(host::ProcessSpec{.program = "/usr/bin/python3",
                                                 .args = {"-c", plain, "models auth login"}}));
  // Both listeners must be up before the cleanup runs, or the test could not show which one was
  // chosen.
  auto before = wait_for_listeners(port, 2);
  ASSERT_EQ(before.size(), 2u);

  release_stale_local_logins(port);
  auto after = wait_for_listeners(port, 1);
  ASSERT_EQ(after.size(), 1u);
  // The survivor is recognised by its bind address in the command line, so it is the python
  // process.
  EXPECT_NE(after[0].command_line.find("127.0.0.2"), std::string::npos);
  EXPECT_EQ(after[0].user_id, host::current_user_id());
  // Ended directly, since it would otherwise sleep for 60 s after the test finishes.
  host::kill_process_now(after[0].pid);
}

}  // namespace
}  // namespace studio::auth
