/*
 * Tests the text builders used to run commands in a terminal: PowerShell quoting and invocations,
 * ssh word lists, POSIX shell quoting with file removal afterwards, Tcl word quoting, and the
 * expect script that types a saved password into ssh. Two tests pass the generated text to a real
 * tclsh or expect, and skip when that program is missing, so the quoting is judged by the
 * interpreter itself and not only by comparing strings. run_against_stand_in replaces ssh with a
 * small bash script that records whatever it is typed.
 */
#include "runtime/terminal_text.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.hpp"

namespace studio::runtime {
namespace {

using Words = std::vector<std::string>;

// Runs a shell command line, answering its exit status.
int run_shell(const std::string& command) {
  // std::system gives a wait status. A command killed by a signal counts as -1, never as an exit
  // code.
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PowershellText, QuotesLiterallyAndBuildsTheInvocation) {
  // Words go inside single quotes, and each single quote inside a word is doubled.
  EXPECT_EQ(powershell_quote("it's"), "'it''s'");
  EXPECT_EQ(powershell_quote(""), "''");
  // The & operator runs the quoted program, and each argument is quoted on its own.
  EXPECT_EQ(powershell_cli_invocation_text(R"(C:\Program Files\tessoran.cmd)",
                                           {"channels", "login", "--name", "o'neil"}),
            R"(& 'C:\Program Files\tessoran.cmd' 'channels' 'login' '--name' 'o''neil')");
  EXPECT_EQ(powershell_cli_invocation_text("P", {}), "& 'P'");
  // The empty word after start is its window title, and -NoExit keeps the window open after the
  // command ends.
  EXPECT_EQ(powershell_window_args("& 'x'"),
            (Words{"/C", "start", "", "powershell", "-NoProfile", "-ExecutionPolicy", "Bypass",
                   "-NoExit", "-Command", "& 'x'"}));
  // The removal follows a semicolon, so it runs whether the command succeeds or fails.
  EXPECT_EQ(powershell_run_then_remove({"ssh", "-i", "C:\\k"}, {"C:\\k"}),
            "& 'ssh' '-i' 'C:\\k'; Remove-Item -LiteralPath 'C:\\k' -Force -ErrorAction "
            "SilentlyContinue");
}

TEST(SshTerminalWords, OptionsTunnelKeyAndTarget) {
  struct Case {
    const char* name;
    SshTerminalTarget target;
    Words expected;
  };
  const Case cases[] = {
      {"default port, nothing else",
       {"u", "h", 22, std::nullopt, std::nullopt, "tessoran channels login"},
       {"ssh", "-t", "-o", "StrictHostKeyChecking=accept-new", "-p", "22", "u@h",
        "tessoran channels login"}},
      {"tunnel right after the port",
       {"u", "h", 2222, 1455, std::nullopt, "cmd"},
       {"ssh", "-t", "-o", "StrictHostKeyChecking=accept-new", "-p", "2222", "-o",
        "ExitOnForwardFailure=yes", "-L", "1455:127.0.0.1:1455", "u@h", "cmd"}},
      {"tunnel port 0 is none",
       {"u", "h", 22, 0, std::nullopt, "cmd"},
       {"ssh", "-t", "-o", "StrictHostKeyChecking=accept-new", "-p", "22", "u@h", "cmd"}},
      {"key before the target",
       {"u", "h", 22, 1455, "/tmp/k.pem", ""},
       {"ssh", "-t", "-o", "StrictHostKeyChecking=accept-new", "-p", "22", "-o",
        "ExitOnForwardFailure=yes", "-L", "1455:127.0.0.1:1455", "-i", "/tmp/k.pem", "u@h", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ssh_terminal_words(c.target), c.expected) << c.name;
  }
}

TEST(PosixCommandText, QuotesEveryWordAndRemovesFilesAfterwards) {
  // Every word is single-quoted, and an inner quote becomes '"'"': close the quote, add a
  // double-quoted quote, then reopen.
  EXPECT_EQ(posix_command_text({"ssh", "it's", "a b"}), R"('ssh' 'it'"'"'s' 'a b')");
  EXPECT_EQ(posix_run_then_remove({"ssh", "-i", "/t/k"}, {"/t/k"}),
            "'ssh' '-i' '/t/k'; rm -f '/t/k'");
  EXPECT_EQ(posix_run_then_remove({"expect", "/t/s"}, {"/t/s", "/t/p"}),
            "'expect' '/t/s'; rm -f '/t/s' '/t/p'");
  // With no files to remove, no rm part is appended.
  EXPECT_EQ(posix_run_then_remove({"ssh"}, {}), "'ssh'");
}

TEST(TclWords, PlainWordsStayInBraces) {
  // Words that need no escaping are simply braced, one word per pair of braces.
  EXPECT_EQ(tcl_brace_quote({"ssh", "-t", "-o", "StrictHostKeyChecking=accept-new", "-p", "22"}),
            "{ssh} {-t} {-o} {StrictHostKeyChecking=accept-new} {-p} {22}");
  EXPECT_EQ(tcl_word(""), "{}");
  // A word whose braces are balanced stays braced. An unbalanced brace or a backslash switches to
  // backslash escaping, which doubles the backslash in "x\\y".
  EXPECT_EQ(tcl_word("a {b} c"), "{a {b} c}");
  EXPECT_EQ(tcl_word("a{b"), "a\\{b");
  EXPECT_EQ(tcl_word("x\\y"), "x\\\\y");
}

// Tcl itself must read every word back exactly as it was given, whatever it holds.
TEST(TclWords, TclReadsEveryWordBackUnchanged) {
  if (run_shell("command -v tclsh >/dev/null") != 0) {
    GTEST_SKIP() << "tclsh is not installed";
  }
  testing::TempDir dir;
  const Words words = {
      "plain",
      "",
      "two words",
      "a{b",
      "a}b",
      "}{",
      "{a}",
      "x\\y",
      "ends\\",
      "$HOME",
      "[exec id]",
      "q\"uote;d",
      "tab\tx",
      "line\nfeed",
      "cr\rx",
      "ümlaut 测试",
      "{*}",
      "# not a comment",
      "bash -lc 'echo ${X:-y} \"$(id)\"'",
  };
  // Binary UTF-8 output, with a NUL after each word, lets the output be compared byte for byte,
  // newlines and tabs included.
  std::string script = "fconfigure stdout -translation binary -encoding utf-8\n";
  script += "foreach w [list " + tcl_brace_quote(words) + "] { puts -nonewline \"$w\\0\" }\n";
  testing::write_text(dir.path() / "words.tcl", script);
  ASSERT_EQ(run_shell("tclsh " + (dir.path() / "words.tcl").string() + " > " +
                      (dir.path() / "out").string()),
            0);
  std::string expected;
  for (const auto& word : words) {
    expected += word + '\0';
  }
  EXPECT_EQ(testing::read_text(dir.path() / "out"), expected);
}

// The script keeps only the password file's path. It deletes that file and spawns the ssh words
// through {*}[list ...], so the words are spliced in exactly as quoted.
TEST(ExpectScript, HoldsNoPasswordAndDeletesItsFile) {
  Words spawn = {"ssh", "-t", "-o", "StrictHostKeyChecking=accept-new", "-p", "22", "u@h", "cmd"};
  std::string script =
      ssh_password_expect_script(ExpectScriptKind::terminal, spawn, "/tmp/p w.txt", "u", "h");
  EXPECT_TRUE(
      script.starts_with("#!/usr/bin/expect -f\nset timeout 60\nmatch_max 100000\n"
                         "set passwordFile {/tmp/p w.txt}\n"));
  EXPECT_NE(script.find("file delete -- $passwordFile\n"), std::string::npos);
  EXPECT_NE(script.find("spawn {*}[list {ssh} {-t} {-o} {StrictHostKeyChecking=accept-new} {-p} "
                        "{22} {u@h} {cmd}]\n"),
            std::string::npos);
  // Only the prompt of ssh itself is answered: no host-key answer, no generic pass-phrase rule.
  EXPECT_EQ(script.find("yes"), std::string::npos);
  EXPECT_EQ(script.find("passphrase"), std::string::npos);
  // The visible terminal also stops waiting once the remote side is plainly logged in.
  EXPECT_NE(script.find("Tessoran\\ 20"), std::string::npos);
  // The pseudo-terminal form leaves out the terminal form's check for a completed login.
  std::string pty =
      ssh_password_expect_script(ExpectScriptKind::pseudo_terminal, spawn, "/p", "u", "h");
  EXPECT_EQ(pty.find("Tessoran"), std::string::npos);
}

// A stand-in for `ssh` on a pseudo-terminal: it shows a prompt, notes what it read, then asks
// again the way a remote program might and notes that answer too, and exits with 7.
struct PromptRun {
  int exit_code;
  std::string answers;
  bool password_file_left;
};

PromptRun run_against_stand_in(ExpectScriptKind kind, const std::string& first_prompt) {
  testing::TempDir dir;
  auto password_file = dir.path() / "pw.txt";
  auto answers = dir.path() / "answers";
  // The blanks and newline around the secret are written on purpose: "[s3cret]" in the answers
  // shows they were trimmed before typing.
  testing::write_text(password_file, "  s3cret  \n");
  std::string stand_in =
      "printf '%s' \"$0\"; if read -r -t 2 p; then echo \"first:[$p]\"; else echo first:none; fi "
      ">>\"$1\"; printf 'Password: '; if read -r -t 1 q; then echo \"later:[$q]\"; else echo "
      "later:none; fi >>\"$1\"; exit 7";
  // Exit code 7 lets the caller check that expect passes ssh's exit code through.
  Words spawn = {"bash", "-c", stand_in, first_prompt, answers.string()};
  testing::write_text(
      dir.path() / "login.expect",
      ssh_password_expect_script(kind, spawn, password_file.string(), "Dev.User", "Host-1"));
  int code = run_shell("expect " + (dir.path() / "login.expect").string() + " </dev/null >" +
                       (dir.path() / "out").string() + " 2>&1");
  return {code, testing::read_text(answers), std::filesystem::exists(password_file)};
}

// Both prompt shapes ssh uses are answered, "user@host's password:" and "(user@host) Password:"
// after a banner, and the second shape matches despite its different letter case. The answer is
// typed once only, shown by "later:none", and the password file is gone afterwards.
TEST(ExpectScript, AnswersOnlySshsOwnPromptOnce) {
  if (run_shell("command -v expect >/dev/null") != 0) {
    GTEST_SKIP() << "expect is not installed";
  }
  for (auto kind : {ExpectScriptKind::terminal, ExpectScriptKind::pseudo_terminal}) {
    for (const std::string prompt :
         {"Dev.User@Host-1's password: ", "banner\r\n(dev.user@host-1) Password: "}) {
      PromptRun run = run_against_stand_in(kind, prompt);
      EXPECT_EQ(run.exit_code, 7) << prompt;
      EXPECT_EQ(run.answers, "first:[s3cret]\nlater:none\n") << prompt;
      EXPECT_FALSE(run.password_file_left);
    }
  }
}

TEST(ExpectScript, LeavesOtherPromptsToTheUser) {
  if (run_shell("command -v expect >/dev/null") != 0) {
    GTEST_SKIP() << "expect is not installed";
  }
  // A remote program's prompt, or one for another login, is not the one ssh shows here.
  for (const std::string prompt :
       {"Password: ", "other@Host-1's password: ", "x Dev.User@Host-1's password: "}) {
    PromptRun run = run_against_stand_in(ExpectScriptKind::terminal, prompt);
    EXPECT_EQ(run.exit_code, 7) << prompt;
    EXPECT_EQ(run.answers, "first:none\nlater:none\n") << prompt;
    EXPECT_FALSE(run.password_file_left);
  }
}

}  // namespace
}  // namespace studio::runtime
