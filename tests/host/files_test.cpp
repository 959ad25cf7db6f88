// Files replaced whole: the hidden temporary files of killed writers are cleared away, those of
// live writers never, and a pending file appears only when committed.

#include "host/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace studio::host {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;
using testing::names_in;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(ReplaceFileAtomically, RemovesTheLeftoversOfDeadWritersOnly) {
  TempDir dir;
  const fs::path target = dir.path() / "tessoran.json";
  write_text(target, "old");
  // A writer killed before its rename leaves its temporary file unlocked; a live one holds its
  // lock. Names of other files, or not of the temporary form, are not the writer's business.
  write_text(dir.path() / ".tessoran.json.tmp-dead01", "half");
  write_text(dir.path() / ".tessoran.json.tmp-live01", "being written");
  write_text(dir.path() / ".other.json.tmp-dead02", "someone else's");
  write_text(dir.path() / ".tessoran.json.tmp-short", "not a temporary name");
  UniqueFd live(::open((dir.path() / ".tessoran.json.tmp-live01").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(live);
  ASSERT_EQ(::flock(live.get(), LOCK_EX | LOCK_NB), 0);

  ASSERT_TRUE(replace_file_atomically(target, "new"));
  EXPECT_EQ(read_text(target), "new");
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{".other.json.tmp-dead02", ".tessoran.json.tmp-live01",
                                      ".tessoran.json.tmp-short", "tessoran.json"}));

  // Once its writer is gone, the next replacement clears it too.
  live = UniqueFd();
  ASSERT_TRUE(replace_file_atomically(target, "newer"));
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{".other.json.tmp-dead02", ".tessoran.json.tmp-short",
                                      "tessoran.json"}));
}

TEST(ReplaceFileAtomically, NewFilesArePrivateAndOldOnesKeepTheirPermissions) {
  TempDir dir;
  const fs::path fresh = dir.path() / "fresh.json";
  ASSERT_TRUE(replace_file_atomically(fresh, "x"));
  EXPECT_EQ(mode_of(fresh), 0600u);
  const fs::path shared = dir.path() / "shared.json";
  write_text(shared, "x");
  fs::permissions(shared, static_cast<fs::perms>(0644));
  ASSERT_TRUE(replace_file_atomically(shared, "y"));
  EXPECT_EQ(mode_of(shared), 0644u);
}

TEST(PendingFile, DroppedUncommittedLeavesNothingAndKeepsTheOlderFile) {
  TempDir dir;
  const fs::path kept = dir.path() / "backup.tar.gz";
  write_text(kept, "older download");
  {
    auto pending = PendingFile::create(kept, 0600);
    ASSERT_TRUE(pending) << pending.error();
    ASSERT_TRUE(pending->write("half of a newer one"));
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"backup.tar.gz"});
  EXPECT_EQ(read_text(kept), "older download");

  const fs::path absent = dir.path() / "never.bin";
  {
    auto pending = PendingFile::create(absent, 0600);
    ASSERT_TRUE(pending) << pending.error();
    ASSERT_TRUE(pending->write("partial"));
  }
  EXPECT_FALSE(fs::exists(absent));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"backup.tar.gz"});
}

TEST(PendingFile, CommitReplacesTheFileEvenWhenAnotherWriterRanMeanwhile) {
  TempDir dir;
  const fs::path target = dir.path() / "download.bin";
  write_text(target, "older");
  auto pending = PendingFile::create(target, 0640);
  ASSERT_TRUE(pending) << pending.error();
  ASSERT_TRUE(pending->write("first half, "));
  // A replacement of the same name meanwhile must not take the live pending file for a leftover.
  ASSERT_TRUE(replace_file_atomically(target, "someone else"));
  ASSERT_TRUE(pending->write("second half"));
  ASSERT_TRUE(pending->commit());
  EXPECT_EQ(read_text(target), "first half, second half");
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"download.bin"});
}

}  // namespace
}  // namespace studio::host
