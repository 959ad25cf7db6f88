// The command texts and path rules that Windows would be handed, checked as text.

#include "host/windows_text.hpp"

#include <gtest/gtest.h>

namespace studio::host::windows {
namespace {

// Kept bare are commas, semicolons, equals signs, braces, colons, backslashes and non-ASCII
// letters. Quoted are the empty text, a space, a tab, the no-break and ideographic spaces the
// cases name, and cmd's & | ^ ( ) < >. A double quote inside an argument is doubled, as the JSON
// case shows.
TEST(QuoteCmdArg, QuotesOnlyWhatCmdWouldSplitOrInterpret) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"gateway", "gateway"},
      {"--json", "--json"},
      {"C:\\dir\\a,b;c=d{e}:f", "C:\\dir\\a,b;c=d{e}:f"},
      {"na\xC3\xAFve", "na\xC3\xAFve"},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"nbsp\xC2\xA0here", "\"nbsp\xC2\xA0here\""},
      {"ideographic\xE3\x80\x80space", "\"ideographic\xE3\x80\x80space\""},
      {"{\"channel\":\"telegram\"}", "\"{\"\"channel\"\":\"\"telegram\"\"}\""},
      {"a&b", "\"a&b\""},
      {"a|b", "\"a|b\""},
      {"a^b", "\"a^b\""},
      {"(x)", "\"(x)\""},
      {"<in>", "\"<in>\""},
  };
  for (const auto& c : cases) {
    auto quoted = quote_cmd_arg(c.in);
    ASSERT_TRUE(quoted.has_value()) << c.in;
    EXPECT_EQ(*quoted, c.out) << c.in;
  }
}

// cmd expands %VAR% and !VAR! inside double quotes and ends a command at a line break, so these
// cannot be passed through unchanged; the refusal never repeats the argument (it may be a token).
TEST(QuoteCmdArg, RefusesWhatNoQuotingCanCarry) {
  // Every refusal carries the same fixed kCmdArgRefused text, whether it is for a percent sign, an
  // exclamation mark or a line break.
  for (std::string bad : {"%PATH%", "50%", "hi!", "line\rbreak", "line\nbreak", "tok%en"}) {
    auto quoted = quote_cmd_arg(bad);
    ASSERT_FALSE(quoted.has_value()) << bad;
    EXPECT_EQ(quoted.error(), kCmdArgRefused);
  }
  // One refused argument fails the whole list.
  auto all = quote_cmd_args({"login", "--token", "secret%value"});
  ASSERT_FALSE(all.has_value());
  EXPECT_EQ(all.error().find("secret"), std::string::npos);
}

TEST(CliInvocation, CommandTextAndCommandLine) {
  auto plain = cli_command_text("C:\\Users\\me\\AppData\\Roaming\\npm\\tessoran.cmd",
                                {"models", "list", "--all", "--json"});
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, "C:\\Users\\me\\AppData\\Roaming\\npm\\tessoran.cmd models list --all --json");

  // The program path has a space, so the call goes through cmd /d /s /c with the whole command
  // passed as raw_tail. process_command_line wraps that tail in one more pair of quotes, which /s
  // has cmd strip before it runs the rest.
  auto spaced =
      cli_invocation("C:\\Program Files\\nodejs\\tessoran.cmd", {"gateway", "status", "--json"});
  ASSERT_TRUE(spaced.has_value());
  EXPECT_EQ(spaced->program, "cmd");
  EXPECT_EQ(spaced->args, (std::vector<std::string>{"/d", "/s", "/c"}));
  EXPECT_EQ(process_command_line(spaced->program, spaced->args, spaced->raw_tail),
            "cmd /d /s /c \"\"C:\\Program Files\\nodejs\\tessoran.cmd\" gateway status --json\"");

  // The JSON's quotes are doubled inside its own quotes, and an empty argument is kept as a quoted
  // empty pair.
  auto json_and_empty = cli_command_text(
      "C:\\t\\tessoran.cmd", {"gateway", "call", "--params", "{\"force\":false}", "", "x.y"});
  ASSERT_TRUE(json_and_empty.has_value());
  EXPECT_EQ(*json_and_empty,
            "C:\\t\\tessoran.cmd gateway call --params \"{\"\"force\"\":false}\" \"\" x.y");

  auto no_args = cli_command_text("C:\\Program Files\\t\\tessoran.exe", {});
  EXPECT_EQ(no_args.value_or(""), "\"C:\\Program Files\\t\\tessoran.exe\"");

  // A percent sign refuses the call whether it sits in an argument or in the program path itself.
  EXPECT_FALSE(cli_invocation("C:\\t\\tessoran.cmd", {"channels", "add", "--token", "a%b"}));
  EXPECT_FALSE(cli_invocation("C:\\100%\\tessoran.cmd", {"status"}));
}

// Quoting follows the usual Windows argument rules. Quotes are added only for a space or an empty
// text, and a double quote is escaped by a backslash. Backslashes right before a quote are
// doubled, so a\"b becomes a\\\"b, and a trailing backslash is doubled only when a closing quote
// follows it.
TEST(ProcessCommandLine, StandardArgumentQuoting) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "a\\\\\\\"b"},
      {"C:\\a b\\", "\"C:\\a b\\\\\""},
      {"C:\\no\\space\\", "C:\\no\\space\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote_process_arg(c.in), c.out) << c.in;
  }
  EXPECT_EQ(process_command_line("powershell", powershell_command_args("Write-Output 'a b'")),
            "powershell -NoProfile -ExecutionPolicy Bypass -Command \"Write-Output 'a b'\"");
}

TEST(WhereCommand, PlainNamesOnly) {
  // The name goes into a cmd /C text with both outputs sent to nul. An empty name, a space,
  // quotes, percent signs or any of & | > refuse the call.
  EXPECT_EQ(where_command_args("ssh"), (std::vector<std::string>{"/C", "where ssh >nul 2>nul"}));
  EXPECT_TRUE(where_command_args("winget.exe").has_value());
  for (std::string bad : {"", "a b", "a&calc", "x|y", "x>y", "\"q\"", "%x%"}) {
    EXPECT_FALSE(where_command_args(bad).has_value()) << bad;
  }
}

TEST(PathList, SplitAndJoin) {
  // Splitting keeps empty entries and near-duplicates as they stand, and a quoted entry may hold a
  // semicolon and loses its quotes. Joining quotes such an entry again, and a double quote inside
  // any entry makes joining fail.
  EXPECT_EQ(split_path_list("C:\\A;;C:\\A\\;C:\\B"),
            (std::vector<std::string>{"C:\\A", "", "C:\\A\\", "C:\\B"}));
  EXPECT_EQ(split_path_list("\"C:\\x;y\";C:\\B"), (std::vector<std::string>{"C:\\x;y", "C:\\B"}));

  EXPECT_EQ(join_path_list({"C:\\A", "C:\\x;y"}), "C:\\A;\"C:\\x;y\"");
  EXPECT_EQ(join_path_list({"C:\\A", "C:\\bad\"quote"}), std::nullopt);
}

// Drive letters compare without case, but the rest of the path compares with case. A trailing
// separator, / against \, doubled separators and inner . components are ignored. C:A is
// drive-relative and differs from C:\A, and .\bin differs from bin.
TEST(PathEquality, ComponentsDriveLetterAndSeparators) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"C:\\Tools", "c:\\Tools", true},  {"C:\\Tools", "C:\\Tools\\", true},
      {"C:\\Tools", "C:/Tools", true},   {"C:\\A\\\\B", "C:\\A\\B", true},
      {"C:\\A\\.\\B", "C:\\A\\B", true}, {"C:\\tools", "C:\\Tools", false},
      {"C:\\A", "D:\\A", false},         {"C:\\A", "C:A", false},
      {".\\bin", "bin", false},          {"\\\\srv\\share\\x", "\\\\srv\\share\\x\\", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paths_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
  }
}

TEST(VerbatimPrefix, Stripped) {
  EXPECT_EQ(strip_verbatim_prefix("\\\\?\\UNC\\server\\share\\x"), "\\\\server\\share\\x");
  EXPECT_EQ(strip_verbatim_prefix("\\\\?\\C:\\x"), "C:\\x");
  EXPECT_EQ(strip_verbatim_prefix("C:\\x"), "C:\\x");
  EXPECT_EQ(strip_verbatim_prefix("\\\\server\\share"), "\\\\server\\share");
}

TEST(CandidateBinDirs, PathThenFixedFolders) {
  std::map<std::string, std::string> vars = {
      {"PATH", "C:\\A;;C:\\A\\;C:\\B;C:\\Program Files\\nodejs"},
      {"LOCALAPPDATA", "C:\\Users\\me\\AppData\\Local"},
      {"APPDATA", "C:\\Users\\me\\AppData\\Roaming"},
      {"ProgramFiles", "C:\\Program Files"},
      {"NVM_HOME", "C:\\nvm"},
  };
  // The lookup reads vars by reference, so the reassignment below changes what the second call
  // sees.
  auto env = [&](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    return it == vars.end() ? std::nullopt : std::optional(it->second);
  };
  EXPECT_EQ(candidate_bin_dirs(env), (std::vector<std::string>{
                                         "C:\\A",
                                         "C:\\B",
                                         "C:\\Program Files\\nodejs",
                                         "C:\\Users\\me\\AppData\\Local\\Programs\\Tessoran",
                                         "C:\\Users\\me\\AppData\\Local\\Programs\\nodejs",
                                         "C:\\Users\\me\\AppData\\Roaming\\npm",
                                         "C:\\nvm",
                                     }));

  // Set but empty is used as it is; unset is skipped.
  vars = {{"LOCALAPPDATA", ""}, {"ProgramFiles(x86)", "C:\\Program Files (x86)"}};
  // Joined onto an empty LOCALAPPDATA, the Programs folders come out relative, and
  // ProgramFiles(x86) adds its own nodejs folder.
  EXPECT_EQ(candidate_bin_dirs(env), (std::vector<std::string>{
                                         "Programs\\Tessoran",
                                         "Programs\\nodejs",
                                         "C:\\Program Files (x86)\\nodejs",
                                     }));
}

}  // namespace
}  // namespace studio::host::windows
