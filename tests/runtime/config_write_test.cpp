// Writing the configuration document back on this machine: the one rule with its three variants,
// backup copies that never overwrite one another, concurrent savers, and a writer killed at any
// moment.

#include "runtime/config_write.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "host/files.hpp"
#include "support/temp_dir.hpp"

namespace studio::runtime {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::mode_of;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// The backup copies in the folder, oldest first ("-2" after the plain name of the same second).
std::vector<fs::path> backups_in(const fs::path& dir) {
  std::vector<std::pair<std::pair<long long, int>, fs::path>> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    long long seconds = 0;
    int attempt = 1;
    if (std::sscanf(name.c_str(), "tessoran.backup-%lld-%d.json", &seconds, &attempt) >= 1 &&
        name.ends_with(".json")) {
      found.push_back({{seconds, attempt}, entry.path()});
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<fs::path> out;
  for (auto& [key, path] : found) {
    out.push_back(path);
  }
  return out;
}

ConfigEdit set_member(std::string key, json value) {
  return infallible_edit([key, value](TessoranConfig& config) { config[key] = value; });
}

class ConfigFileTest : public ::testing::Test {
 protected:
  TempDir home;
  fs::path dir = home.path() / ".tessoran";
  fs::path path = config_path_in(home.path());
};

TEST_F(ConfigFileTest, MissingFolderReadsEmptyAndFirstSaveCreatesPrivateFiles) {
  EXPECT_EQ(path, home.path() / ".tessoran" / "tessoran.json");
  EXPECT_EQ(read_local_config(path).value(), json::object());
  EXPECT_FALSE(fs::exists(dir));

  ASSERT_TRUE(write_local_config_file(path, set_member("gateway", {{"port", 18789}})).has_value());
  EXPECT_EQ(read_text(path), "{\n  \"gateway\": {\n    \"port\": 18789\n  }\n}\n");
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_THAT(backups_in(dir), IsEmpty());
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(ConfigFileTest, Json5FileIsRewrittenAsSortedStrictJsonAfterABackup) {
  const std::string original =
      "// runtime settings\n{\n  zeta: 'z',\n  alpha: {b: 2, a: [1, 2,],},  /* note */\n"
      "  name: 'caf\xc3\xa9',\n}\n";
  write_text(path, original);
  ::chmod(path.c_str(), 0640);
  EXPECT_EQ(read_local_config(path).value(),
            json({{"zeta", "z"}, {"alpha", {{"b", 2}, {"a", {1, 2}}}}, {"name", "caf\xc3\xa9"}}));

  ASSERT_TRUE(write_local_config_file(path, set_member("beta", true)).has_value());
  EXPECT_EQ(read_text(path),
            "{\n  \"alpha\": {\n    \"a\": [\n      1,\n      2\n    ],\n    \"b\": 2\n  },\n"
            "  \"beta\": true,\n  \"name\": \"caf\xc3\xa9\",\n  \"zeta\": \"z\"\n}\n");
  EXPECT_EQ(mode_of(path), 0640u);  // an existing file keeps its permissions

  auto backups = backups_in(dir);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(read_text(backups[0]), original);
  EXPECT_EQ(mode_of(backups[0]), 0600u);
  long long seconds = 0;
  ASSERT_EQ(std::sscanf(backups[0].filename().c_str(), "tessoran.backup-%lld.json", &seconds), 1);
  EXPECT_NEAR(static_cast<double>(seconds), static_cast<double>(std::time(nullptr)), 5.0);
}

TEST_F(ConfigFileTest, BlankAndNonObjectDocuments) {
  write_text(path, " \n\t\n");
  EXPECT_EQ(read_local_config(path).value(), json::object());
  ASSERT_TRUE(write_local_config_file(path, set_member("a", 1)).has_value());
  EXPECT_EQ(read_text(backups_in(dir).at(0)), " \n\t\n");
  EXPECT_EQ(read_local_config(path).value(), json({{"a", 1}}));

  fs::remove(backups_in(dir).at(0));
  write_text(path, "[1, 2]");
  EXPECT_EQ(read_local_config(path).value(), json({1, 2}));
  ASSERT_TRUE(write_local_config_file(path, set_member("a", 2)).has_value());
  EXPECT_EQ(read_local_config(path).value(), json({{"a", 2}}));
  EXPECT_EQ(read_text(backups_in(dir).at(0)), "[1, 2]");
}

TEST_F(ConfigFileTest, UnreadableOrUnparsableFilesFailAndStayUntouched) {
  struct Case {
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"{\"a\": \"\xff\"}",
       "failed to read config '" + path.string() + "': file is not valid UTF-8"},
      {"{a: 1",
       "failed to parse existing config '" + path.string() + "': unsupported JSON/JSON5 format"},
      {std::string(600, '[') + std::string(600, ']'),
       "failed to parse existing config '" + path.string() + "': unsupported JSON/JSON5 format"},
  };
  for (const auto& c : cases) {
    write_text(path, c.bytes);
    EXPECT_EQ(read_local_config(path).error(), c.message);
    EXPECT_EQ(write_local_config_file(path, set_member("a", 1)).error(), c.message);
    EXPECT_EQ(read_text(path), c.bytes);
    EXPECT_THAT(backups_in(dir), IsEmpty());
  }

  fs::remove(path);
  fs::create_directories(path);
  EXPECT_EQ(read_local_config(path).error(),
            "failed to read config '" + path.string() + "': Is a directory");
}

TEST_F(ConfigFileTest, BackupsNeverOverwriteOneAnother) {
  write_text(path, "{\"v\": 0}");
  // Copies already named for this second and the next: a save must pick a free name.
  std::time_t now = std::time(nullptr);
  for (std::time_t t : {now, now + 1}) {
    write_text(dir / ("tessoran.backup-" + std::to_string(t) + ".json"), "sentinel");
  }
  for (int v = 1; v <= 3; ++v) {
    ASSERT_TRUE(write_local_config_file(path, set_member("v", v)).has_value());
  }
  std::vector<std::string> contents;
  for (const fs::path& backup : backups_in(dir)) {
    contents.push_back(read_text(backup));
  }
  // Each save's copy holds the state before it; the sentinels are intact.
  std::vector<std::string> saved;
  std::copy_if(contents.begin(), contents.end(), std::back_inserter(saved),
               [](const std::string& c) { return c != "sentinel"; });
  EXPECT_THAT(saved, ElementsAre("{\"v\": 0}", "{\n  \"v\": 1\n}\n", "{\n  \"v\": 2\n}\n"));
  EXPECT_EQ(std::count(contents.begin(), contents.end(), "sentinel"), 2);
  EXPECT_TRUE(fs::exists(dir / ("tessoran.backup-" + std::to_string(now) + "-2.json")) ||
              std::time(nullptr) > now);
}

TEST_F(ConfigFileTest, FailedEditOrSerializationWritesNothing) {
  write_text(path, "{\"keep\": 1}");
  auto refused = write_local_config_file(path, ConfigEdit([](TessoranConfig&) -> Result<void> {
                                           return fail("providerId is required");
                                         }));
  EXPECT_EQ(refused.error(), "providerId is required");
  EXPECT_EQ(read_text(path), "{\"keep\": 1}");

  auto bad = write_local_config_file(path, set_member("bad", "\xff"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_THAT(bad.error(), ::testing::StartsWith("failed to serialize config: "));
  EXPECT_EQ(read_text(path), "{\"keep\": 1}");
}

TEST_F(ConfigFileTest, FolderAndFileFailures) {
  write_text(home.path() / "plain-file", "x");
  fs::path blocked = home.path() / "plain-file" / "tessoran.json";
  EXPECT_EQ(write_local_config_file(blocked, set_member("a", 1)).error(),
            "failed to create config directory: Not a directory");

  auto missing = host::replace_file_atomically(home.path() / "no" / "such" / "file", "x");
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_EQ(config_write_error("/h/.tessoran/tessoran.json", "Permission denied"),
            "failed to write config '/h/.tessoran/tessoran.json': Permission denied");
  EXPECT_EQ(tessoran_config_write_error("/p", "e"), "failed to write Tessoran config '/p': e");
  EXPECT_EQ(config_backup_error("/a", "/b", "e"), "failed to create config backup '/a' -> '/b': e");
}

TEST_F(ConfigFileTest, ConcurrentSavesKeepEveryChange) {
  std::vector<std::thread> savers;
  for (int t = 0; t < 6; ++t) {
    savers.emplace_back([this, t] {
      for (int i = 0; i < 10; ++i) {
        auto saved =
            write_local_config_file(path, infallible_edit([t, i](TessoranConfig& config) {
                                      config["count"] = config.value("count", 0) + 1;
                                      ensure_object_entry(config, "by")[std::to_string(t)] = i;
                                    }));
        EXPECT_TRUE(saved.has_value()) << saved.error();
      }
    });
  }
  for (auto& saver : savers)
    saver.join();
  json config = read_local_config(path).value();
  EXPECT_EQ(config["count"], 60);
  EXPECT_EQ(config["by"].size(), 6u);
}

TEST_F(ConfigFileTest, SymbolicLinkIsFollowed) {
  fs::path real = home.path() / "dotfiles" / "tessoran.json";
  write_text(real, "{}");
  fs::create_directories(dir);
  fs::create_symlink(real, path);
  ASSERT_TRUE(write_local_config_file(path, set_member("a", 1)).has_value());
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(read_text(real), "{\n  \"a\": 1\n}\n");
}

// The three variants of the rule on the same kinds of file: when the backup copy is made, what a
// top level that is not an object means, whether an unchanged document is written, and the texts
// of each one's failures ("<path>" stands for the file's path).
TEST(ConfigWriteRules, EachVariantKeepsItsOwnRule) {
  enum class Edit { set_a, refuse, bad_text };
  struct Case {
    const char* name;
    const ConfigWriteRule* rule;
    std::optional<std::string> file;  // nothing: there is no file
    Edit edit;
    std::string seen;   // the document the edit was handed ("": it never ran)
    std::string error;  // "": success; the whole text, or its start when it ends in ": "
    bool written = false;
    bool backup = false;
    std::optional<std::string> after;  // the file afterwards; nothing: still no file
  };
  const std::string a1 = "{\n  \"a\": 1\n}\n";
  const Case cases[] = {
      {"saver: new file", &kSaverWriteRule, std::nullopt, Edit::set_a, "{}", "", true, false, a1},
      {"saver: unchanged document written after a backup", &kSaverWriteRule, "{a: 1}", Edit::set_a,
       R"({"a":1})", "", true, true, a1},
      {"saver: other top level replaced", &kSaverWriteRule, "[1]", Edit::set_a, "{}", "", true,
       true, a1},
      {"saver: refused edit keeps the copy made before it", &kSaverWriteRule, "{\"a\": 0}",
       Edit::refuse, R"({"a":0})", "providerId is required", false, true, "{\"a\": 0}"},
      {"saver: unparsable", &kSaverWriteRule, "{a:", Edit::set_a, "",
       "failed to parse existing config '<path>': unsupported JSON/JSON5 format", false, false,
       "{a:"},
      {"saver: serialize", &kSaverWriteRule, "{}", Edit::bad_text, "{}",
       "failed to serialize config: ", false, true, "{}"},

      {"preparation: missing file stays missing", &kPreparationWriteRule, std::nullopt, Edit::set_a,
       "", "", false, false, std::nullopt},
      {"preparation: unchanged document left as it is", &kPreparationWriteRule, "{a: 1}",
       Edit::set_a, R"({"a":1})", "", false, false, "{a: 1}"},
      {"preparation: change written after a backup", &kPreparationWriteRule, "{a: 0}", Edit::set_a,
       R"({"a":0})", "", true, true, a1},
      {"preparation: other top level handed to the edit", &kPreparationWriteRule, "[1]",
       Edit::refuse, "[1]", "providerId is required", false, false, "[1]"},
      {"preparation: unparsable names the strict reader", &kPreparationWriteRule,
       "{a:", Edit::set_a, "",
       "failed to parse config '<path>': [json.exception.parse_error.101] parse error at line 1, "
       "column 2: ",
       false, false, "{a:"},
      {"preparation: serialize", &kPreparationWriteRule, "{}", Edit::bad_text, "{}",
       "failed to serialize config '<path>': ", false, false, "{}"},

      {"skill switch: new file", &kSkillSwitchWriteRule, std::nullopt, Edit::set_a, "{}", "", true,
       false, a1},
      {"skill switch: change written without a backup", &kSkillSwitchWriteRule, "{\"a\": 0}",
       Edit::set_a, R"({"a":0})", "", true, false, a1},
      {"skill switch: other top level refused", &kSkillSwitchWriteRule, "[1]", Edit::set_a, "",
       "Tessoran config root must be an object", false, false, "[1]"},
      {"skill switch: unparsable", &kSkillSwitchWriteRule, "{a:", Edit::set_a, "",
       "failed to parse existing config '<path>': unsupported JSON/JSON5 format", false, false,
       "{a:"},
      {"skill switch: serialize", &kSkillSwitchWriteRule, "{}", Edit::bad_text, "{}",
       "failed to serialize Tessoran config: ", false, false, "{}"},
  };
  for (const auto& c : cases) {
    TempDir home;
    const fs::path dir = home.path() / ".tessoran";
    const fs::path path = dir / "tessoran.json";
    if (c.file) {
      write_text(path, *c.file);
    }
    std::string seen;
    auto result = write_local_config_file(
        path,
        [&](TessoranConfig& config) -> Result<void> {
          seen = config.dump();
          switch (c.edit) {
            case Edit::set_a:
              config["a"] = 1;
              return {};
            case Edit::refuse:
              return fail("providerId is required");
            case Edit::bad_text:
              config["bad"] = "\xff";
              return {};
          }
          return {};
        },
        *c.rule);
    std::string error = c.error;
    if (auto at = error.find("<path>"); at != std::string::npos) {
      error.replace(at, 6, path.string());
    }
    if (error.empty()) {
      ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
      EXPECT_EQ(result->config_path, path.string()) << c.name;
      EXPECT_EQ(result->written, c.written) << c.name;
      EXPECT_EQ(result->backup_path.has_value(), c.backup) << c.name;
      if (result->backup_path) {
        EXPECT_EQ(read_text(*result->backup_path), c.file.value_or("")) << c.name;
        EXPECT_EQ(fs::path(*result->backup_path).parent_path(), dir) << c.name;
      }
    } else if (error.ends_with(": ")) {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_THAT(result.error(), ::testing::StartsWith(error)) << c.name;
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), error) << c.name;
    }
    EXPECT_EQ(seen, c.seen) << c.name;
    EXPECT_EQ(backups_in(dir).size(), c.backup ? 1u : 0u) << c.name;
    if (c.after) {
      EXPECT_EQ(read_text(path), *c.after) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(path)) << c.name;
    }
  }
}

// A folder that cannot be made ends the savers' and the skill switch's write with their own text;
// the preparation leaves it to its next steps, which find no file to normalise.
TEST(ConfigWriteRules, FolderThatCannotBeMade) {
  TempDir home;
  write_text(home.path() / "plain-file", "x");
  const fs::path folder = home.path() / "plain-file";
  const fs::path path = folder / "tessoran.json";
  auto edit = set_member("a", 1);
  EXPECT_EQ(write_local_config_file(path, edit, kSaverWriteRule).error(),
            "failed to create config directory: Not a directory");
  EXPECT_EQ(write_local_config_file(path, edit, kSkillSwitchWriteRule).error(),
            "failed to create config directory '" + folder.string() + "': Not a directory");
  auto prepared = write_local_config_file(path, edit, kPreparationWriteRule);
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  EXPECT_FALSE(prepared->written);
  EXPECT_EQ(read_text(folder), "x");
}

// A writer killed at any moment must leave a configuration file that parses and backup copies that
// are each one complete earlier version.
std::string payload_of(std::uint64_t n) {
  return std::string(20000 + (n % 50) * 400, static_cast<char>('a' + n % 26));
}

// The version number of a document the writer below wrote, after checking that its
// payload is the one that version writes.
std::uint64_t checked_version(const TessoranConfig& config, const fs::path& where) {
  EXPECT_TRUE(config.is_object()) << where;
  std::uint64_t n = config.value("n", std::uint64_t{0});
  std::string payload = config.value("payload", std::string());
  EXPECT_EQ(payload, payload_of(n)) << where << " holds a mixed or cut version " << n;
  return n;
}

std::uint64_t read_version(const fs::path& path) {
  auto config = read_local_config(path);
  EXPECT_TRUE(config.has_value()) << config.error();
  return config ? checked_version(*config, path) : 0;
}

// A child of this process that saves the file again and again until it is killed. Each save bumps
// "n" and writes a payload whose size and letter follow from n, so that any copy of the file can be
// checked to be one complete version.
pid_t start_writer(const fs::path& config_path) {
  pid_t pid = ::fork();
  if (pid != 0) {
    return pid;
  }
  while (true) {
    auto saved = write_local_config_file(config_path, infallible_edit([](TessoranConfig& config) {
                                           std::uint64_t n =
                                               config.value("n", std::uint64_t{0}) + 1;
                                           config["n"] = n;
                                           config["payload"] = payload_of(n);
                                         }));
    if (!saved) {
      std::fprintf(stderr, "%s\n", saved.error().c_str());
      ::_exit(1);
    }
  }
}

TEST(ConfigCrash, KilledWriterLeavesCompleteFileAndBackups) {
  TempDir home;
  fs::path path = config_path_in(home.path());
  std::uint64_t last_seen = 0;
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 6; ++round) {
    pid_t writer = start_writer(path);
    ASSERT_GT(writer, 0);
    // Read while it writes: every read sees a whole version, never going backwards. Kill it a
    // little while after it has made some progress, at a different moment each round.
    std::uint64_t goal = last_seen + 3;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::optional<std::chrono::steady_clock::time_point> kill_at;
    while (!kill_at || std::chrono::steady_clock::now() < *kill_at) {
      if (fs::exists(path)) {
        std::uint64_t n = read_version(path);
        EXPECT_GE(n, last_seen);
        last_seen = n;
      }
      if (!kill_at && (last_seen >= goal || std::chrono::steady_clock::now() > deadline)) {
        kill_at = std::chrono::steady_clock::now() +
                  std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40000)(random));
      }
    }
    ASSERT_EQ(::kill(writer, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
  }

  std::uint64_t final_version = read_version(path);
  ASSERT_GE(final_version, 12u) << "the writer made too little progress to test anything";
  std::set<std::uint64_t> backed_up;
  for (const auto& entry : fs::directory_iterator(path.parent_path())) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with("tessoran.backup-") || !name.ends_with(".json")) {
      continue;
    }
    backed_up.insert(read_version(entry.path()));
  }
  // Every version the file held before the last one was copied by the save that replaced it.
  for (std::uint64_t n = 1; n < final_version; ++n) {
    EXPECT_TRUE(backed_up.contains(n)) << "no backup copy of version " << n;
  }
  EXPECT_FALSE(backed_up.contains(final_version + 1));

  // The temporary files the killed saves left (of the file and of its backup copies) are gone
  // after the next save that runs to its end.
  ASSERT_TRUE(write_local_config_file(path, set_member("after", true)));
  for (const auto& entry : fs::directory_iterator(path.parent_path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }
}

}  // namespace
}  // namespace studio::runtime
