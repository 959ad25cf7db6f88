/*
 * Checks how the backup request records read JSON and how the answer records write it. Each
 * expect_table row pairs an input text with either the JSON the record writes after reading it or
 * the error reading should give. The rows show that both an object and a positional array are
 * read, that absent optional fields are written as null, and that field names are camelCase.
 * Answers are compared as exact strings, so field order and the defaults of unset fields are part
 * of the format.
 */
#include "backups/backup_records.hpp"

#include <gtest/gtest.h>

#include "support/record_table.hpp"

namespace studio::records {
namespace {

using testing::expect_table;

// The five component words in the order the unknown-variant errors list them.
constexpr const char* kAllFive = "`config`, `skills`, `workspace`, `sessions`, `credentials`";

TEST(BackupRecords, ScopeAndOptionalRequests) {
  // A blank instanceId is read as is, since sanitising happens later in backup_scope_word. A null
  // id is refused, and the array form must hold exactly one element.
  expect_table<BackupScopeRequest>({
      {R"({"instanceId":" "})", R"({"instanceId":" "})"},
      {R"({})", "missing field `instanceId`"},
      {R"({"instanceId":null})", "invalid type: null, expected a string"},
      {R"(["i"])", R"({"instanceId":"i"})"},
      {R"([])", "invalid length 0, expected struct BackupScopeRequest with 1 element"},
      {R"(7)", "invalid type: integer `7`, expected struct BackupScopeRequest"},
  });
  // Both fields default to null. An empty backupScope object fails on its own required instanceId,
  // and the array form needs both elements.
  expect_table<ListTessoranBackupsRequest>({
      {R"({})", R"({"remote":null,"backupScope":null})"},
      {R"({"remote":null,"backupScope":null})", R"({"remote":null,"backupScope":null})"},
      {R"({"backupScope":{}})", "missing field `instanceId`"},
      {R"({"backupScope":7})", "invalid type: integer `7`, expected struct BackupScopeRequest"},
      {R"([null])", "invalid length 1, expected struct ListTessoranBackupsRequest with 2 elements"},
      {R"("x")", R"(invalid type: string "x", expected struct ListTessoranBackupsRequest)"},
  });
  // An absent components field and an empty list stay distinct, as null and []. Repeats and order
  // are kept as sent. A single-key map with a null value is read as that word, so {"skills":null}
  // becomes "skills". Words are case-sensitive. An array with too few elements names the expected
  // count, while one with too many gets a different message.
  expect_table<CreateTessoranBackupRequest>({
      {R"({})", R"({"remote":null,"backupScope":null,"components":null})"},
      {R"({"components":[]})", R"({"remote":null,"backupScope":null,"components":[]})"},
      {R"({"components":["config","config","credentials"],"backupScope":{"instanceId":"i"}})",
       R"({"remote":null,"backupScope":{"instanceId":"i"},"components":["config","config","credentials"]})"},
      {R"({"components":[{"skills":null},"sessions","workspace"]})",
       R"({"remote":null,"backupScope":null,"components":["skills","sessions","workspace"]})"},
      {R"({"components":["Config"]})",
       std::string("unknown variant `Config`, expected one of ") + kAllFive},
      {R"({"components":["skills",""]})",
       std::string("unknown variant ``, expected one of ") + kAllFive},
      {R"({"components":[{}]})", "invalid value: map, expected map with a single key"},
      {R"({"components":[{"skills":null,"config":null}]})",
       "invalid value: map, expected map with a single key"},
      {R"({"components":[{"skills":1}]})", "invalid type: integer `1`, expected unit"},
      {R"({"components":[null]})", "invalid type: null, expected string or map"},
      {R"({"components":{}})", "invalid type: map, expected a sequence"},
      {R"({"components":"config"})", R"(invalid type: string "config", expected a sequence)"},
      {R"([null,null])",
       "invalid length 2, expected struct CreateTessoranBackupRequest with 3 elements"},
      {R"([null,null,null,null])", "invalid length 4, expected fewer elements in array"},
  });
}

TEST(BackupRecords, ArchiveRequests) {
  // fileName is required but may be empty, since the name rules are applied later. archiveSource
  // takes a word or a single-key map. The array form must have exactly four elements.
  expect_table<InspectTessoranBackupRequest>({
      {R"({"fileName":""})",
       R"({"fileName":"","remote":null,"backupScope":null,"archiveSource":null})"},
      {R"({"fileName":"a.tar.gz","archiveSource":null})",
       R"({"fileName":"a.tar.gz","remote":null,"backupScope":null,"archiveSource":null})"},
      {R"({"fileName":"a.tar.gz","archiveSource":{"remote":null}})",
       R"({"fileName":"a.tar.gz","remote":null,"backupScope":null,"archiveSource":"remote"})"},
      {R"({"fileName":"a","archiveSource":"Remote"})",
       "unknown variant `Remote`, expected `local` or `remote`"},
      // `archiveSource` sorts before `fileName`, so its failure wins over the missing name.
      {R"({"archiveSource":"Remote"})", "unknown variant `Remote`, expected `local` or `remote`"},
      {R"({"archiveSource":5})", "invalid type: integer `5`, expected string or map"},
      {R"({})", "missing field `fileName`"},
      {R"({"fileName":null})", "invalid type: null, expected a string"},
      {R"(null)", "invalid type: null, expected struct InspectTessoranBackupRequest"},
      {R"(["a.tar.gz",null,null,null])",
       R"({"fileName":"a.tar.gz","remote":null,"backupScope":null,"archiveSource":null})"},
      {R"(["a.tar.gz"])",
       "invalid length 1, expected struct InspectTessoranBackupRequest with 4 elements"},
      {R"(["a.tar.gz",null,null,null,null])", "invalid length 5, expected fewer elements in array"},
  });
  expect_table<RestoreTessoranBackupRequest>({
      {R"({"fileName":"a","remote":{"host":"h","username":"u"},"archiveSource":"local","components":["skills"]})",
       R"({"fileName":"a","remote":{"host":"h","port":null,"username":"u","authMethod":null,"password":null,"sshPrivateKey":null},"backupScope":null,"archiveSource":"local","components":["skills"]})"},
      {R"({"fileName":"a","remote":{"username":"u"}})", "missing field `host`"},
      {R"({"components":["Sessions"]})",
       std::string("unknown variant `Sessions`, expected one of ") + kAllFive},
      {R"({})", "missing field `fileName`"},
      {R"(["a",null,null,null])",
       "invalid length 4, expected struct RestoreTessoranBackupRequest with 5 elements"},
  });
  expect_table<DeleteTessoranBackupRequest>({
      {R"({"fileName":"a","backupScope":{"instanceId":"i"}})",
       R"({"fileName":"a","remote":null,"backupScope":{"instanceId":"i"}})"},
      {R"({"fileName":5})", "invalid type: integer `5`, expected a string"},
      {R"(["a",null])",
       "invalid length 2, expected struct DeleteTessoranBackupRequest with 3 elements"},
      {R"(true)", "invalid type: boolean `true`, expected struct DeleteTessoranBackupRequest"},
  });
}

// created_at_ms is written as a plain integer. A default item writes empty strings, zeros and an
// empty list.
TEST(BackupRecords, Answers) {
  TessoranBackupItem item{
      .file_name = "b.tar.gz",
      .file_path = "/h/b.tar.gz",
      .created_at_ms = 1700000000000,
      .size_bytes = 2048,
      .available_components = {BackupComponent::Credentials, BackupComponent::Config}};
  const std::string item_json =
      R"({"fileName":"b.tar.gz","filePath":"/h/b.tar.gz","createdAtMs":1700000000000,"sizeBytes":2048,"availableComponents":["credentials","config"]})";
  // The response is filled by position as backupDir, backup and message. localMirrorPath is left
  // unset and is written as null.
  EXPECT_EQ(write(CreateTessoranBackupResponse{"/h", item, "Backup completed successfully."}),
            R"({"backupDir":"/h","backup":)" + item_json +
                R"(,"message":"Backup completed successfully.","localMirrorPath":null})");
  EXPECT_EQ(
      write(ListTessoranBackupsResponse{"~/.tessoran/backups", {item, TessoranBackupItem{}}}),
      R"({"backupDir":"~/.tessoran/backups","backups":[)" + item_json +
          R"(,{"fileName":"","filePath":"","createdAtMs":0,"sizeBytes":0,"availableComponents":[]}]})");
  EXPECT_EQ(write(InspectTessoranBackupResponse{"b.tar.gz", {BackupComponent::Workspace}}),
            R"({"fileName":"b.tar.gz","availableComponents":["workspace"]})");
  // success is never set here, yet both the restore and the delete answers write it as true,
  // first.
  EXPECT_EQ(write(RestoreTessoranBackupResponse{.restored_file_name = "b",
                                                .message = "Backup restored successfully."}),
            R"({"success":true,"restoredFileName":"b","message":"Backup restored successfully."})");
  EXPECT_EQ(
      write(DeleteTessoranBackupResponse{.deleted_file_name = "b",
                                         .message = "Remote backup deleted successfully."}),
      R"({"success":true,"deletedFileName":"b","message":"Remote backup deleted successfully."})");
}

}  // namespace
}  // namespace studio::records
