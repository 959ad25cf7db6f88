// The local runners against the runtime CLI double and real children, and the cleaned-output
// runners on real and table hosts.

#include "runtime/local_runners.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "runtime/program_location.hpp"
#include "support/fake_host.hpp"
#include "support/tessoran_double.hpp"

namespace studio::runtime {
namespace {

using testing::DoubleHome;

// The arguments hold spaces, quotes, a shell variable name, non-ASCII bytes, % and ! and an empty
// string. The double logs the argv it received, so equality below shows that none was split,
// expanded or dropped.
TEST(RunLocalTessoranProcess, ArgumentsArriveExactlyAsGiven) {
  DoubleHome home;
  const std::vector<std::string> args = {"agents",
                                         "add",
                                         "my agent",
                                         "--workspace",
                                         "/tmp/work space/\"q\"/it's",
                                         "--model",
                                         "$HOME",
                                         "--bind",
                                         "\xE5\xBE\xAE\xE4\xBF\xA1:\xE7\x99\xBB",
                                         "--bind",
                                         "50%!",
                                         "",
                                         "--non-interactive",
                                         "--json"};
  auto out = run_local_tessoran_process(args);
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(out->exit_code, 0u);

  auto calls = home.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["argv"].get<std::vector<std::string>>(), args);
  // The child's standard input is not a terminal.
  EXPECT_EQ(calls[0]["stdinTty"], false);
  // The child's PATH: the candidate folders, then the folder the CLI link resolves to.
  std::string fixtures = std::filesystem::canonical(STUDIO_TEST_FIXTURES).string();
  std::string path = calls[0]["env"]["PATH"];
  EXPECT_TRUE(path.starts_with(home.bin_dir() + ":/usr/bin:/bin:" + home.home() + "/.local/bin"))
      << path;
  EXPECT_TRUE(path.ends_with(":" + fixtures)) << path;
}

TEST(RunLocalTessoranProcess, RawResultOfAFailedRun) {
  DoubleHome home;
  // A failed run is still a value here: the raw runner returns exit code 1 with both streams'
  // bytes, and only the cleaned runners turn a non-zero exit into an error.
  home.write_scenario({{"rules",
                        {{{"argv", {"status", "--all", "--usage", "--json"}},
                          {"json", {{"gateway", {{"reachable", false}}}}},
                          {"stderr", "warning: config has unknown keys\n"},
                          {"exit", 1}}}}});
  auto out = run_local_tessoran_process({"status", "--all", "--usage", "--json"});
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(out->exit_code, 1u);
  // The bytes are compared exactly, so nothing is trimmed or recoded.
  EXPECT_EQ(out->stdout_bytes, "{\n  \"gateway\": {\n    \"reachable\": false\n  }\n}\n");
  EXPECT_EQ(out->stderr_bytes, "warning: config has unknown keys\n");
}

TEST(RunLocalTessoranProcess, NoCliGivesTheLocateText) {
  // Built with false so that no CLI sits in the double's folder, as the locate failure below
  // requires.
  DoubleHome home(false);
  // These shared folders are searched too, so a real install there would be found and the expected
  // failure could not happen.
  for (const char* shared : {"/usr/local/bin/tessoran", "/opt/homebrew/bin/tessoran"}) {
    if (std::filesystem::exists(shared)) {
      GTEST_SKIP() << shared << " is installed on this machine";
    }
  }
  auto out = run_local_tessoran_process({"gateway", "status"});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(),
            "failed to locate local tessoran binary. The packaged app may not inherit your shell "
            "PATH; please ensure Tessoran is installed in a standard location such as "
            "/opt/homebrew/bin or /usr/local/bin.");
  // An empty call log shows that nothing was started.
  EXPECT_TRUE(home.calls().empty());
}

TEST(RunLocalTessoranProcess, CliThatCannotStart) {
  DoubleHome home(false);
  std::string cli = home.bin_dir() + "/tessoran";
  // The file exists and is executable, but its interpreter does not, so the start fails. The text
  // then names the path and the system's error message.
  std::ofstream(cli) << "#!/nonexistent/interpreter\n";
  std::filesystem::permissions(cli, std::filesystem::perms::owner_all);
  auto out = run_local_tessoran_process({"status"});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(),
            "failed to run local Tessoran binary '" + cli + "': No such file or directory");
}

// On a Windows host the CLI goes through cmd with one raw, quoted command text.
TEST(RunLocalTessoranProcess, WindowsHostRunsCmdWithTheQuotedCommandText) {
  // Located paths are cached process-wide, so they are cleared before and after faking a host;
  // otherwise an earlier test's hit would be reused.
  reset_located_binary_caches_for_testing();
  testing::FakeHost h("windows");
  h.vars = {{"PATH", "C:\\Program Files\\nodejs"}};
  h.files = {"C:\\Program Files\\nodejs\\tessoran.cmd"};
  h.answer.exit_code = 0;
  host::ScopedHostForTesting use(h);

  ASSERT_TRUE(run_local_tessoran_process({"gateway", "call", "--params", "{\"a\":1}", "m"}));
  ASSERT_EQ(h.runs.size(), 1u);
  EXPECT_EQ(h.runs[0].program, "cmd");
  EXPECT_EQ(h.runs[0].args, (std::vector<std::string>{"/d", "/s", "/c"}));
  // The whole tail is wrapped in one outer pair of quotes. The program path is quoted for its
  // space, and each quote inside an argument is doubled, so {"a":1} becomes "{""a"":1}". Words
  // without spaces or quotes stay bare.
  EXPECT_EQ(h.runs[0].raw_command_line_tail,
            "\"\"C:\\Program Files\\nodejs\\tessoran.cmd\" gateway call --params "
            "\"{\"\"a\"\":1}\" m\"");

  // The % is refused before anything runs, so the run count stays at one.
  auto refused = run_local_tessoran_process({"channels", "add", "--token", "abc%def"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            "failed to run local Tessoran binary 'C:\\Program Files\\nodejs\\tessoran.cmd': cannot "
            "pass an argument holding %, !, a carriage return or a line feed to cmd");
  EXPECT_EQ(h.runs.size(), 1u);
  reset_located_binary_caches_for_testing();
}

TEST(LocalCommandExists, RealFolders) {
  DoubleHome home;
  // Real folders are searched here: sh from the system and tessoran from the double's folder.
  EXPECT_TRUE(local_command_exists("sh"));
  EXPECT_TRUE(local_command_exists("tessoran"));
  EXPECT_FALSE(local_command_exists("no-such-program-here"));
}

TEST(RunLocalTessoranCli, CleanedOutputOfBothStreams) {
  DoubleHome home;
  // The "..." entry lets the rule match doctor with any further arguments, as the call below
  // shows. The expected text holds no escape codes or carriage returns, so the runner removes what
  // the ansi and cr options add.
  home.write_scenario({{"rules",
                        {{{"argv", {"doctor", "..."}},
                          {"stdout", "  first  \n\n\nprogress 10%\rprogress 100%\n"},
                          {"stderr", "\n  warning: slow disk\n"},
                          {"ansi", true},
                          {"cr", true}},
                         {{"argv", {"start"}}, {"stderr", "only on stderr\n"}}}}});
  // Each line is trimmed, blank lines are dropped, a carriage return splits a line, and stderr
  // follows stdout.
  EXPECT_EQ(run_local_tessoran_cli({"doctor", "--repair", "--non-interactive", "--yes"}),
            "first\nprogress 10%\nprogress 100%\nwarning: slow disk");
  // Output found only on stderr is still a successful answer.
  EXPECT_EQ(run_local_tessoran_cli({"start"}), "only on stderr");
}

TEST(RunLocalTessoranCli, NonZeroExitTexts) {
  DoubleHome home;
  home.write_scenario({{"rules",
                        {{{"argv", {"gateway", "status"}}, {"stdout", ""}, {"exit", 1}},
                         {{"argv", {"plugins", "install", "*"}},
                          {"stdout", "\x1b[31mError:\x1b[0m Plugin already exists\n"},
                          {"stderr", "  hint: use update\n"},
                          {"exit", 2}}}}});
  auto silent = run_local_tessoran_cli({"gateway", "status"});
  ASSERT_FALSE(silent.has_value());
  // With no output, the text holds only the command words and the exit code.
  EXPECT_EQ(silent.error(), "tessoran gateway status failed (exit code: 1)");

  auto loud = run_local_tessoran_cli({"plugins", "install", "@scope/weixin plugin"});
  ASSERT_FALSE(loud.has_value());
  // The arguments are joined with single spaces and are not quoted. The cleaned output of both
  // streams follows ". ", with the colour codes and leading spaces removed.
  EXPECT_EQ(loud.error(),
            "tessoran plugins install @scope/weixin plugin failed (exit code: 2). Error: Plugin "
            "already exists\nhint: use update");
}

TEST(RunLocalTessoranCli, LocateFailurePassesThrough) {
  reset_located_binary_caches_for_testing();
  testing::FakeHost h("linux");
  host::ScopedHostForTesting use(h);
  auto out = run_local_tessoran_cli({"status"});
  ASSERT_FALSE(out.has_value());
  // On a Linux host with no files, the locator fails, and its text is passed on unchanged.
  EXPECT_EQ(out.error(), locate_error_text(Program::tessoran));
}

TEST(RunLocalTessoranCli, CrashStatusIsWrittenAsASignedNumber) {
  reset_located_binary_caches_for_testing();
  testing::FakeHost h("windows");
  h.vars = {{"PATH", "C:\\t"}};
  h.files = {"C:\\t\\tessoran.cmd"};
  h.answer.exit_code = 0xC0000005u;
  host::ScopedHostForTesting use(h);
  auto out = run_local_tessoran_cli({"status"});
  ASSERT_FALSE(out.has_value());
  // 0xC0000005 read as a signed 32-bit number is 3221225477 - 4294967296 = -1073741819.
  EXPECT_EQ(out.error(), "tessoran status failed (exit code: -1073741819)");
  reset_located_binary_caches_for_testing();
}

// A bounded run that outlives its limit fails, whatever the child printed, with a text naming the
// limit; within it, the unbounded runners' answers and texts stay.
TEST(RunLocalTessoranCli, BoundedRunsEndAtTheirLimit) {
  DoubleHome home;
  const std::vector<std::string> args = {"status", "--all"};
  // The hang rule prints "partial" and never exits.
  home.write_scenario({{"rules", {{{"argv", args}, {"stdout", "partial\n"}, {"hang", true}}}}});
  auto text = run_local_tessoran_cli_within(args, std::chrono::seconds(1));
  ASSERT_FALSE(text);
  // The limit is written as its count of seconds.
  EXPECT_EQ(text.error(), "tessoran status --all timed out after 1 seconds");
  auto raw = run_local_tessoran_process_within(args, std::chrono::seconds(1));
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error(), "tessoran status --all timed out after 1 seconds");

  // Rewriting the scenario replaces the hang rule.
  home.write_scenario({{"rules", {{{"argv", args}, {"stderr", "boom\n"}, {"exit", 1}}}}});
  auto failed = run_local_tessoran_cli_within(args, std::chrono::seconds(30));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "tessoran status --all failed (exit code: 1). boom");
  auto finished = run_local_tessoran_process_within(args, std::chrono::seconds(30));
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_EQ(finished->exit_code, 1u);
}

TEST(RunBashCommand, OutputTrimmedAtTheEndsOnly) {
  DoubleHome home;
  // Each stream is trimmed only at its ends and the two are joined with a line break. Blank lines
  // inside, as between a and b, stay, unlike the CLI runner's cleaning.
  EXPECT_EQ(run_bash_command("printf '\\n  a\\n\\n\\nb  \\n'; echo ' e ' >&2"), "a\n\n\nb\ne");
  // Unlike the CLI run, this PATH is the candidate folders alone, ending at /opt/homebrew/bin,
  // with no resolved CLI folder added.
  EXPECT_EQ(run_bash_command("echo \"$PATH\""),
            home.bin_dir() + ":/usr/bin:/bin:" + home.home() + "/.local/bin:" + home.home() +
                "/.npm-global/bin:/usr/local/bin:/opt/homebrew/bin");

  auto failed = run_bash_command("echo partial; exit 3");
  ASSERT_FALSE(failed.has_value());
  // The failure text appends the trimmed stdout after ". ". With no output, only the code is
  // given.
  EXPECT_EQ(failed.error(), "bash command failed (exit code: 3). partial");
  EXPECT_EQ(run_bash_command("exit 1").error(), "bash command failed (exit code: 1)");
}

TEST(RunPowershellCommand, WindowsInvocationAndTexts) {
  testing::FakeHost h("windows");
  h.vars = {{"PATH", "C:\\t;C:\\u"}};
  h.answer = host::ProcessOutput{.exit_code = 0, .stdout_bytes = "\r\nok\r\n", .stderr_bytes = ""};
  host::ScopedHostForTesting use(h);
  EXPECT_EQ(run_powershell_command("Get-Date"), "ok");
  ASSERT_EQ(h.runs.size(), 1u);
  EXPECT_EQ(h.runs[0].program, "powershell");
  EXPECT_EQ(h.runs[0].args, (std::vector<std::string>{"-NoProfile", "-ExecutionPolicy", "Bypass",
                                                      "-Command", "Get-Date"}));
  // The child gets exactly one environment entry, whose value here equals the host's PATH.
  ASSERT_EQ(h.runs[0].env.size(), 1u);
  EXPECT_EQ(h.runs[0].env[0].second, "C:\\t;C:\\u");

  h.answer = host::ProcessOutput{.exit_code = 1, .stdout_bytes = "", .stderr_bytes = " denied "};
  EXPECT_EQ(run_powershell_command("x").error(),
            "PowerShell command failed (exit code: 1). denied");
  // A start failure gives the host's message after its own prefix, in place of an exit code.
  h.start_error = "The system cannot find the file specified.";
  EXPECT_EQ(run_powershell_command("x").error(),
            "failed to run PowerShell command: The system cannot find the file specified.");
}

}  // namespace
}  // namespace studio::runtime
