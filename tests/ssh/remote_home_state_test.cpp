// What lives in the test users' home folders: the runtime's configuration file and the CLI
// double's call log. These tests run one at a time (a CTest resource lock).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "runtime/remote_config.hpp"
#include "ssh/command.hpp"
#include "sshd_fixture.hpp"

namespace studio::exec {
namespace {

using ::testing::MatchesRegex;
using ::testing::StartsWith;

class RemoteHomeTest : public testing::SshdTest {
 protected:
  // Opens a new session with kSshTimeout and the fixture's context for each call, runs cmd and
  // returns only its stdout. A session or command failure throws, which gtest reports as a failure
  // of the test. The exit status is not checked.
  std::string run(const records::RemoteTessoranConnectionRequest& login, const std::string& cmd) {
    auto session = open_ssh_session(login, kSshTimeout, context);
    if (!session)
      throw std::runtime_error(session.error());
    auto output = run_remote_command(*session, cmd);
    if (!output)
      throw std::runtime_error(output.error());
    return output->stdout_text;
  }
};

TEST_F(RemoteHomeTest, ConfigurationReadAndWriteWithBackups) {
  auto login = testing::key_login(sshd, sshd.bare);
  // Removing the folder first makes the first read find no file, whatever an earlier case left
  // behind.
  run(login, "rm -rf ~/.tessoran");

  auto nothing = read_remote_config(login, context);
  ASSERT_TRUE(nothing) << nothing.error();
  // A missing file is a successful result that holds no value, not an error.
  EXPECT_FALSE(*nothing);

  auto first = write_remote_config(login, "{\"first\": true}", context);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->config_path, sshd.bare.home + "/.tessoran/tessoran.json");
  EXPECT_FALSE(first->backup_path);
  // After the write the folder is expected to have mode 700 and the file mode 600.
  EXPECT_EQ(run(login, "stat -c %a ~/.tessoran ~/.tessoran/tessoran.json"), "700\n600\n");

  // Everything a shell could expand, and the delimiter itself, must arrive literally.
  std::string tricky =
      "{\n  \"a\": \"$HOME `id` $(id) 'single' \\\"\",\n"
      "  \"b\": \"__TESSORAN_REMOTE_CONFIG_1__\"\n}\n__TESSORAN_REMOTE_CONFIG_";
  auto second = write_remote_config(login, tricky, context);
  ASSERT_TRUE(second) << second.error();
  ASSERT_TRUE(second->backup_path);
  EXPECT_THAT(*second->backup_path,
              MatchesRegex(sshd.bare.home + "/\\.tessoran/tessoran\\.backup-[0-9]+\\.json"));
  EXPECT_EQ(run(login, "cat " + shell_single_quote(*second->backup_path)), "{\"first\": true}\n");
  EXPECT_EQ(run(login, "cat ~/.tessoran/tessoran.json"), tricky + "\n");

  auto read_back = read_remote_config(login, context);
  ASSERT_TRUE(read_back) << read_back.error();
  EXPECT_EQ(*read_back, tricky);

  // Content that is only whitespace, and the not-found marker surrounded by whitespace, both read
  // as no configuration.
  for (const char* content : {" \n\n\t", "\n__TESSORAN_CONFIG_NOT_FOUND__ \n"}) {
    run(login, "printf '%s' " + shell_single_quote(content) + " > ~/.tessoran/tessoran.json");
    auto blank = read_remote_config(login, context);
    ASSERT_TRUE(blank) << blank.error();
    EXPECT_FALSE(*blank) << content;
  }
  // Leading and trailing whitespace around real content is trimmed on read.
  run(login, "printf '\\n  {\"x\": 1}  \\n' > ~/.tessoran/tessoran.json");
  EXPECT_EQ(read_remote_config(login, context).value(), "{\"x\": 1}");
}

TEST_F(RemoteHomeTest, AFailedConfigurationStepFailsTheWrite) {
  auto login = testing::key_login(sshd, sshd.bare);
  // A folder where the file should be: the write cannot replace it.
  run(login, "rm -rf ~/.tessoran && mkdir -p ~/.tessoran/tessoran.json");
  auto written = write_remote_config(login, "{}", context);
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error(), StartsWith("failed to write remote tessoran config (exit code: "));
  EXPECT_THAT(written.error(), ::testing::HasSubstr("tessoran.json"));

  // Making the home folder mode 500 stops the config folder from being created. The mode is
  // restored before the asserts, so a failing assert still leaves the home usable for later cases.
  run(login, "rm -rf ~/.tessoran && chmod 500 ~");
  auto no_folder = write_remote_config(login, "{}", context);
  run(login, "chmod 755 ~");
  ASSERT_FALSE(no_folder);
  EXPECT_THAT(no_folder.error(), StartsWith("failed to write remote tessoran config (exit code: "));
}

// Session failures reach both calls unchanged. An empty host is refused with its own text, and so
// is a username of a single space, so the username is trimmed before it is checked.
TEST_F(RemoteHomeTest, ConfigurationCallsPassSessionFailuresOn) {
  auto login = testing::password_login(sshd, sshd.bare);
  login.password = "wrong";
  EXPECT_THAT(read_remote_config(login, context).error(), StartsWith("ssh password auth failed: "));
  EXPECT_THAT(write_remote_config(login, "{}", context).error(),
              StartsWith("ssh password auth failed: "));
  login.host = "";
  EXPECT_EQ(read_remote_config(login, context).error(), "remote host is required");
  records::LoadRemoteRoleProfileRequest request;
  request.host = sshd.host;
  request.port = sshd.port;
  request.username = " ";
  EXPECT_EQ(read_remote_config_for_request(request, context).error(),
            "remote username is required");
}

TEST_F(RemoteHomeTest, RuntimeCliGetsEachArgumentAsOneWord) {
  auto login = testing::password_login(sshd, sshd.cli);
  auto session = open_ssh_session(login, kSshTimeout, context);
  ASSERT_TRUE(session) << session.error();

  auto direct = run_remote_command(*session, "tessoran --version");
  ASSERT_TRUE(direct) << direct.error();
  auto version = run_remote_tessoran_cli(*session, {"--version"});
  ASSERT_TRUE(version) << version.error();
  EXPECT_FALSE(version->empty());
  // The CLI wrapper's result is the direct command's stdout without its final newline.
  EXPECT_EQ(*version + "\n", direct->stdout_text);

  // The double answers these arguments with success whatever they hold.
  ASSERT_TRUE(run_remote_command(
      *session,
      "mkdir -p ~/.tessoran-double && printf '%s' "
      "'{\"rules\":[{\"argv\":[\"agents\",\"...\"],\"stdout\":\"ok\",\"exit\":0}]}' "
      "> ~/.tessoran-double/scenario.json"));
  // These arguments hold a quote, double quotes, a variable, an empty string and shell
  // metacharacters. The double's last call-log line must show the same argv, which proves each one
  // arrived as one literal word.
  std::vector<std::string> args{"agents", "it's a \"test\"", "$HOME", "", "ü;`id`"};
  auto quoted = run_remote_tessoran_cli(*session, args);
  ASSERT_TRUE(quoted) << quoted.error();
  ASSERT_TRUE(run_remote_command(*session, "rm -f ~/.tessoran-double/scenario.json"));
  auto log = run_remote_command(*session, "tail -n 1 ~/.tessoran-double/calls.jsonl");
  ASSERT_TRUE(log) << log.error();
  EXPECT_EQ(nlohmann::json::parse(log->stdout_text).at("argv"), nlohmann::json(args));
}

// The bare user has no tessoran on its PATH, so the shell's exit code 127 appears in the error
// together with the command's output.
TEST_F(RemoteHomeTest, RuntimeCliMissingOnThePathIsAFailureWithItsOutput) {
  auto session = open_ssh_session(testing::password_login(sshd, sshd.bare), kSshTimeout, context);
  ASSERT_TRUE(session) << session.error();
  auto result = run_remote_tessoran_cli(*session, {"--version"});
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), StartsWith("remote tessoran command failed (exit code: 127). "));
  EXPECT_THAT(result.error(), ::testing::HasSubstr("tessoran"));
}

}  // namespace
}  // namespace studio::exec
