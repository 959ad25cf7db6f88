// The session-log scan: the embedded script's text rules, the script itself run by node over trees
// written relative to now (TZ pinned), and its local runner.

#include "dashboard/session_log_scan.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host/host.hpp"
#include "host/windows_text.hpp"
#include "support/tessoran_double.hpp"

namespace studio::dashboard {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using studio::testing::DoubleHome;

// Milliseconds in a day, used to place records one or three days before now.
constexpr std::int64_t kDayMs = 86'400'000;

// Wall-clock milliseconds since the epoch; records are written relative to this, so their day
// counts hold whenever the test runs.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Formats in UTC at whole seconds, dropping milliseconds through integer division; for example ms
// 1500 gives "1970-01-01T00:00:01Z". The 20 characters and the terminating byte fit in 32.
std::string iso_text(std::int64_t ms) {
  std::time_t seconds = ms / 1000;
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&seconds));
  return text;
}

// A home folder with session logs, and the script run over it by the real node.
class ScanTree {
 public:
  // `home_` is declared before `root_`, so it is built first and `home()` is ready when the root
  // path is derived from it.
  ScanTree() : root_(fs::path(home_.home()) / "scan-home") { fs::create_directories(root_); }

  const fs::path& root() const { return root_; }

  // Creates parent folders as needed and writes in binary mode, so bytes such as "\r\n" reach the
  // file unchanged.
  void write(const fs::path& relative, const std::string& bytes) const {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << bytes;
  }

  // Log lines, each ended by a line feed.
  void log(const fs::path& relative, const std::vector<json>& records) const {
    std::string text;
    for (const json& record : records) {
      text += record.dump() + "\n";
    }
    write(relative, text);
  }

  // A failed launch returns a value-initialized Run with exit 0 and empty texts, after recording
  // the failure.
  struct Run {
    std::uint32_t exit_code;
    std::string out;
    std::string err;
  };

  // The script with HOME at the tree, TZ=UTC and the extra variables; `preloads` go before it.
  Run run(std::vector<std::pair<std::string, std::optional<std::string>>> env = {},
          std::vector<std::string> preloads = {}) const {
    // The script runs under the real node at a fixed path; each preload is loaded with `-r` from
    // the tests' scan folder before the script is passed whole as the `-e` argument.
    host::ProcessSpec spec;
    spec.program = "/usr/bin/node";
    for (const std::string& preload : preloads) {
      spec.args.push_back("-r");
      spec.args.push_back(std::string(STUDIO_SOURCE_TREE) + "/tests/dashboard/scan/" + preload);
    }
    spec.args.push_back("-e");
    spec.args.push_back(std::string(session_log_scan_script()));
    // HOME points at the tree, and the home and state variables are listed with no value, so only
    // the ones a case adds take effect.
    spec.env = {{"HOME", root_.string()},
                {"USERPROFILE", std::nullopt},
                {"TZ", "UTC"},
                {"TESSORAN_HOME", std::nullopt},
                {"TESSORAN_STATE_DIR", std::nullopt},
                {"SORRELKIN_STATE_DIR", std::nullopt}};
    // A case's variables go after the defaults; the daylight-saving test relies on its appended TZ
    // taking effect over the pinned UTC.
    spec.env.insert(spec.env.end(), env.begin(), env.end());
    // A relative state folder resolves against the tree root, as the "rel/state" case expects.
    spec.working_dir = root_.string();
    auto output = host::native().run(spec);
    if (!output) {
      ADD_FAILURE() << output.error();
      return {};
    }
    return {output->exit_code, output->stdout_bytes, output->stderr_bytes};
  }

  // The printed line, which must be the whole of standard output.
  json counts(std::vector<std::pair<std::string, std::optional<std::string>>> env = {},
              std::vector<std::string> preloads = {}) const {
    // Checks a clean exit and exactly one line feed, at the very end, so the script prints one
    // JSON line and nothing else.
    Run result = run(std::move(env), std::move(preloads));
    EXPECT_EQ(result.exit_code, 0u) << result.err;
    EXPECT_TRUE(result.out.ends_with("}\n")) << result.out;
    EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << result.out;
    return json::parse(result.out);
  }

 private:
  DoubleHome home_{false};
  fs::path root_;
};

// Builds an assistant message with the given usage and merges the time member into the record's
// top level, e.g. {"ts": now}.
json assistant(json usage, json time_member) {
  json record = {{"message", {{"role", "assistant"}, {"usage", std::move(usage)}}}};
  record.update(time_member);
  return record;
}

// The answer when no agents folder exists: every figure is null, not 0.
const json kNulls = {{"today", nullptr}, {"yesterday", nullptr}, {"total", nullptr}};

// The embedded script must hold only ASCII bytes and no single quote, and it must equal
// src/dashboard/session_log_scan.js byte for byte.
TEST(token_session_log_scan, ScriptTextIsAsciiWithoutSingleQuotesAndIsTheSourceFile) {
  std::string_view script = session_log_scan_script();
  EXPECT_EQ(script.find('\''), std::string_view::npos);
  for (char c : script) {
    ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80) << "byte " << int(c);
  }
  std::ifstream in(std::string(STUDIO_SOURCE_TREE) + "/src/dashboard/session_log_scan.js",
                   std::ios::binary);
  std::stringstream source;
  source << in.rdbuf();
  EXPECT_EQ(script, source.str());
}

// Today sums to 37: 15 from a time in seconds, 0 from the user total, 20 from the message time and
// 2 from the cache parts. Yesterday sums to 11: 7 from the ISO time and 4 from b.jsonl. The old
// record's 10 and the other agent's 30 count only in the total.
TEST(token_session_log_scan, RolesUsageAndTimes) {
  ScanTree tree;
  const std::int64_t now = now_ms();
  const std::int64_t yesterday = now - kDayMs;
  const std::int64_t old = now - 3 * kDayMs;
  // Records from system messages and records with no message are not counted; usage with only
  // unknown keys adds nothing; an unreadable time or a text total drops the record even from the
  // total.
  tree.log(
      ".tessoran/agents/main/sessions/a.jsonl",
      {
          assistant({{"input", 10}, {"output", 5}}, {{"timestamp", now / 1000}}),
          // The total figure wins even when it is 0.
          {{"message",
            {{"role", "user"},
             {"usage", {{"inputTokens", 100}, {"output_tokens", 50}, {"total", 0}}}}},
           {"ts", now}},
          {{"message", {{"role", "system"}, {"usage", {{"total", 1000}}}}}, {"ts", now}},
          {{"usage", {{"total", 1000}}}, {"ts", now}},
          // The record's own usage when the message has none; an ISO time.
          {{"message", {{"role", "assistant"}, {"usage", nullptr}}},
           {"usage", {{"totalTokens", 7}}},
           {"createdAt", iso_text(yesterday)}},
          // A digit-only text in seconds; the four parts summed.
          assistant({{"prompt_tokens", 3},
                     {"completion_tokens", 4},
                     {"prompt_tokens_details", {{"cached_tokens", 2}}},
                     {"cache_creation_input_tokens", 1}},
                    {{"updatedAt", std::to_string(old / 1000)}}),
          // The time of the message when the record has none.
          {{"message", {{"role", "assistant"}, {"usage", {{"total_tokens", 20}}}, {"ts", now}}}},
          assistant({{"foo", 1}}, {{"ts", now}}),
          assistant({{"total", 1000}}, {{"ts", "not a time"}}),
          assistant({{"total", "12"}}, {{"ts", now}}),
      });
  // Blank lines, lines of spaces and a line that is not JSON are skipped; lines ending in "\r\n"
  // are read, and so is a last line with no line feed.
  tree.write(".tessoran/agents/main/sessions/b.jsonl",
             "\n   \n{not json\r\n" +
                 assistant({{"cacheRead", 1}, {"cacheWrite", 1}}, {{"ts", now}}).dump() + "\r\n" +
                 assistant({{"total", 4}}, {{"ts", yesterday}}).dump());
  // A file that does not end in .jsonl is ignored.
  tree.log(".tessoran/agents/main/sessions/notes.txt",
           {assistant({{"total", 1000}}, {{"ts", now}})});
  tree.log(".tessoran/agents/other/sessions/c.jsonl", {assistant({{"total", 30}}, {{"ts", old}})});
  // A .jsonl file placed directly in the agents folder, outside any sessions folder, is ignored.
  tree.write(".tessoran/agents/stray.jsonl", "x");
  // A folder named like a log and a symlink to c.jsonl are both skipped, so the 30 in c.jsonl is
  // counted once.
  fs::create_directories(tree.root() / ".tessoran/agents/other/sessions/dir.jsonl");
  fs::create_symlink(tree.root() / ".tessoran/agents/other/sessions/c.jsonl",
                     tree.root() / ".tessoran/agents/other/sessions/link.jsonl");

  EXPECT_EQ(tree.counts(), json({{"today", 15 + 0 + 20 + 2},
                                 {"yesterday", 7 + 4},
                                 {"total", 15 + 7 + 10 + 20 + 2 + 4 + 30}}));
}

// No agents folder gives nulls; once a sessions log exists with only old records, today and
// yesterday become 0 while the total is 5.
TEST(token_session_log_scan, OnlyOldRecordsGiveZeroDaysAndNoAgentsFolderGivesNulls) {
  ScanTree tree;
  EXPECT_EQ(tree.counts(), kNulls);
  tree.log(".tessoran/agents/main/sessions/a.jsonl",
           {assistant({{"total", 5}}, {{"ts", now_ms() - 3 * kDayMs}})});
  EXPECT_EQ(tree.counts(), json({{"today", 0}, {"yesterday", 0}, {"total", 5}}));
  // An agent whose sessions folder is missing is skipped.
  fs::create_directories(tree.root() / ".tessoran/agents/empty");
  EXPECT_EQ(tree.counts()["total"], 5);
}

// Only the first state folder found is scanned: the current folder before .sorrelkin, then
// .tanwick before .tanwock. TESSORAN_STATE_DIR is trimmed and its "~" expands to the home, or to
// the runtime home when TESSORAN_HOME is set. A blank value falls through to SORRELKIN_STATE_DIR.
TEST(token_session_log_scan, StateFolderChoice) {
  const std::int64_t now = now_ms();
  // Builds a fresh tree for each case, with one log of `tokens` in each listed folder, all timed
  // now.
  auto tree_with = [&](const std::vector<std::pair<std::string, int>>& folders) {
    auto tree = std::make_unique<ScanTree>();
    for (const auto& [folder, tokens] : folders) {
      tree->log(fs::path(folder) / "agents/a/sessions/s.jsonl",
                {assistant({{"total", tokens}}, {{"ts", now}})});
    }
    return tree;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int>> folders;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    json total;
  };
  const Case cases[] = {
      {"the current folder first", {{".tessoran", 1}, {".sorrelkin", 2}}, {}, 1},
      {"legacy folders in order", {{".tanwock", 4}, {".tanwick", 3}}, {}, 3},
      {"sorrelkin before tanwick", {{".tanwick", 3}, {".sorrelkin", 2}}, {}, 2},
      {"the state variable under the home",
       {{"custom", 5}, {".tessoran", 1}},
       {{"TESSORAN_STATE_DIR", " ~/custom "}},
       5},
      {"a blank state variable is skipped",
       {{"legacy-state", 6}, {".tessoran", 1}},
       {{"TESSORAN_STATE_DIR", "  "}, {"SORRELKIN_STATE_DIR", "~/legacy-state"}},
       6},
      {"a relative state folder from the working folder",
       {{"rel/state", 7}},
       {{"TESSORAN_STATE_DIR", "rel/state"}},
       7},
      {"the runtime home under HOME",
       {{"alt/.tessoran", 8}, {".tessoran", 1}},
       {{"TESSORAN_HOME", "~/alt"}},
       8},
      {"the state variable under the runtime home",
       {{"alt/s", 9}},
       {{"TESSORAN_HOME", "~/alt"}, {"TESSORAN_STATE_DIR", "~/s"}},
       9},
      {"nothing there", {}, {}, nullptr},
  };
  // The case name is attached to every failure in its iteration.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = tree_with(c.folders);
    EXPECT_EQ(tree->counts(c.env)["total"], c.total);
  }
}

// The preload makes file reads fail with EIO, as the expected error shows; the scan then exits 1
// with no partial counts on standard output.
TEST(token_session_log_scan, AReadFailureFailsTheWholeScan) {
  ScanTree tree;
  tree.log(".tessoran/agents/main/sessions/a.jsonl", {assistant({{"total", 5}}, {{"ts", 1}})});
  ScanTree::Run result = tree.run({}, {"failing_reads.js"});
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("Error: EIO: i/o error, read"), std::string::npos) << result.err;
}

// Yesterday is the calendar day before today: just after a daylight-saving change the instant 24
// hours back lies two dates back (spring) or on today's date (autumn).
TEST(token_session_log_scan, YesterdayIsTheCalendarDayBeforeAcrossDaylightSaving) {
  ScanTree tree;
  // 2026-03-08 13:00 EDT, 2026-03-07 12:00 EST, 2026-11-01 12:00 EST, 2026-10-31 12:00 EDT.
  tree.log(".tessoran/agents/main/sessions/a.jsonl",
           {assistant({{"total", 1}}, {{"ts", "2026-03-08T17:00:00Z"}}),
            assistant({{"total", 10}}, {{"ts", "2026-03-07T17:00:00Z"}}),
            assistant({{"total", 100}}, {{"ts", "2026-11-01T17:00:00Z"}}),
            assistant({{"total", 1000}}, {{"ts", "2026-10-31T16:00:00Z"}})});
  const std::vector<std::pair<std::string, std::optional<std::string>>> new_york = {
      {"TZ", "America/New_York"}};
  // 2026-03-09 00:30 EDT: today the 9th, yesterday the 8th.
  auto spring = new_york;
  // The fixed_clock.js preload takes its current time from SCAN_NOW_MS.
  spring.emplace_back("SCAN_NOW_MS", "1773030600000");
  // In spring the 8th's record is yesterday and the 7th's record is neither day, although it lies
  // within 24 hours of now; all four records still make the total of 1111.
  EXPECT_EQ(tree.counts(spring, {"fixed_clock.js"}),
            json({{"today", 0}, {"yesterday", 1}, {"total", 1111}}));
  // 2026-11-01 23:30 EST: today the 1st, yesterday October 31st.
  auto autumn = new_york;
  autumn.emplace_back("SCAN_NOW_MS", "1793593800000");
  EXPECT_EQ(tree.counts(autumn, {"fixed_clock.js"}),
            json({{"today", 100}, {"yesterday", 1000}, {"total", 1111}}));
}

// Uses the home of the double without a runtime CLI installed; these tests run the local runner
// rather than node directly.
class token_local_scan : public ::testing::Test {
 protected:
  DoubleHome home{false};
};

// The agents folder exists, so yesterday reads 0 rather than null.
TEST_F(token_local_scan, CountsTheLogsOfTheHome) {
  std::ofstream(home.home() + "/.keep");
  fs::create_directories(home.home() + "/.tessoran/agents/main/sessions");
  std::ofstream(home.home() + "/.tessoran/agents/main/sessions/a.jsonl")
      << assistant({{"total", 42}}, {{"ts", now_ms()}}).dump() << "\n";
  auto counts = scan_local_session_logs();
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_EQ(*counts, (TokenUsageTotals{42, 0, 42}));
}

TEST_F(token_local_scan, AFailingNodeGivesItsExitCodeAndOutput) {
  // A fake node in the bin folder that prints to both streams and exits 3, made executable for its
  // owner.
  std::ofstream(home.bin_dir() + "/node")
      << "#!/bin/sh\necho partial\necho 'boom: it broke' >&2\nexit 3\n";
  fs::permissions(home.bin_dir() + "/node", fs::perms::owner_all);
  auto counts = scan_local_session_logs();
  ASSERT_FALSE(counts);
  // The error gives the exit code, then standard output and standard error joined by a line feed,
  // trimmed at the end.
  EXPECT_EQ(counts.error(), "node script failed (exit code: 3). partial\nboom: it broke");
}

TEST_F(token_local_scan, NoNodeGivesTheLocatorText) {
  for (const char* shared : {"/usr/local/bin/node", "/opt/homebrew/bin/node"}) {
    if (fs::exists(shared)) {
      GTEST_SKIP() << shared << " is installed on this machine";
    }
  }
  // PATH is narrowed to a bin folder that holds no node; the test skips when node is installed in
  // a shared location.
  home.env().set("PATH", home.bin_dir());
  auto counts = scan_local_session_logs();
  ASSERT_FALSE(counts);
  EXPECT_EQ(counts.error(),
            "failed to locate local node binary. The packaged app may not inherit your shell "
            "PATH; please ensure Node.js is installed in a standard location.");
}

// The C runtime's rule for splitting a command line into arguments (argv[0] without escapes).
std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  std::string program;
  if (i < line.size() && line[i] == '"') {
    ++i;
    while (i < line.size() && line[i] != '"') {
      program.push_back(line[i++]);
    }
    // Steps past the closing quote; with no closing quote this moves past the end, and the size
    // checks that follow stop at once.
    ++i;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      program.push_back(line[i++]);
    }
  }
  args.push_back(program);
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
      ++i;
    }
    if (i >= line.size()) {
      break;
    }
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      std::size_t slashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++slashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        // Example: three backslashes and a quote give one backslash and a literal quote; two give
        // one backslash and the quote opens or closes quoting.
        arg.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          arg.push_back('"');
          ++i;
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.append(slashes, '\\');
        // Stops at the space or tab that ends an unquoted argument, and at the end of the line, so
        // the outer loop ends the argument there.
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
          arg.push_back(line[i++]);
        }
      }
    }
    args.push_back(arg);
  }
  return args;
}

TEST(token_session_log_scan, WindowsCommandLineCarriesTheScriptByteForByte) {
  const std::string script(session_log_scan_script());
  // The script, with its line feeds and quotes, and a program path with a space must round-trip
  // through the Windows command line unchanged.
  std::string line =
      host::windows::process_command_line("C:\\Program Files\\nodejs\\node.exe", {"-e", script});
  EXPECT_EQ(split_command_line(line),
            (std::vector<std::string>{"C:\\Program Files\\nodejs\\node.exe", "-e", script}));
  // The splitter itself, on the hard cases.
  EXPECT_EQ(split_command_line(R"(p a\\\"b "c d\\" e\f)"),
            (std::vector<std::string>{"p", R"(a\"b)", R"(c d\)", R"(e\f)"}));
}

}  // namespace
}  // namespace studio::dashboard
