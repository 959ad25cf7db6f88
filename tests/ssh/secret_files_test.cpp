// Secret files go to the host's temporary folder, private and under names nobody else has.

#include "ssh/secret_files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/host.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"

namespace studio::ssh {
namespace {

using testing::mode_of;
using testing::read_text;

TEST(TempSecretFiles, PrivateNamedAndHoldingExactlyTheContent) {
  testing::TempDir dir;
  testing::FakeHost fake;
  fake.temp = dir.path();
  host::ScopedHostForTesting use(fake);

  // Key text is trimmed of surrounding whitespace and ends with exactly one newline. The file gets
  // mode 0600.
  auto key = write_temp_ssh_key_file("\n  KEY TEXT \n\n\n");
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key->parent_path(), dir.path());
  EXPECT_EQ(read_text(*key), "KEY TEXT\n");
  EXPECT_THAT(key->filename().string(),
              ::testing::MatchesRegex("tessoran-studio-oauth-ssh-[0-9]+-[0-9]+-.{6}\\.pem"));
  EXPECT_EQ(mode_of(*key), 0600u);

  auto other = write_temp_ssh_key_file("KEY TEXT");
  ASSERT_TRUE(other);
  // The random six-character part of the name keeps two files made in the same millisecond apart.
  EXPECT_NE(*other, *key) << "two files in one millisecond must not share a name";

  // A general temp file keeps its content exactly as given, with no trimming.
  auto script = write_temp_file("remote-ssh", ".expect", " as given \n");
  ASSERT_TRUE(script) << script.error();
  EXPECT_EQ(read_text(*script), " as given \n");
  EXPECT_THAT(script->filename().string(),
              ::testing::MatchesRegex("tessoran-studio-remote-ssh-[0-9]+-[0-9]+-.{6}\\.expect"));

  // A key that is only whitespace is refused before any file is made.
  EXPECT_EQ(write_temp_ssh_key_file(" \n\t").error(), "ssh private key is empty");
  // When the temp folder does not exist, creating the file fails with an error.
  fake.temp = dir.path() / "absent";
  auto missing = write_temp_file("x", ".txt", "secret");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), ::testing::StartsWith("failed to create temp file '"));
}

}  // namespace
}  // namespace studio::ssh
