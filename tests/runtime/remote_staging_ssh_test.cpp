// Step scripts staged on the test OpenSSH server's host: the sshd runs on this machine, so the
// staged folder can be looked at here too.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/remote_staging.hpp"
#include "ssh/command.hpp"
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

}  // namespace
}  // namespace studio::runtime
