// The cleaned-output runners: the runtime CLI against its double, the script runners on real and
// table hosts.

#include <gtest/gtest.h>

#include "runtime/local_runners.hpp"
#include "runtime/program_location.hpp"
#include "fake_host.hpp"
#include "support/tessoran_double.hpp"

namespace studio::exec {
namespace {

using studio::testing::DoubleHome;

TEST(RunLocalTessoranCli, CleanedOutputOfBothStreams) {
  DoubleHome home;
  // The doctor rule lists only its first word and "..." yet must match the four-argument call
  // below.
  home.write_scenario({{"rules",
                        {{{"argv", {"doctor", "..."}},
                          {"stdout", "  first  \n\n\nprogress 10%\rprogress 100%\n"},
                          {"stderr", "\n  warning: slow disk\n"},
                          {"ansi", true},
                          {"cr", true}},
                         {{"argv", {"start"}}, {"stderr", "only on stderr\n"}}}}});
  // Every line is trimmed, blank lines are dropped, the carriage return splits one line into two,
  // and stderr follows stdout after a newline.
  EXPECT_EQ(run_local_tessoran_cli({"doctor", "--repair", "--non-interactive", "--yes"}),
            "first\nprogress 10%\nprogress 100%\nwarning: slow disk");
  // Output written only to stderr still counts as success and is returned.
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
  // With no output, the message is just the command words and the exit code.
  EXPECT_EQ(silent.error(), "tessoran gateway status failed (exit code: 1)");

  // The "*" in the rule matches one argument holding a space; the message shows the arguments
  // joined by spaces without quotes, then ". " and the cleaned output with the colour codes
  // removed.
  auto loud = run_local_tessoran_cli({"plugins", "install", "@scope/weixin plugin"});
  ASSERT_FALSE(loud.has_value());
  EXPECT_EQ(loud.error(),
            "tessoran plugins install @scope/weixin plugin failed (exit code: 2). Error: Plugin "
            "already exists\nhint: use update");
}

TEST(RunLocalTessoranCli, LocateFailurePassesThrough) {
  // Caches are cleared so the table host, which holds no tessoran binary, is searched and the
  // locate error passes through unchanged.
  reset_located_binary_caches_for_testing();
  testing::FakeHost h("linux");
  ScopedHostForTesting use(h);
  auto out = run_local_tessoran_cli({"status"});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), locate_error_text(Program::tessoran));
}

TEST(RunLocalTessoranCli, CrashStatusIsWrittenAsASignedNumber) {
  reset_located_binary_caches_for_testing();
  testing::FakeHost h("windows");
  h.vars = {{"PATH", "C:\\t"}};
  h.files = {"C:\\t\\tessoran.cmd"};
  h.answer.exit_code = 0xC0000005u;
  ScopedHostForTesting use(h);
  auto out = run_local_tessoran_cli({"status"});
  ASSERT_FALSE(out.has_value());
  // 0xC0000005 is 3221225477 unsigned; read as a signed 32-bit value it is 3221225477 − 4294967296
  // = -1073741819.
  EXPECT_EQ(out.error(), "tessoran status failed (exit code: -1073741819)");
  // Cleared again so the Windows path found here does not carry over into later tests.
  reset_located_binary_caches_for_testing();
}

TEST(RunBashCommand, OutputTrimmedAtTheEndsOnly) {
  DoubleHome home;
  // Only the outer blank space goes; the inner blank lines stay, and the stderr text follows after
  // a newline.
  EXPECT_EQ(run_bash_command("printf '\\n  a\\n\\n\\nb  \\n'; echo ' e ' >&2"), "a\n\n\nb\ne");
  // The runner builds PATH from the double's bin folder, the system folders, then folders under
  // the home.
  EXPECT_EQ(run_bash_command("echo \"$PATH\""),
            home.bin_dir() + ":/usr/bin:/bin:" + home.home() + "/.local/bin:" + home.home() +
                "/.npm-global/bin:/usr/local/bin:/opt/homebrew/bin");

  auto failed = run_bash_command("echo partial; exit 3");
  ASSERT_FALSE(failed.has_value());
  // On failure, the trimmed stdout follows the exit code after ". ".
  EXPECT_EQ(failed.error(), "bash command failed (exit code: 3). partial");
  EXPECT_EQ(run_bash_command("exit 1").error(), "bash command failed (exit code: 1)");
}

TEST(RunPowershellCommand, WindowsInvocationAndTexts) {
  testing::FakeHost h("windows");
  h.vars = {{"PATH", "C:\\t;C:\\u"}};
  h.answer = ProcessOutput{.exit_code = 0, .stdout_bytes = "\r\nok\r\n", .stderr_bytes = ""};
  ScopedHostForTesting use(h);
  EXPECT_EQ(run_powershell_command("Get-Date"), "ok");
  ASSERT_EQ(h.runs.size(), 1u);
  EXPECT_EQ(h.runs[0].program, "powershell");
  EXPECT_EQ(h.runs[0].args, (std::vector<std::string>{"-NoProfile", "-ExecutionPolicy", "Bypass",
                                                      "-Command", "Get-Date"}));
  ASSERT_EQ(h.runs[0].env.size(), 1u);
  // The host's PATH is passed through as the only environment entry.
  EXPECT_EQ(h.runs[0].env[0].second, "C:\\t;C:\\u");

  h.answer = ProcessOutput{.exit_code = 1, .stdout_bytes = "", .stderr_bytes = " denied "};
  EXPECT_EQ(run_powershell_command("x").error(),
            "PowerShell command failed (exit code: 1). denied");
  // A failure to start is reported with a "failed to run" prefix and no exit code, even though
  // answer is still set.
  h.start_error = "The system cannot find the file specified.";
  EXPECT_EQ(run_powershell_command("x").error(),
            "failed to run PowerShell command: The system cannot find the file specified.");
}

}  // namespace
}  // namespace studio::exec
