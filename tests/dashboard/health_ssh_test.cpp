// Machine health of a remote host: the probe over the test SSH server, which reads this machine's
// real /proc.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dashboard/machine_health.hpp"
#include "remote_double.hpp"
#include "ssh/command.hpp"

namespace studio::dashboard {
namespace {

using dashboard_remote_health = testing::DashboardDoubleTest;

// Checks remote machine health through the test SSH server, whose shell reads this machine's
// /proc, so the figures are only range-checked. Also covers how a failing probe run is judged and
// how a refused login fails.
TEST_F(dashboard_remote_health, ProbeGivesTheHostsFigures) {
  auto health = load_remote_system_health(login);
  ASSERT_TRUE(health) << health.error();
  EXPECT_EQ(health->source_error, std::nullopt);
  EXPECT_LE(health->cpu_usage, 100);
  EXPECT_GT(health->ram_usage, 0);
  EXPECT_LT(health->ram_usage, 100);
  EXPECT_GT(health->disk_usage, 0);
}

TEST_F(dashboard_remote_health, FailingRunGivesZerosAndItsStandardError) {
  ssh::SshSession session = open(login);
  std::optional<std::string> error;
  // The command prints a parsable CPU=50 and then exits 127. The judge ignores stdout on a
  // non-zero exit, zeroes all three figures, and builds the error from the exit code and the
  // trimmed stderr.
  auto usage = judge_remote_health_probe(
      ssh::run_remote_command(session, "echo CPU=50; echo 'bash: not here' >&2; exit 127"), error);
  EXPECT_EQ(std::tuple(usage.cpu, usage.ram, usage.disk), std::tuple(0, 0, 0));
  EXPECT_EQ(error, "failed to read remote system health (exit code: 127). bash: not here");
}

TEST_F(dashboard_remote_health, WrongPasswordFailsWithTheSessionText) {
  auto wrong = login;
  wrong.password = "not-the-password";
  auto health = load_remote_system_health(wrong);
  ASSERT_FALSE(health);
  // Only non-emptiness is checked here, so the exact session text is not pinned.
  EXPECT_THAT(health.error(), ::testing::Not(::testing::IsEmpty()));
}

}  // namespace
}  // namespace studio::dashboard
