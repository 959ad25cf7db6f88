// The file-name rule, the member search and what the program reads of a manifest.

#include "backups/backup_manifest.hpp"

#include <gtest/gtest.h>

#include "backup_fixture.hpp"

namespace studio::backups {
namespace {

using records::BackupComponent;

// The order of refusals is shown by the cases. Unicode and ASCII blanks are trimmed first, and a
// name that is then empty is "required". Next, any slash or backslash is invalid, even when the
// suffix is also wrong. Last, the name must end in exactly lowercase ".tar.gz". So ".tar.gz" alone
// passes, while ".." fails only on the suffix.
TEST(BackupFileName, TrimsThenRefusesInOrder) {
  struct Case {
    std::string requested;
    Result<std::string> expected;
  };
  const std::vector<Case> cases = {
      {" nightly.tar.gz\t", "nightly.tar.gz"},
      {"\xE3\x80\x80x.tar.gz\xC2\xA0", "x.tar.gz"},  // Unicode blanks
      {".tar.gz", ".tar.gz"},
      {"", fail("backup file name is required")},
      {" \n ", fail("backup file name is required")},
      {"a/b.tar.gz", fail("invalid backup file name")},
      {"a\\b.tar.gz", fail("invalid backup file name")},
      {"a/b.zip", fail("invalid backup file name")},  // slashes are looked at first
      {"..", fail("backup file must end with .tar.gz")},
      {"b.zip", fail("backup file must end with .tar.gz")},
      {"b.TAR.GZ", fail("backup file must end with .tar.gz")},
      {"b.tgz", fail("backup file must end with .tar.gz")},
  };
  for (const Case& c : cases) {
    // Streaming the requested name labels the failing case.
    EXPECT_EQ(validate_backup_file_name(c.requested), c.expected) << c.requested;
  }
}

TEST(BackupFileName, WindowsAlsoRefusesColonsAndNul) {
  // Giving the length 10 keeps the NUL and the bytes after it; building from the bare literal
  // would stop at the NUL.
  const std::string nul("a\0b.tar.gz", 10);
  // On the default host a colon and an embedded NUL are accepted unchanged; only the FakeHost
  // reporting "windows" refuses them.
  EXPECT_EQ(validate_backup_file_name("c:x.tar.gz"), "c:x.tar.gz");
  EXPECT_EQ(validate_backup_file_name(nul), nul);
  testing::FakeHost windows;
  windows.word = "windows";
  host::ScopedHostForTesting in_place(windows);
  EXPECT_EQ(validate_backup_file_name("c:x.tar.gz"), fail("invalid backup file name"));
  EXPECT_EQ(validate_backup_file_name(nul), fail("invalid backup file name"));
  EXPECT_EQ(validate_backup_file_name("ok.tar.gz"), "ok.tar.gz");
}

// The search takes a newline-separated member list and returns the first member ending in
// "/manifest.tsv", trimmed of blanks and carriage returns. A bare "manifest.tsv" without a slash
// does not count, and neither does a longer ending such as ".bak".
TEST(BackupManifestEntry, FirstMemberEndingInManifestTsv) {
  EXPECT_EQ(find_manifest_entry("data/x/manifest.tsv\nbackup-1/manifest.tsv\n"),
            "data/x/manifest.tsv");
  EXPECT_EQ(find_manifest_entry("a/b\r\n  ./manifest.tsv  \r\n"), "./manifest.tsv");
  EXPECT_EQ(find_manifest_entry("/manifest.tsv"), "/manifest.tsv");
  EXPECT_EQ(find_manifest_entry("manifest.tsv\ntop/manifest.tsv.bak\n"), std::nullopt);
  EXPECT_EQ(find_manifest_entry(""), std::nullopt);
}

// When any COMPONENT line is present, those lines alone decide, in first-seen order with repeats
// dropped, and ASSET lines are ignored. Only without COMPONENT lines are the ASSET lines'
// component words collected the same way. SCHEMA lines never add anything, and CRLF endings are
// accepted.
TEST(BackupManifest, ComponentLinesDecideElseAssetLines) {
  EXPECT_EQ(manifest_components("SCHEMA\t1\nCOMPONENT\tskills\nCOMPONENT\tconfig\n"
                                "COMPONENT\tskills\nASSET\tworkspace\ta\tb\tc\n"),
            (std::vector{BackupComponent::Skills, BackupComponent::Config}));
  EXPECT_EQ(manifest_components("ASSET\tsessions\ta\tb\tc\r\nASSET\tconfig\ta\tb\tc\r\n"
                                "ASSET\tsessions\td\te\tf\r\n"),
            (std::vector{BackupComponent::Sessions, BackupComponent::Config}));
  EXPECT_EQ(manifest_components(""), std::vector<BackupComponent>{});
}

// Each line is fed alone to both manifest_components and parse_manifest_row, and neither may take
// anything from it. The rules are exact: COMPONENT has two fields and ASSET has five, keywords and
// component words are lowercase, and a field may hold no blank.
TEST(BackupManifest, IgnoredLinesGiveNothing) {
  for (std::string_view line : {
           "COMPONENT\tconfig\tx",       // three fields
           "component\tconfig",          // case
           "asset\tconfig\ta\tb\tc",     // case
           "ASSET\tConfig\ta\tb\tc",     // component word case
           "ASSET\tconfig\ta\tb\t",      // the empty fifth field is trimmed away
           "ASSET\tconfig\ta\tb",        // four fields
           "ASSET\tconfig\ta\tb\tc\td",  // six fields
           "COMPONENT\t config",         // a blank inside the field
           "SCHEMA\tend",
       }) {
    EXPECT_EQ(manifest_components(line), std::vector<BackupComponent>{}) << line;
    EXPECT_EQ(parse_manifest_row(line), std::nullopt) << line;
  }
}

// manifest_rows keeps only the ASSET rows, in file order and with repeats. Blanks around the whole
// line are trimmed, while an empty kind field stays an empty string.
TEST(BackupManifest, RowsKeepTheirColumnsOrderAndRepeats) {
  const std::string manifest =
      "SCHEMA\ttessoran-backup\t1\n"
      "COMPONENT\tconfig\n"
      "  ASSET\tconfig\t\t/h/.tessoran/tessoran.json\ttop/data/h/c  \n"
      "ASSET\tskills\tdir\t/h/s\ttop/data/h/s\r\n"
      "ASSET\tconfig\t\t/h/.tessoran/tessoran.json\ttop/data/h/c\n"
      "SCHEMA\tend\n";
  const std::vector<BackupManifestRow> rows = manifest_rows(manifest);
  const BackupManifestRow config{BackupComponent::Config, "", "/h/.tessoran/tessoran.json",
                                 "top/data/h/c"};
  // Stopping here keeps rows[2] from being read out of range when fewer rows come back.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], config);
  EXPECT_EQ(rows[1], (BackupManifestRow{BackupComponent::Skills, "dir", "/h/s", "top/data/h/s"}));
  EXPECT_EQ(rows[2], config);
  // restore_asset_line drops the ASSET keyword and joins the four remaining fields with tabs.
  EXPECT_EQ(restore_asset_line(rows[1]), "skills\tdir\t/h/s\ttop/data/h/s");
}

}  // namespace
}  // namespace studio::backups
