// The texts of the remote backup commands, the listing lines and the archive marker.

#include "backups/remote_backup.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "backups/backup_archive.hpp"
#include "backups/backup_delete.hpp"
#include "backups/backup_listing.hpp"
#include "backups/backup_script.hpp"

namespace studio::backups {
namespace {

// The expected text pins every byte of the listing script, including the quoting, the two stat
// fallbacks ending in 0, and the tab-separated name, path, mtime and size printed per archive.
// parse_remote_backup_line below reads that four-field layout.
TEST(BackupRemoteListing, TheCommandByteForByte) {
  EXPECT_EQ(
      remote_listing_command(),
      R"(BACKUP_DIR="$HOME/.tessoran/backups"; mkdir -p "$BACKUP_DIR" || exit $?; (cd "$BACKUP_DIR" && ls) >/dev/null || exit $?; for file in "$BACKUP_DIR"/*.tar.gz; do [ -f "$file" ] || continue; name=$(basename "$file"); mtime=$(stat -c %Y "$file" 2>/dev/null || stat -f %m "$file" 2>/dev/null || echo 0); size=$(wc -c < "$file" 2>/dev/null | tr -d '[:space:]'); printf '%s\t%s\t%s\t%s\n' "$name" "$file" "$mtime" "$size"; done)");
}

TEST(BackupRemoteListing, Lines) {
  // This is the largest 64-bit value, expected when a time's milliseconds would overflow, as with
  // 1e300 seconds.
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // ms is nullopt when the line must be rejected. size is only compared when ms has a value, so
  // rejected cases leave it at 0.
  struct Case {
    std::string line;
    std::optional<std::uint64_t> ms;
    std::uint64_t size = 0;
  };
  // Seconds are scaled by 1000 and rounded: 1700000000.4 s gives 1'700'000'000'400 ms, and 0.0005
  // s gives 1. A negative time gives 0 and 1e300 gives kMax, and spaces around the time and a
  // leading plus on the size are accepted. Non-numeric or non-finite times reject the line. So do
  // sizes that are empty, a bare sign, negative, suffixed, or 18446744073709551616, one past the
  // 64-bit maximum. A line must split into exactly four fields, so a tab inside the name or a
  // missing size rejects it.
  const std::vector<Case> cases = {
      {"a.tar.gz\t/h/a.tar.gz\t1700000000\t12345", 1'700'000'000'000, 12345},
      {"a.tar.gz\t/h/a.tar.gz\t1700000000.4\t1", 1'700'000'000'400, 1},
      {"a.tar.gz\t/h/a.tar.gz\t 1.7e9 \t+7", 1'700'000'000'000, 7},
      {"a.tar.gz\t/h/a.tar.gz\t0.0005\t0", 1, 0},  // half a millisecond rounds away from zero
      {"a.tar.gz\t/h/a.tar.gz\t0\t0", 0, 0},
      {"a.tar.gz\t/h/a.tar.gz\t-5\t0", 0, 0},
      {"a.tar.gz\t/h/a.tar.gz\t1e300\t0", kMax, 0},
      {"a.tar.gz\t/h/a.tar.gz\tsoon\t1", std::nullopt},
      {"a.tar.gz\t/h/a.tar.gz\tinf\t1", std::nullopt},
      {"a.tar.gz\t/h/a.tar.gz\t+infinity\t1", std::nullopt},
      {"a.tar.gz\t/h/a.tar.gz\t-inf\t1", std::nullopt},
      {"a.tar.gz\t/h/a.tar.gz\tnan\t1", std::nullopt},
      {"a.tar.gz\t/h/a.tar.gz\t1\tinf", std::nullopt},
      {"a.tar.gz\t/h/a.tar.gz\t1\tnan", std::nullopt},
      {"a.tar.gz\t/h/a.tar.gz\t\t1", std::nullopt},
      {"a.tar.gz\t/h/a.tar.gz\t1\t", std::nullopt},
      {"a.tar.gz\t/h/a.tar.gz\t1\t+", std::nullopt},
      {"a.tar.gz\t/h/a.tar.gz\t1\t-1", std::nullopt},
      {"a.tar.gz\t/h/a.tar.gz\t1\t12 kB", std::nullopt},
      {"a.tar.gz\t/h/a.tar.gz\t1\t18446744073709551616", std::nullopt},
      {"a\tb.tar.gz\t/h/a\tb.tar.gz\t1\t1", std::nullopt},  // a name holding a tab
      {"a.tar.gz\t/h/a.tar.gz\t1", std::nullopt},
  };
  for (const Case& c : cases) {
    auto item = parse_remote_backup_line(c.line);
    // Presence is asserted first so that a wrong accept stops the test before *c.ms is read from a
    // nullopt.
    ASSERT_EQ(item.has_value(), c.ms.has_value()) << c.line;
    if (item) {
      EXPECT_EQ(item->file_name, "a.tar.gz");
      EXPECT_EQ(item->file_path, "/h/a.tar.gz");
      EXPECT_EQ(item->created_at_ms, *c.ms) << c.line;
      EXPECT_EQ(item->size_bytes, c.size) << c.line;
      // No accepted line here yields component names, so each parsed item starts with an empty
      // list.
      EXPECT_TRUE(item->available_components.empty());
    }
  }
}

// The folder prefix stays in double quotes so $HOME still expands, while the name is single-quoted
// so $(x) and the backticks stay literal. Each quote inside the name becomes '"'"': close the
// quote, add a double-quoted quote, then reopen.
TEST(BackupArchiveWords, NamesStayOneWord) {
  EXPECT_EQ(host_folder_archive_word("a'$(x)`y`.tar.gz"),
            R"("$HOME/.tessoran/backups/"'a'"'"'$(x)`y`.tar.gz')");
  // The whole path is one single-quoted word, so its space cannot split it into two arguments.
  EXPECT_EQ(remote_path_archive_word("/tmp/u p/b.tar.gz"), "'/tmp/u p/b.tar.gz'");
  // The delete command first tests that the file exists, reporting to stderr and exiting 1 when it
  // does not, and only then runs rm -f.
  EXPECT_EQ(
      remote_delete_command("b.tar.gz"),
      R"(BACKUP_FILE="$HOME/.tessoran/backups/"'b.tar.gz'; [ -f "$BACKUP_FILE" ] || { printf 'backup file not found: %s\n' "$BACKUP_FILE" >&2; exit 1; }; rm -f "$BACKUP_FILE")");
}

// With true, BACKUP_DIR is set ahead of the two staging-file variables and no archive argument
// follows. With false, BACKUP_DIR is dropped and the archive word becomes the script's argument.
// Both file paths are derived from the staging folder and single-quoted.
TEST(BackupScriptCommands, BackupWithItsFolderRestoreWithTheArchive) {
  const RemoteBackupStaging staging{"/tmp/tessoran-studio-backup-5-abc",
                                    "/tmp/tessoran-studio-backup-5-abc/backup_tessoran.sh"};
  EXPECT_EQ(remote_backup_script_command(staging, true),
            "BACKUP_DIR=\"$HOME/.tessoran/backups\" "
            "TESSORAN_BACKUP_COMPONENTS_FILE='/tmp/tessoran-studio-backup-5-abc/components.txt' "
            "TESSORAN_BACKUP_ASSETS_FILE='/tmp/tessoran-studio-backup-5-abc/assets.tsv' "
            "/bin/bash '/tmp/tessoran-studio-backup-5-abc/backup_tessoran.sh'");
  EXPECT_EQ(remote_backup_script_command(staging, false, host_folder_archive_word("b.tar.gz")),
            "TESSORAN_BACKUP_COMPONENTS_FILE='/tmp/tessoran-studio-backup-5-abc/components.txt' "
            "TESSORAN_BACKUP_ASSETS_FILE='/tmp/tessoran-studio-backup-5-abc/assets.tsv' "
            "/bin/bash '/tmp/tessoran-studio-backup-5-abc/backup_tessoran.sh' "
            "\"$HOME/.tessoran/backups/\"'b.tar.gz'");
}

// Only the first line starting with a marker counts, and an indented marker does not start a line.
// After __BACKUP_FILE__ the rest is taken trimmed of spaces and \r, even when it reads
// BACKUP_FILE=. After BACKUP_FILE= repeated surrounding quotes are stripped. An empty value on
// that first marker line gives nullopt despite a later line.
TEST(BackupFileMarker, FirstMarkerLineDecides) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Saved: config\nBACKUP_FILE=\"/home/u/.tessoran/backups/b-1.tar.gz\"\n",
       "/home/u/.tessoran/backups/b-1.tar.gz"},
      {"__BACKUP_FILE__ /h/b.tar.gz \r\n", "/h/b.tar.gz"},
      {"__BACKUP_FILE__BACKUP_FILE=/x.tar.gz\n", "BACKUP_FILE=/x.tar.gz"},
      {"BACKUP_FILE=\"\"x.tar.gz\"\"", "x.tar.gz"},
      {"  BACKUP_FILE=/h/b.tar.gz\n", std::nullopt},  // not at the start of the line
      {"BACKUP_FILE=\nBACKUP_FILE=/h/later.tar.gz\n", std::nullopt},
      {"nothing here\n", std::nullopt},
  };
  for (const auto& [output, expected] : cases) {
    EXPECT_EQ(find_backup_file_marker(output), expected) << output;
  }
}

}  // namespace
}  // namespace studio::backups
