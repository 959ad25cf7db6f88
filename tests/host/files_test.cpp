// Files replaced whole: the hidden temporary files of killed writers are cleared away, those of
// live writers never, and a pending file appears only when committed.

#include "host/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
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

// A writer killed before its rename leaves its temporary file unlocked; a live one holds its
// lock. Both ways of replacing a file clear the dead writers' leftovers of their own target.
TEST(ReplaceFile, RemovesTheLeftoversOfDeadWritersOnly) {
  const std::vector<
      std::pair<const char*, std::function<Result<void>(const fs::path&, std::string_view)>>>
      writers = {
          {"replace_file_atomically", replace_file_atomically},
          {"PendingFile",
           [](const fs::path& target, std::string_view text) -> Result<void> {
             auto pending = PendingFile::create(target, 0600);
             if (!pending) {
               return fail(pending.error());
             }
             if (auto written = pending->write(text); !written) {
               return written;
             }
             return pending->commit();
           }},
      };
  for (const auto& [name, replace] : writers) {
    SCOPED_TRACE(name);
    TempDir dir;
    const fs::path target = dir.path() / "tessoran.json";
    write_text(target, "old");
    // Names of other files, or not of the temporary form, are not the writer's business.
    write_text(dir.path() / ".tessoran.json.tmp-dead01", "half");
    write_text(dir.path() / ".tessoran.json.tmp-live01", "being written");
    write_text(dir.path() / ".other.json.tmp-dead02", "someone else's");
    write_text(dir.path() / ".tessoran.json.tmp-short", "not a temporary name");
    UniqueFd live(::open((dir.path() / ".tessoran.json.tmp-live01").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(live);
    ASSERT_EQ(::flock(live.get(), LOCK_EX | LOCK_NB), 0);

    ASSERT_TRUE(replace(target, "new"));
    EXPECT_EQ(read_text(target), "new");
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{".other.json.tmp-dead02", ".tessoran.json.tmp-live01",
                                        ".tessoran.json.tmp-short", "tessoran.json"}));

    // Once its writer is gone, the next replacement clears it too.
    live = UniqueFd();
    ASSERT_TRUE(replace(target, "newer"));
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{".other.json.tmp-dead02", ".tessoran.json.tmp-short",
                                        "tessoran.json"}));
  }
}

TEST(NewFileExclusively, TakesTheNextFreeNameAndClearsTheLeftoversOfKilledCopies) {
  TempDir dir;
  write_text(dir.path() / "copy-1", "kept");
  write_text(dir.path() / ".new-copy.tmp-dead01", "half a copy");
  write_text(dir.path() / ".new-copy.tmp-live01", "a copy being written");
  UniqueFd live(::open((dir.path() / ".new-copy.tmp-live01").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(live);
  ASSERT_EQ(::flock(live.get(), LOCK_EX | LOCK_NB), 0);

  auto made = write_new_file_exclusively(
      dir.path(), [](int attempt) { return "copy-" + std::to_string(attempt); }, "new",
      std::nullopt);
  ASSERT_TRUE(made) << made.error().error;
  EXPECT_EQ(*made, dir.path() / "copy-2");
  EXPECT_EQ(read_text(dir.path() / "copy-1"), "kept");
  EXPECT_EQ(read_text(*made), "new");
  EXPECT_EQ(mode_of(*made), 0600u);
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{".new-copy.tmp-live01", "copy-1", "copy-2"}));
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
