/*
 * Tests the configuration document functions against a real temporary home folder. Reads are
 * expected to accept JSON5, blank and non-object files. Each save through write_config_file is
 * expected to read the current file, apply an edit callback, write sorted strict JSON, and first
 * copy the old bytes to a backup named by the second it ran in. The fixture gives every test a
 * fresh TempDir whose .tessoran folder does not exist yet, so the first save must create it. The
 * helpers below read whole files, plant raw bytes, read permission bits and list backups in order,
 * and set_member turns a key and value into an edit.
 */
#include "runtime/config_document.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "temp_dir.hpp"

namespace studio::exec {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TempDir;

// Reads in binary, so the byte-exact expectations see NUL, CR or non-UTF-8 bytes unchanged; the
// whole buffer is copied through the stream in one insertion.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Creates any missing parent folders first, so a test can plant a file before the code under test
// has made the .tessoran folder; the unnamed stream is flushed and closed at the end of the
// statement.
void put(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Masks with 07777 to keep only permission and special bits and drop the file-type bits, so a
// private regular file compares equal to 0600.
unsigned mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// The backup copies in the folder, oldest first ("-2" after the plain name of the same second).
std::vector<fs::path> backups_in(const fs::path& dir) {
  std::vector<std::pair<std::pair<long long, int>, fs::path>> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    long long seconds = 0;
    int attempt = 1;
    // For "tessoran.backup-100.json" sscanf reads 100, fails to match "-" against ".", and returns
    // 1 with attempt left at 1; "tessoran.backup-100-2.json" returns 2 with attempt 2; the suffix
    // check rejects names such as "tessoran.backup-100.tmp" whose number still scans.
    if (std::sscanf(name.c_str(), "tessoran.backup-%lld-%d.json", &seconds, &attempt) >= 1 &&
        name.ends_with(".json")) {
      found.push_back({{seconds, attempt}, entry.path()});
    }
  }
  // Pairs compare by seconds, then attempt, then path, so (100,1) sorts before (100,2), which
  // sorts before (101,1).
  std::sort(found.begin(), found.end());
  std::vector<fs::path> out;
  for (auto& [key, path] : found) {
    out.push_back(path);
  }
  return out;
}

// An edit that returns nothing, the form most tests pass to write_config_file; key and value are
// captured by copy, so the lambda stays valid after the caller's temporaries are gone.
auto set_member(std::string key, json value) {
  return [key, value](TessoranConfig& config) { config[key] = value; };
}

// Members are initialised in declaration order, so home must stay first: dir and path are both
// computed from it.
class ConfigFileTest : public ::testing::Test {
 protected:
  TempDir home;
  fs::path dir = home.path() / ".tessoran";
  fs::path path = config_path_in(home.path());
};

// Reading a missing file must give an empty object without creating the folder; the first save
// creates the folder as 0700 and the file as 0600, and there is nothing to back up.
TEST_F(ConfigFileTest, MissingFolderReadsEmptyAndFirstSaveCreatesPrivateFiles) {
  EXPECT_EQ(path, home.path() / ".tessoran" / "tessoran.json");
  EXPECT_EQ(read_local_config(path).value(), json::object());
  EXPECT_FALSE(fs::exists(dir));

  ASSERT_TRUE(write_config_file(path, set_member("gateway", {{"port", 18789}})).has_value());
  // Shows the written form: two-space indentation and a final newline.
  EXPECT_EQ(slurp(path), "{\n  \"gateway\": {\n    \"port\": 18789\n  }\n}\n");
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_THAT(backups_in(dir), IsEmpty());
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// A file with comments, unquoted keys, single quotes and trailing commas reads as plain values;
// saving rewrites it in sorted strict form, drops the comments, and keeps the exact old bytes in a
// backup.
TEST_F(ConfigFileTest, Json5FileIsRewrittenAsSortedStrictJsonAfterABackup) {
  const std::string original =
      "// runtime settings\n{\n  zeta: 'z',\n  alpha: {b: 2, a: [1, 2,],},  /* note */\n"
      "  name: 'caf\xc3\xa9',\n}\n";
  put(path, original);
  ::chmod(path.c_str(), 0640);
  EXPECT_EQ(read_local_config(path).value(),
            json({{"zeta", "z"}, {"alpha", {{"b", 2}, {"a", {1, 2}}}}, {"name", "caf\xc3\xa9"}}));

  ASSERT_TRUE(write_config_file(path, set_member("beta", true)).has_value());
  // Keys come out as alpha, beta, name, zeta, and the non-ASCII bytes of the name are written
  // through as they are rather than escaped.
  EXPECT_EQ(slurp(path),
            "{\n  \"alpha\": {\n    \"a\": [\n      1,\n      2\n    ],\n    \"b\": 2\n  },\n"
            "  \"beta\": true,\n  \"name\": \"caf\xc3\xa9\",\n  \"zeta\": \"z\"\n}\n");
  EXPECT_EQ(mode_of(path), 0640u);  // an existing file keeps its permissions

  auto backups = backups_in(dir);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(slurp(backups[0]), original);
  // The backup is private even though the file it copies was 0640.
  EXPECT_EQ(mode_of(backups[0]), 0600u);
  long long seconds = 0;
  ASSERT_EQ(std::sscanf(backups[0].filename().c_str(), "tessoran.backup-%lld.json", &seconds), 1);
  // The number in the name is the save time in seconds; a 5 s window allows for a slow run.
  EXPECT_NEAR(static_cast<double>(seconds), static_cast<double>(std::time(nullptr)), 5.0);
}

// Blank text reads as an empty object and an array reads as itself; in both cases the save
// replaces the document with an object that holds the edit, and backs up the old bytes exactly.
TEST_F(ConfigFileTest, BlankAndNonObjectDocuments) {
  put(path, " \n\t\n");
  EXPECT_EQ(read_local_config(path).value(), json::object());
  ASSERT_TRUE(write_config_file(path, set_member("a", 1)).has_value());
  EXPECT_EQ(slurp(backups_in(dir).at(0)), " \n\t\n");
  EXPECT_EQ(read_local_config(path).value(), json({{"a", 1}}));

  // Removing the first backup leaves the second save's copy as the only one, so at(0) finds it
  // even when both saves fall in the same second and the second copy carries a "-2" name.
  fs::remove(backups_in(dir).at(0));
  put(path, "[1, 2]");
  EXPECT_EQ(read_local_config(path).value(), json({1, 2}));
  ASSERT_TRUE(write_config_file(path, set_member("a", 2)).has_value());
  EXPECT_EQ(read_local_config(path).value(), json({{"a", 2}}));
  EXPECT_EQ(slurp(backups_in(dir).at(0)), "[1, 2]");
}

TEST_F(ConfigFileTest, UnreadableOrUnparsableFilesFailAndStayUntouched) {
  struct Case {
    std::string bytes;
    std::string message;
  };
  // Cases are an invalid UTF-8 byte, an unclosed object, and 600 nested arrays; the deep nesting
  // must be refused as a parse failure.
  const Case cases[] = {
      {"{\"a\": \"\xff\"}",
       "failed to read config '" + path.string() + "': file is not valid UTF-8"},
      {"{a: 1",
       "failed to parse existing config '" + path.string() + "': unsupported JSON/JSON5 format"},
      {std::string(600, '[') + std::string(600, ']'),
       "failed to parse existing config '" + path.string() + "': unsupported JSON/JSON5 format"},
  };
  for (const auto& c : cases) {
    put(path, c.bytes);
    EXPECT_EQ(read_local_config(path).error(), c.message);
    // A save must fail with the read's exact message and must touch nothing: the file keeps its
    // bytes and no backup appears.
    EXPECT_EQ(write_config_file(path, set_member("a", 1)).error(), c.message);
    EXPECT_EQ(slurp(path), c.bytes);
    EXPECT_THAT(backups_in(dir), IsEmpty());
  }

  fs::remove(path);
  // A folder in place of the file makes the read fail with the system's error text.
  fs::create_directories(path);
  EXPECT_EQ(read_local_config(path).error(),
            "failed to read config '" + path.string() + "': Is a directory");
}

// Sentinels planted at the current and the next second take the plain names, so each of the three
// saves must find another name and leave the planted files alone.
TEST_F(ConfigFileTest, BackupsNeverOverwriteOneAnother) {
  put(path, "{\"v\": 0}");
  // Copies already named for this second and the next: a save must pick a free name.
  std::time_t now = std::time(nullptr);
  for (std::time_t t : {now, now + 1}) {
    put(dir / ("tessoran.backup-" + std::to_string(t) + ".json"), "sentinel");
  }
  for (int v = 1; v <= 3; ++v) {
    ASSERT_TRUE(write_config_file(path, set_member("v", v)).has_value());
  }
  std::vector<std::string> contents;
  for (const fs::path& backup : backups_in(dir)) {
    contents.push_back(slurp(backup));
  }
  // Each save's copy holds the state before it; the sentinels are intact.
  std::vector<std::string> saved;
  // Sentinels are filtered out because where they sort among the real copies depends on the second
  // each save ran in.
  std::copy_if(contents.begin(), contents.end(), std::back_inserter(saved),
               [](const std::string& c) { return c != "sentinel"; });
  // The first copy is the planted compact text; the later ones are in the rewritten form of the
  // saves before them.
  EXPECT_THAT(saved, ElementsAre("{\"v\": 0}", "{\n  \"v\": 1\n}\n", "{\n  \"v\": 2\n}\n"));
  EXPECT_EQ(std::count(contents.begin(), contents.end(), "sentinel"), 2);
  // If the clock has not moved, the first save found its plain name taken and must have used "-2";
  // once the second has passed, the check is waived.
  EXPECT_TRUE(fs::exists(dir / ("tessoran.backup-" + std::to_string(now) + "-2.json")) ||
              std::time(nullptr) > now);
}

// A refused edit, or a value that cannot be serialized because a lone 0xff byte is not UTF-8, must
// leave the file byte for byte as it was.
TEST_F(ConfigFileTest, FailedEditOrSerializationWritesNothing) {
  put(path, "{\"keep\": 1}");
  // ConfigEdit wraps an edit that returns Result<void>, so the edit can refuse the save; its error
  // text comes back without a prefix.
  auto refused = write_config_file(path, ConfigEdit([](TessoranConfig&) -> Result<void> {
                                     return fail("providerId is required");
                                   }));
  EXPECT_EQ(refused.error(), "providerId is required");
  EXPECT_EQ(slurp(path), "{\"keep\": 1}");

  auto bad = write_config_file(path, set_member("bad", "\xff"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_THAT(bad.error(), ::testing::StartsWith("failed to serialize config: "));
  EXPECT_EQ(slurp(path), "{\"keep\": 1}");
}

TEST_F(ConfigFileTest, FolderAndFileFailures) {
  put(home.path() / "plain-file", "x");
  fs::path blocked = home.path() / "plain-file" / "tessoran.json";
  // A regular file where the config folder should go makes folder creation fail with the system's
  // not-a-directory text.
  EXPECT_EQ(write_config_file(blocked, set_member("a", 1)).error(),
            "failed to create config directory: Not a directory");

  // replace_file_atomically returns only the bare system text; the config prefixes come from the
  // message builders checked next, which take any path, existing or not.
  auto missing = replace_file_atomically(home.path() / "no" / "such" / "file", "x");
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_EQ(config_write_error("/h/.tessoran/tessoran.json", "Permission denied"),
            "failed to write config '/h/.tessoran/tessoran.json': Permission denied");
  EXPECT_EQ(tessoran_config_write_error("/p", "e"), "failed to write Tessoran config '/p': e");
  EXPECT_EQ(config_backup_error("/a", "/b", "e"), "failed to create config backup '/a' -> '/b': e");
}

// Six threads each run ten read-modify-write saves; if any save worked from a stale read, an
// increment would be lost and count would end below 60.
TEST_F(ConfigFileTest, ConcurrentSavesKeepEveryChange) {
  std::vector<std::thread> savers;
  for (int t = 0; t < 6; ++t) {
    savers.emplace_back([this, t] {
      for (int i = 0; i < 10; ++i) {
        auto saved = write_config_file(path, [t, i](TessoranConfig& config) {
          config["count"] = config.value("count", 0) + 1;
          // The first save to run creates "by" as an object; each thread keeps overwriting its own
          // key, so "by" ends with exactly six keys.
          ensure_object_entry(config, "by")[std::to_string(t)] = i;
        });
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
  put(real, "{}");
  fs::create_directories(dir);
  // The path is a link to a file outside the config folder; the save must write the target and
  // leave the link in place.
  fs::create_symlink(real, path);
  ASSERT_TRUE(write_config_file(path, set_member("a", 1)).has_value());
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(slurp(real), "{\n  \"a\": 1\n}\n");
}

TEST(ConfigText, ParsesJson5ThenStrictAndRefusesTheRest) {
  // Text with no value reads as an empty object, a JSON5 object with a comment and trailing comma
  // parses, a bare string is accepted as a non-object document, and a key with no value is
  // refused.
  EXPECT_EQ(parse_config_text("").value(), json::object());
  EXPECT_EQ(parse_config_text("\xe3\x80\x80\n").value(), json::object());
  EXPECT_EQ(parse_config_text("{a: 1, /* c */}").value(), json({{"a", 1}}));
  EXPECT_EQ(parse_config_text("\"text\"").value(), "text");
  EXPECT_EQ(parse_config_text("{a: }").error(), "unsupported JSON/JSON5 format");
  // The strict reader alone would take the NUL for the end and drop what follows.
  EXPECT_EQ(parse_config_text(std::string_view("{\"a\": 1}\0{\"lost\": 2}", 20)).error(),
            "unsupported JSON/JSON5 format");
}

TEST(ConfigText, SerializesAsTheFileHoldsIt) {
  // Expects sorted keys, empty containers written as [] and {}, and non-ASCII bytes kept as they
  // are; the final newline seen in saved files is not part of this text.
  json config = {{"b", {{"list", json::array()}, {"obj", json::object()}}}, {"a", "\xe4\xbd\xa0"}};
  EXPECT_EQ(
      serialize_config(config).value(),
      "{\n  \"a\": \"\xe4\xbd\xa0\",\n  \"b\": {\n    \"list\": [],\n    \"obj\": {}\n  }\n}");
}

// ensure_object_entry returns a reference to the member and creates it if absent; text, null, a
// number or an array is replaced by an empty object, an existing object comes back with its
// members, and sibling keys are untouched.
TEST(EnsureObjectEntry, CreatesOrReplacesNestedObjects) {
  json config = {{"agents", "text"}, {"keep", 1}};
  ensure_object_entry(ensure_object_entry(ensure_object_entry(config, "agents"), "defaults"),
                      "model")["primary"] = "m";
  EXPECT_EQ(config,
            json({{"agents", {{"defaults", {{"model", {{"primary", "m"}}}}}}}, {"keep", 1}}));
  json& existing = ensure_object_entry(config, "agents");
  EXPECT_TRUE(existing.contains("defaults"));
  for (json old : {json(nullptr), json(3), json::array({1})}) {
    json holder = {{"k", old}};
    EXPECT_EQ(ensure_object_entry(holder, "k"), json::object());
  }
}

TEST(LocalAgentWorkspace, ChoosesTheConfiguredOrDefaultFolder) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::optional<std::string> configured;  // nothing: <home>/.tessoran/workspace
  };
  // A text setting is trimmed and used as written, with no ~ expansion; blank or non-text
  // settings, a wrong shape, an array document, an unparsable file or no file all give
  // <home>/.tessoran/workspace.
  const Case cases[] = {
      {"trimmed setting", R"({agents: {defaults: {workspace: "  D:\\ws \n"}}})", "D:\\ws"},
      {"no ~ expansion", R"({agents: {defaults: {workspace: "~/w"}}})", "~/w"},
      {"empty text", R"({agents: {defaults: {workspace: "  "}}})", std::nullopt},
      {"number", R"({agents: {defaults: {workspace: 5}}})", std::nullopt},
      {"defaults not an object", R"({agents: {defaults: []}})", std::nullopt},
      {"array document", "[1]", std::nullopt},
      {"unparsable file", "{", std::nullopt},
      {"no file", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case gets its own home, so a file planted for one case cannot be read by the next.
    TempDir home;
    if (c.file) {
      put(config_path_in(home.path()), *c.file);
    }
    fs::path want =
        c.configured ? fs::path(*c.configured) : home.path() / ".tessoran" / "workspace";
    EXPECT_EQ(local_agent_workspace_dir(home.path()), want) << c.name;
  }
}

TEST(LocalHome, ComesFromHomeVariable) {
  TempDir home;
  // The old value is kept so the last line can put it back for later tests.
  std::string saved_home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  ::setenv("HOME", home.path().c_str(), 1);
  EXPECT_EQ(local_config_path().value(), home.path() / ".tessoran" / "tessoran.json");
  ASSERT_TRUE(write_local_config(set_member("x", 1)).has_value());
  EXPECT_EQ(read_local_config(home.path() / ".tessoran" / "tessoran.json").value(),
            json({{"x", 1}}));
  EXPECT_EQ(local_agent_workspace_dir(), home.path() / ".tessoran" / "workspace");

  ::unsetenv("HOME");
  // Without HOME, the path and the save fail with the same text, while the workspace lookup gives
  // an empty path rather than an error.
  EXPECT_EQ(local_config_path().error(), "failed to resolve home directory: unknown path");
  EXPECT_EQ(write_local_config(set_member("x", 2)).error(),
            "failed to resolve home directory: unknown path");
  EXPECT_EQ(local_agent_workspace_dir(), fs::path());
  ::setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace studio::exec
