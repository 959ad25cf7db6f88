// The role profile of a remote host: the persona files of the test OpenSSH server's "cli" user.

#include <gtest/gtest.h>

#include "config/role_profile.hpp"
#include "remote_double.hpp"

namespace studio::config {
namespace {

// Fixture over the remote test double; `put` lets each test lay out persona and configuration
// files in the cli user's home before calling the remote loader.
class RemoteRoleProfile : public testing::RemoteDoubleTest {
 protected:
  // Writes `text` to `file` (a path the remote shell expands) as the cli user.
  void put(const records::RemoteTessoranConnectionRequest& login, const std::string& file,
           const std::string& text) {
    // `mkdir -p` on the parent lets a file go several levels below a directory that does not exist
    // yet. `file` is spliced in unquoted so the remote shell expands a leading "~", so a caller
    // whose path holds spaces or quotes must quote it first. The text is single-quoted and passed
    // as printf's argument, not its format, so "%" and backslashes land in the file literally.
    run_remote(login, "mkdir -p \"$(dirname " + file + ")\" && printf '%s' " +
                          ssh::shell_single_quote(text) + " > " + file);
  }
};

TEST_F(RemoteRoleProfile, ReadsThePersonaFilesOfTheDefaultWorkspace) {
  auto login = clean_cli();
  // With a clean home the load still succeeds: nothing is found and the source is the default
  // workspace, kept in its "~" form for the remote side.
  auto empty = load_remote_role_profile(login);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_FALSE(empty->found);
  EXPECT_EQ(empty->source_path, "~/.tessoran/workspace");

  put(login, "~/.tessoran/workspace/IDENTITY.md", "Name: Ada\nRole: Research lead\n");
  put(login, "~/.tessoran/workspace/SOUL.md", "# Core Truths\nBe honest.\n## Boundaries\nNo.\n");
  // AGENTS.md is present but ignored here, because SOUL.md already gives the responsibilities
  // through its sections.
  put(login, "~/.tessoran/workspace/AGENTS.md", "Not used: SOUL.md has the sections.\n");
  auto profile = load_remote_role_profile(login);
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_TRUE(profile->found);
  EXPECT_EQ(profile->name, "Ada");
  EXPECT_EQ(profile->title, "Research lead");
  // The Boundaries body comes first, then a blank line, then the Core Truths body, though the file
  // lists them the other way round.
  EXPECT_EQ(profile->responsibilities, "No.\n\nBe honest.");
  EXPECT_EQ(profile->traits, std::nullopt);
}

TEST_F(RemoteRoleProfile, AConfiguredWorkspaceIsOneWordAndAnUnreadableConfigurationIsNone) {
  // Space, single quotes and "$HOME" check that the workspace reaches the remote shell as one word
  // and is never expanded.
  const std::string workspace = sshd.cli.home + "/srv/agent ws 'q' $HOME";
  auto login = clean_cli(sshd.cli.home + "/srv");
  // Quoted here because `put` leaves its path unquoted.
  put(login, ssh::shell_single_quote(workspace + "/IDENTITY.md"), "名字：小明\n");
  put(login, "~/.tessoran/tessoran.json",
      nlohmann::json{{"agents", {{"defaults", {{"workspace", " " + workspace + " "}}}}}}.dump());
  auto profile = load_remote_role_profile(login);
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_EQ(profile->source_path, workspace);
  EXPECT_EQ(profile->name, "小明");

  // Malformed JSON on the remote side falls back to the default workspace rather than failing the
  // load.
  put(login, "~/.tessoran/tessoran.json", "{agents: ");
  auto fallback = load_remote_role_profile(login);
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_EQ(fallback->source_path, "~/.tessoran/workspace");
  EXPECT_FALSE(fallback->found);
}

}  // namespace
}  // namespace studio::config
