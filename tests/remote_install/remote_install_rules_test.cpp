// The text rules of remote install runs: script staging commands, output relaying and the
// heartbeat of a silent step.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/event_recorder.hpp"
#include "install/recorded_run.hpp"
#include "install/remote_install.hpp"
#include "install/remote_output.hpp"
#include "runtime/remote_staging.hpp"

namespace studio::install {
namespace {

using namespace std::chrono_literals;

// A lone CR and a CR LF each become one LF, so "\r\r\n" gives two LFs, and "\n\r" keeps its LF and
// turns the trailing CR into a second one.
TEST(ScriptLineEndings, BecomeLineFeedsOnly) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a\r\nb\r\n", "a\nb\n"},           {"a\rb", "a\nb"}, {"\r\r\n", "\n\n"}, {"\n\r", "\n\n"},
      {"plain\ntext\n", "plain\ntext\n"}, {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(normalize_script_line_endings(c.in), c.out) << c.in;
}

// The delimiter holds the file name with its dots turned into underscores, plus the given number;
// when the script text already contains that delimiter, "_X" is appended until it no longer
// occurs, so text holding both the base and base_X yields base_X_X.
TEST(ScriptDelimiter, NamesTheFileAndAvoidsTheText) {
  EXPECT_EQ(install_script_delimiter("01_check_env.sh", 1700000000123, "echo hi\n"),
            "__TESSORAN_INSTALL_SCRIPT_01_check_env_sh_1700000000123__");
  EXPECT_EQ(install_script_delimiter("a.b.c.sh", 5, ""), "__TESSORAN_INSTALL_SCRIPT_a_b_c_sh_5__");
  const std::string first = "__TESSORAN_INSTALL_SCRIPT_init_sh_7__";
  EXPECT_EQ(install_script_delimiter("init.sh", 7, "echo x" + first + "y\n"), first + "_X");
  EXPECT_EQ(install_script_delimiter("init.sh", 7, first + "\n" + first + "_X\n"), first + "_X_X");
}

TEST(RemoteCommands, QuoteThePathsAndStopAtTheFirstFailure) {
  // The run id goes into a mktemp template, so mktemp fills in the trailing X characters and each
  // staging folder is new.
  EXPECT_EQ(staging_folder_command("run-12"),
            "mktemp -d /tmp/tessoran-studio-install-run-12-XXXXXX");
  // set -e makes chmod run only if the write succeeded; the quoted delimiter keeps $HOME literal
  // in the staged file, and the body's own final line feed is followed by one more before the
  // delimiter line.
  EXPECT_EQ(stage_script_command("/tmp/f/init.sh", "__D__", "echo $HOME\n"),
            "set -e\ncat > \"/tmp/f/init.sh\" <<'__D__'\necho $HOME\n\n__D__\nchmod +x "
            "\"/tmp/f/init.sh\"");
}

// Records every event the reporter emits and hands them back as summary strings; flag_ is the flag
// the relay raises when it sees the installed marker.
class OutputRelay : public ::testing::Test {
 protected:
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& event : sink_->events())
      out.push_back(testing::summarize(event));
    return out;
  }

  std::shared_ptr<commands::RecordingEventSink> sink_ =
      std::make_shared<commands::RecordingEventSink>();
  // The reporter sends its events, tagged with run id "run-1", into the recording sink.
  InstallReporter reporter_{App(AppParts{.events = sink_}), "run-1"};
  bool flag_ = false;
};

TEST_F(OutputRelay, LinesGoOutWhenTheirLineFeedArrives) {
  RemoteOutputRelay out(reporter_, kStdoutStream);
  // A chunk with no line feed is held back, so nothing is emitted yet.
  out.relay_chunk("partial ", flag_);
  EXPECT_TRUE(lines().empty());
  // CR LF and a lone CR also end lines; the empty lines they leave are dropped, a line of spaces
  // is kept, and "half" waits for the next chunk.
  out.relay_chunk("line\r\n\r\n   \nnext\r\r\nhalf", flag_);
  out.relay_chunk(" over  \n  last words \r\n  ", flag_);
  // relay_rest flushes what is left, here only blanks after the last line feed, which yield no
  // line.
  out.relay_rest(flag_);
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "log stdout muted partial line",
                         "log stdout muted    ",  // blanks are a line; an empty line is not
                         "log stdout muted next",
                         "log stdout muted half over  ",
                         "log stdout muted   last words ",
                     }));
  // No marker text appeared, so the flag stays down.
  EXPECT_FALSE(flag_);
}

TEST_F(OutputRelay, LastLineIsTrimmedAndACutCharacterIsKept) {
  // Lines from stderr are logged at warn level, where stdout lines are muted.
  RemoteOutputRelay err(reporter_, kStderrStream);
  const std::string euro = "\xE2\x82\xAC";
  // Only the first two bytes of the three-byte euro sign arrive, so they must be held until the
  // third byte comes in the next chunk rather than being replaced.
  err.relay_chunk("price " + euro.substr(0, 2), flag_);
  // The lone 0xFF byte is not valid UTF-8 and becomes the replacement character inside the line.
  err.relay_chunk(euro.substr(2) + " \xFF!\n", flag_);
  err.relay_chunk("  tail without line feed \t", flag_);
  // The unterminated tail is flushed trimmed on both sides, unlike lines ended by a line feed,
  // which keep their blanks.
  err.relay_rest(flag_);
  EXPECT_EQ(lines(), (std::vector<std::string>{"log stderr warn price " + euro + " \xEF\xBF\xBD!",
                                               "log stderr warn tail without line feed"}));
}

TEST_F(OutputRelay, MarkerRaisesTheFlagInsteadOfALine) {
  RemoteOutputRelay out(reporter_, kStdoutStream);
  // The already-installed line raises the flag and is not relayed as a log line.
  out.relay_chunk("checking\nTessoran is already installed on this system!\n", flag_);
  out.relay_rest(flag_);
  EXPECT_TRUE(flag_);
  EXPECT_EQ(lines(), std::vector<std::string>{"log stdout muted checking"});
}

// A beat is due once 25 s have passed since the later of the last output and the last beat; the
// value is the silence since the last output, in whole seconds, so 25050 ms reports 25s and 50100
// ms reports 50s.
TEST(SilenceWatchTest, BeatsAfterEachQuarterMinuteOfSilence) {
  const auto t0 = SilenceWatch::Clock::time_point{};
  SilenceWatch silent(t0);
  EXPECT_FALSE(silent.heartbeat_due(t0 + 24900ms));
  EXPECT_EQ(silent.heartbeat_due(t0 + 25050ms), 25s);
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
  EXPECT_FALSE(after_beat.heartbeat_due(t0 + 50s));
  EXPECT_EQ(after_beat.heartbeat_due(t0 + 51s), 25s);
  // The heartbeat text carries the elapsed seconds that heartbeat_due reported.
  EXPECT_EQ(remote_heartbeat_line(25s),
            "[installer] Remote step is still running with no new output (25s elapsed).");
}

}  // namespace
}  // namespace studio::install
