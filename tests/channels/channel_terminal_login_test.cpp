// The terminal channel login on Windows: the PowerShell window that runs the located CLI, as the
// text handed to `cmd` (no window opens here).

#include "channels/channel_terminal_login.hpp"

#include <gtest/gtest.h>

#include "runtime/program_location.hpp"
#include "support/fake_host.hpp"

namespace studio::channels {
namespace {

TEST(ChannelTerminalLoginOnWindows, OpensPowerShellRunningTheLocatedCli) {
  runtime::reset_located_binary_caches_for_testing();
  testing::FakeHost windows("windows");
  windows.vars = {{"PATH", "C:\\Tools"}};
  windows.files = {"C:\\Tools\\tessoran.cmd"};
  {
    host::ScopedHostForTesting use(windows);
    records::RunTessoranChannelLoginRequest request;
    request.provider_id = " signal ";
    auto opened = run_channel_login(request);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_TRUE(opened->success);
  }
  runtime::reset_located_binary_caches_for_testing();
  ASSERT_EQ(windows.runs.size(), 1u);
  EXPECT_EQ(windows.runs[0].program, "cmd");
  EXPECT_EQ(
      windows.runs[0].args,
      (std::vector<std::string>{
          "/C", "start", "", "powershell", "-NoProfile", "-ExecutionPolicy", "Bypass", "-NoExit",
          "-Command", "& 'C:\\Tools\\tessoran.cmd' 'channels' 'login' '--channel' 'signal'"}));
}

}  // namespace
}  // namespace studio::channels
