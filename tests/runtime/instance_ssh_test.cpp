// The runtime instance on a remote host, against the test OpenSSH server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/instance.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

namespace studio::runtime {
namespace {

using RemoteInstance = testing::SshdTest;

TEST_F(RemoteInstance, ChoosesTheHostAndRunsItsCli) {
  auto instance = Instance::remote(testing::password_login(sshd, sshd.cli));
  EXPECT_EQ(instance.choose([] { return std::string("this machine"); },
                            [](const Instance::Connection& c) { return c.username; }),
            sshd.cli.name);
  auto version = instance.run_cli({"--version"});
  ASSERT_TRUE(version) << version.error();
  EXPECT_EQ(*version, "tessoran 0.0.0-double");

  auto missing = Instance::remote(testing::password_login(sshd, sshd.bare)).run_cli({"--version"});
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(),
              ::testing::StartsWith("remote tessoran command failed (exit code: 127). "));
}

// The script runs from its staging folder, which is gone afterwards. Its output is read as it
// comes: a character cut between two reads arrives whole, a byte that is not UTF-8 as U+FFFD, and
// the text after the last line feed trimmed.
TEST_F(RemoteInstance, StepScriptIsStagedRunAndRemoved) {
  testing::write_text(temp.path() / "step.sh",
                      "echo \"in $(basename \"$PWD\")\"\n"
                      "printf 'price \\342\\202'; sleep 0.3; printf '\\254 \\377!\\n'\n"
                      "printf '  tail without line feed \\t' >&2\n"
                      "exit 4\n");
  auto login = testing::key_login(sshd, sshd.bare);
  std::vector<std::string> lines;
  auto ran = Instance::remote(login).run_step_script(
      temp.path() / "step.sh", "run-7", [&](host::OutputStream stream, std::string_view line) {
        // Each stream's last piece comes trimmed; a stream that ended with its line feed
        // gives no empty line after it.
        lines.push_back((stream == host::OutputStream::standard_output ? "out " : "err ") +
                        std::string(line));
      });
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(*ran, 4);
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_THAT(lines[0], ::testing::MatchesRegex("out in tessoran-studio-install-run-7-.{6}"));
  EXPECT_EQ(lines[1], "out price \xE2\x82\xAC \xEF\xBF\xBD!");
  EXPECT_EQ(lines[2], "err tail without line feed");
  EXPECT_EQ(run_remote(login, "ls -d /tmp/tessoran-studio-install-run-7-* 2>/dev/null || true"),
            "");
}

}  // namespace
}  // namespace studio::runtime
