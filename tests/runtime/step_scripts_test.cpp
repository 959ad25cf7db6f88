/*
 * Tests staging of local install step scripts into a private folder under the host's temporary
 * directory, the process specs and remote command lines that run a staged script, the splitter
 * that cuts script output into lines, and the silence watch that spaces heartbeats. A FakeHost
 * installed through ScopedHostForTesting decides where staging happens, so each test points it at
 * its own TempDir and can check what is left there. A staged script is run through
 * host::current(). The staged folder stays until the test calls folder.remove().
 */
#include "runtime/step_scripts.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/host.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"

namespace studio::runtime {
namespace {

using namespace std::chrono_literals;

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// One run of this script shows four things at once: how many arguments the spec passes, whether
// stdin yields a line, which folder the script runs in, and that stderr and the exit code come
// back apart from stdout.
TEST(StepScripts, StagedScriptsRunWithoutArgumentsInputOrSurprises) {
  testing::TempDir resources;
  testing::TempDir temp;
  testing::FakeHost fake;
  fake.temp = temp.path();
  host::ScopedHostForTesting use(fake);
  testing::write_text(
      resources.path() / "init.sh",
      "echo \"args:$#\"\nif read -r line; then echo got-input; else echo no-input; fi\n"
      "pwd\necho 'to stderr' >&2\nexit 3\n");
  testing::write_text(resources.path() / "01_check_env.sh", "echo ok\n");
  // Each step is a title and a source path; the copy keeps its file name inside the new folder and
  // the steps keep their given order, which is why steps[1] is "Check".
  auto staged = stage_local_step_scripts(
      "run-17",
      {{"Init", resources.path() / "init.sh"}, {"Check", resources.path() / "01_check_env.sh"}});
  ASSERT_TRUE(staged) << staged.error();
  fs::path folder = staged->folder.path();
  EXPECT_EQ(folder.parent_path(), temp.path());
  // Only the prefix is pinned: the run id follows the fixed words, and whatever comes after the
  // last dash is not checked.
  EXPECT_TRUE(folder.filename().string().starts_with("tessoran-installer-run-17-"));
  // The staging folder is readable and writable by its owner only.
  EXPECT_EQ(testing::mode_of(folder), 0700u);
  ASSERT_EQ(staged->steps.size(), 2u);
  EXPECT_EQ(staged->steps[1].title, "Check");
  EXPECT_EQ(staged->steps[1].script, folder / "01_check_env.sh");

  // On linux the script path is bash's only argument and the staging folder becomes the working
  // directory, as the pwd line in the output shows.
  host::ProcessSpec spec = local_step_script_process("linux", staged->steps[0].script, folder);
  EXPECT_EQ(spec.program, "/bin/bash");
  EXPECT_EQ(spec.args, Words{staged->steps[0].script.string()});
  auto output = host::current().run(spec);
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->exit_code, 3u);
  // "args:0" shows no arguments were added, "no-input" shows stdin ends at once instead of handing
  // over a line, and the third line is the staging folder itself.
  EXPECT_EQ(output->stdout_bytes, "args:0\nno-input\n" + folder.string() + "\n");
  EXPECT_EQ(output->stderr_bytes, "to stderr\n");

  // remove() deletes the folder together with the copies in it.
  staged->folder.remove();
  EXPECT_FALSE(fs::exists(folder));
}

// Every failure after the folder is made takes the folder away again, so the temporary directory
// is empty once both failures have happened.
TEST(StepScripts, StagingFailuresRemoveTheFolder) {
  testing::TempDir temp;
  testing::FakeHost fake;
  fake.temp = temp.path();
  host::ScopedHostForTesting use(fake);
  auto missing = stage_local_step_scripts("run-1", {{"Init", "/nonexistent/init.sh"}});
  ASSERT_FALSE(missing);
  // A copy that fails names both the source and the destination inside the run's folder.
  EXPECT_TRUE(missing.error().starts_with("failed to stage script '/nonexistent/init.sh' to '" +
                                          temp.path().string() + "/tessoran-installer-run-1-"))
      << missing.error();
  // A path that ends in a slash has no file name, so it is refused before anything is copied.
  auto no_name = stage_local_step_scripts("run-2", {{"Init", "/scripts/"}});
  ASSERT_FALSE(no_name);
  EXPECT_EQ(no_name.error(), "invalid script path: /scripts/");
  EXPECT_TRUE(fs::is_empty(temp.path()));

  // The folder is still created for an empty script list, so a missing temporary directory fails
  // it, and the system's error text is appended to the message.
  fake.temp = temp.path() / "absent";
  auto no_temp = stage_local_step_scripts("run-3", {});
  ASSERT_FALSE(no_temp);
  EXPECT_EQ(no_temp.error(), "failed to create staging directory: No such file or directory");
}

TEST(StepScripts, WindowsAndRemoteForms) {
  // Passing no working directory leaves the spec without one.
  host::ProcessSpec spec = local_step_script_process("windows", "C:\\T\\init.ps1", std::nullopt);
  EXPECT_EQ(spec.program, "powershell");
  EXPECT_EQ(spec.args,
            (Words{"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", "C:\\T\\init.ps1"}));
  EXPECT_FALSE(spec.working_dir);

  // Both the staging folder and the script path are wrapped in double quotes.
  EXPECT_EQ(remote_step_script_command("/tmp/tessoran-studio-install-run-1", "init.sh").value(),
            "cd \"/tmp/tessoran-studio-install-run-1\" && /bin/bash "
            "\"/tmp/tessoran-studio-install-run-1/init.sh\"");
  // Each refused path holds a character that still acts inside double quotes in a shell ($, a
  // double quote, a backtick or a backslash). Such paths are turned away rather than escaped, and
  // the message repeats the path.
  for (const char* bad : {"/tmp/$(id)", "/tmp/a\"b", "/tmp/`x`", "/tmp/a\\b"}) {
    auto refused = remote_step_script_command(bad, "init.sh");
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), std::string("unsafe remote staging path: ") + bad);
  }
}

TEST(ScriptLineSplitter, LinesAcrossPiecesWithLineEndsRemoved) {
  struct Case {
    const char* name;
    Words pieces;
    Words lines;
    bool trim_last_line = false;
  };
  // A line feed ends a line, and every carriage return right before it is dropped, so
  // "x\r\r\n\r\n" yields "x" and then "". A lone carriage return inside a line stays. Whatever
  // remains when finish() is called becomes a last line with its trailing carriage returns
  // removed.
  const Case cases[] = {
      {"CR LF and a last line without end", {"a\r\nb\nc"}, {"a", "b", "c"}},
      {"a line cut across pieces", {"he", "llo\r", "\nwor", "ld\n"}, {"hello", "world"}},
      {"several CRs at the end", {"x\r\r\n\r\n"}, {"x", ""}},
      {"CR inside a line stays", {"50%\r100%\n"}, {"50%\r100%"}},
      {"a last line's CRs are removed too", {"end\r"}, {"end"}},
      {"empty lines are given as such", {"\n\nz\n"}, {"", "", "z"}},
      {"nothing", {}, {}},
      // A remote run's streams: only the text after the last line feed is trimmed, and nothing
      // is handed on when nothing is left of it.
      {"remote: blanks inside are kept",
       {"partial ", "line\r\n\r\n   \nnext\r\r\nhalf", " over  \n  last words \r\n  "},
       {"partial line", "", "   ", "next", "half over  ", "  last words "},
       true},
      {"remote: the last line is trimmed",
       {"price \xE2\x82\xAC \xEF\xBF\xBD!\n", "  tail without line feed \t"},
       {"price \xE2\x82\xAC \xEF\xBF\xBD!", "tail without line feed"},
       true},
  };
  for (const auto& c : cases) {
    Words lines;
    // The callback copies each line it is handed into the vector.
    ScriptLineSplitter splitter([&](std::string_view line) { lines.emplace_back(line); },
                                c.trim_last_line);
    for (const auto& piece : c.pieces) {
      splitter.feed(piece);
    }
    splitter.finish();
    splitter.finish();  // nothing is handed out twice
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

TEST(SilenceWatchTest, BeatsAfterEachQuarterMinuteOfSilence) {
  const auto t0 = SilenceWatch::Clock::time_point{};
  // Heartbeats are 25 s apart. heartbeat_due answers nothing before a beat is due, and the silence
  // length once it is, here 25 s at 25.05 s and 50 s at 50.1 s.
  SilenceWatch silent(t0);
  EXPECT_FALSE(silent.heartbeat_due(t0 + 24900ms));
  EXPECT_EQ(silent.heartbeat_due(t0 + 25050ms), 25s);
  // After the beat at 25.05 s the next one is counted from that beat, so 40 s is too early. After
  // the 50.1 s beat, 60 s is too early as well.
  EXPECT_FALSE(silent.heartbeat_due(t0 + 40s));
  EXPECT_EQ(silent.heartbeat_due(t0 + 50100ms), 50s);
  EXPECT_FALSE(silent.heartbeat_due(t0 + 60s));

  // Output at 30 s: the next line comes 25 s later and counts from the output.
  SilenceWatch chatty(t0);
  chatty.note_output(t0 + 30s);
  EXPECT_FALSE(chatty.heartbeat_due(t0 + 54s));
  EXPECT_EQ(chatty.heartbeat_due(t0 + 55s), 25s);

  // A beat just before new output still spaces the next one by the interval.
  SilenceWatch after_beat(t0);
  EXPECT_EQ(after_beat.heartbeat_due(t0 + 25s), 25s);
  after_beat.note_output(t0 + 26s);
  // 50 s is 25 s after the beat but only 24 s after the output, so nothing is due yet. At 51 s the
  // full interval has passed since the output.
  EXPECT_FALSE(after_beat.heartbeat_due(t0 + 50s));
  EXPECT_EQ(after_beat.heartbeat_due(t0 + 51s), 25s);
}

}  // namespace
}  // namespace studio::runtime
