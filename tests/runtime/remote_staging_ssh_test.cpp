// Step scripts staged on the test OpenSSH server's host: the sshd runs on this machine, so the
// staged folder can be looked at here too.

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "runtime/remote_staging.hpp"
#include "ssh/command.hpp"
#include "support/fault_proxy.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

namespace studio::runtime {
namespace {

namespace fs = std::filesystem;
using RemoteStaging = testing::SshdTest;

TEST_F(RemoteStaging, StagedScriptsArriveWithLineFeedsOnly) {
  const std::string tricky =
      "echo one\r\necho two\rprintf '%s\\n' \"__TESSORAN_INSTALL_SCRIPT_init_sh_\" $HOME\r\n";
  testing::write_text(temp.path() / "init.sh", tricky);
  auto session = open(testing::key_login(sshd, sshd.bare));
  auto staged = stage_remote_script(session, "stage-1",
                                    {{"Installation preparation", temp.path() / "init.sh"}});
  ASSERT_TRUE(staged) << staged.error();
  ASSERT_EQ(staged->steps.size(), 1u);
  EXPECT_EQ(staged->steps[0].title, "Installation preparation");
  EXPECT_EQ(staged->steps[0].remote_path, staged->folder + "/init.sh");
  EXPECT_EQ(fs::status(staged->folder).permissions() & fs::perms::all, fs::perms::owner_all);
  auto copy =
      ssh::run_remote_command(session, "cat \"" + staged->steps[0].remote_path + "\"; test -x \"" +
                                           staged->steps[0].remote_path + "\"");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->exit_status, 0);
  EXPECT_EQ(copy->stdout_text, normalize_script_line_endings(tricky) + "\n");
  remove_remote_staging(session, staged->folder);
  EXPECT_FALSE(fs::exists(staged->folder));

  EXPECT_EQ(stage_remote_script(session, "../x", {}).error(), "invalid staging id: ../x");
}

// Lowercase "fault" in the suite name: `ctest -L ssh -R fault` picks it. A link reset in the middle
// of an operation never runs the staging's removal; once the host has noticed (its connection
// process ends), the next staging of the same user removes the folder, and leaves alone the
// folder of a session that is still open.
class staging_after_link_fault : public testing::SshdTest {};

TEST_F(staging_after_link_fault, NextStagingRemovesTheFolderOfTheDeadLinkOnly) {
  testing::write_text(temp.path() / "init.sh", "echo hi\n");
  const std::vector<StepScript> scripts{{"Step", temp.path() / "init.sh"}};
  const auto login = testing::key_login(sshd, sshd.bare);
  auto alive = open(login);
  auto kept = stage_remote_script(alive, "kept", scripts);
  ASSERT_TRUE(kept) << kept.error();

  testing::FaultProxy proxy(sshd.port);
  auto through_proxy = login;
  through_proxy.port = proxy.port();
  auto dying = open(through_proxy);
  auto left = stage_remote_script(dying, "left", scripts);
  ASSERT_TRUE(left) << left.error();
  auto owner =
      ssh::run_remote_command(alive, fmt::format("cat \"{}/{}\"", left->folder, kStagingOwnerFile));
  ASSERT_TRUE(owner && owner->exit_status == 0);
  const pid_t owner_pid = std::stoi(owner->stdout_text);

  proxy.command("reset");
  remove_remote_staging(dying, left->folder);
  EXPECT_TRUE(fs::exists(left->folder)) << "the removal went over a dead link";
  // The server's connection process sees the reset on its own; until then the folder is in use.
  for (int i = 0; i < 200 && !(::kill(owner_pid, 0) == -1 && errno == ESRCH); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

  auto next = stage_remote_script(alive, "next", scripts);
  ASSERT_TRUE(next) << next.error();
  EXPECT_FALSE(fs::exists(left->folder));
  EXPECT_TRUE(fs::exists(kept->folder));
  EXPECT_TRUE(fs::exists(next->folder));
  remove_remote_staging(alive, kept->folder);
  remove_remote_staging(alive, next->folder);
}

}  // namespace
}  // namespace studio::runtime
