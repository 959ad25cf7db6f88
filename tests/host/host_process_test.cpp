// The real host starting real children: argument vectors, pipes, exit codes, environment.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/host.hpp"
#include "support/tessoran_double.hpp"

namespace studio::host {
namespace {

ProcessOutput run_ok(const ProcessSpec& spec) {
  auto out = native().run(spec);
  EXPECT_TRUE(out.has_value()) << out.error();
  return out.value_or(ProcessOutput{});
}

ProcessSpec shell(std::string script) {
  return ProcessSpec{.program = "/bin/sh", .args = {"-c", std::move(script)}};
}

TEST(HostProcess, ArgumentsReachTheChildByteForByte) {
  const std::vector<std::string> args = {"plain",
                                         "two words",
                                         "say \"hi\"",
                                         "it's",
                                         "$HOME",
                                         "`date`",
                                         "*",
                                         "",
                                         "a\nb",
                                         "%PATH%!",
                                         "\xE7\x99\xBB\xE5\xBD\x95",
                                         "back\\slash"};
  ProcessSpec spec = shell("for a; do printf '[%s]' \"$a\"; done");
  spec.args.push_back("sh");
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  std::string expected;
  for (const auto& a : args) {
    expected += "[" + a + "]";
  }
  EXPECT_EQ(run_ok(spec).stdout_bytes, expected);
}

TEST(HostProcess, StandardInputIsEmpty) {
  auto out = run_ok(shell("if read line; then echo got; else echo eof; fi"));
  EXPECT_EQ(out.stdout_bytes, "eof\n");
}

TEST(HostProcess, ExitCodesAndSignals) {
  struct Case {
    const char* script;
    std::uint32_t code;
  };
  for (const Case& c : {Case{"exit 0", 0}, Case{"exit 3", 3}, Case{"exit 255", 255},
                        Case{"kill -TERM $$", 128 + 15}, Case{"kill -KILL $$", 128 + 9}}) {
    EXPECT_EQ(run_ok(shell(c.script)).exit_code, c.code) << c.script;
  }
}

TEST(HostProcess, BothStreamsAreKeptApart) {
  auto out = run_ok(shell("echo out; echo err >&2; echo out2"));
  EXPECT_EQ(out.stdout_bytes, "out\nout2\n");
  EXPECT_EQ(out.stderr_bytes, "err\n");
}

// The child fills the standard-error pipe completely before it writes a byte to standard
// output; reading one pipe to its end before the other would never finish.
TEST(HostProcess, FiveMegabytesOnEachStreamDoNotDeadlock) {
  constexpr std::size_t kSize = 5 * 1024 * 1024;
  auto out = run_ok(
      shell("head -c 5242880 /dev/zero | tr '\\0' e >&2; head -c 5242880 /dev/zero | tr '\\0' o"));
  EXPECT_EQ(out.exit_code, 0u);
  ASSERT_EQ(out.stdout_bytes.size(), kSize);
  ASSERT_EQ(out.stderr_bytes.size(), kSize);
  EXPECT_EQ(out.stdout_bytes.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(out.stderr_bytes.find_first_not_of('e'), std::string::npos);
}

TEST(HostProcess, EnvironmentOverridesWorkingFolderAndLookupInChildPath) {
  testing::DoubleHome home(false);
  std::ofstream(home.bin_dir() + "/only-here")
      << "#!/bin/sh\necho \"tool:$FOO:${DROPPED-unset}\"; pwd\n";
  std::filesystem::permissions(home.bin_dir() + "/only-here", std::filesystem::perms::owner_all);
  home.env().set("DROPPED", "present");
  home.env().set("PATH", "/usr/bin:/bin");

  ProcessSpec spec{.program = "only-here"};
  spec.env = {{"FOO", "bar baz"}, {"DROPPED", std::nullopt}, {"PATH", home.bin_dir()}};
  spec.working_dir = home.home();
  auto out = run_ok(spec);
  EXPECT_EQ(out.stdout_bytes, "tool:bar baz:unset\n" + home.home() + "\n");

  // Not in the child's PATH: the system's text for a missing file.
  spec.env = {{"PATH", "/usr/bin:/bin"}};
  auto missing = native().run(spec);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(HostProcess, TimeoutEndsTheChildAndWhatItStarted) {
  ProcessSpec spec = shell("sleep 30 & sleep 30");
  spec.timeout = std::chrono::milliseconds(200);
  auto out = run_ok(spec);
  EXPECT_TRUE(out.timed_out);
  EXPECT_EQ(out.exit_code, 128u + 9u);
}

// Ends what a script left running, by the process id it printed to standard error.
void end_left_behind(const ProcessOutput& out) {
  ASSERT_FALSE(out.stderr_bytes.empty());
  ::kill(static_cast<pid_t>(std::stol(out.stderr_bytes)), SIGKILL);
}

// A daemon started by the child keeps the output pipe open but writes nothing: the run ends with
// the child, long before the drain limit.
TEST(HostProcess, QuietBackgroundDescendantHoldingThePipeDoesNotHoldTheRun) {
  ProcessSpec spec = shell("echo started; sleep 300 & echo $! >&2; exit 4");
  spec.drain_limit = std::chrono::hours(1);
  auto out = run_ok(spec);
  end_left_behind(out);
  EXPECT_EQ(out.stdout_bytes, "started\n");
  EXPECT_EQ(out.exit_code, 4u);
  EXPECT_FALSE(out.timed_out);
  EXPECT_FALSE(out.drain_timed_out);
}

// One that keeps writing (every 10 ms, waiting with bash's own read so that no process start
// stretches the pause) would keep the run reading for ever: the drain limit ends it.
TEST(HostProcess, BackgroundWriterEndsTheRunAtTheDrainLimit) {
  ProcessSpec spec{
      .program = "/bin/bash",
      .args = {"-c",
               "echo started; (exec 3<> <(:); while :; do echo tick; read -t 0.01 -u 3; "
               "done) & echo $! >&2; exit 0"}};
  spec.drain_limit = std::chrono::milliseconds(300);
  auto out = run_ok(spec);
  end_left_behind(out);
  EXPECT_TRUE(out.drain_timed_out);
  EXPECT_FALSE(out.timed_out);
  EXPECT_EQ(out.exit_code, 0u);
  EXPECT_NE(out.stdout_bytes.find("tick\ntick\n"), std::string::npos) << out.stdout_bytes;
}

TEST(HostProcess, StreamedTextKeepsCharactersSplitAcrossWrites) {
  std::string text;
  ProcessSpec spec = shell("printf 'a\\347\\231'; sleep 0.2; printf '\\273\\377b'; printf 'E' >&2");
  spec.capture = false;
  spec.on_text = [&](OutputStream stream, std::string_view piece) {
    if (stream == OutputStream::standard_output) {
      text += piece;
    }
  };
  auto out = run_ok(spec);
  EXPECT_EQ(text,
            "a\xE7\x99\xBB\xEF\xBF\xBD"
            "b");
  EXPECT_TRUE(out.stdout_bytes.empty());
}

TEST(HostProcess, RawCommandLineTextIsRefusedHere) {
  ProcessSpec spec = shell("true");
  spec.raw_command_line_tail = "\"x\"";
  EXPECT_FALSE(native().run(spec).has_value());
}

}  // namespace
}  // namespace studio::host
