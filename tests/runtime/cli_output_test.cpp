/*
 * Checks the helpers that turn raw CLI output into usable text and JSON: stripping terminal
 * escapes, cleaning and joining lines, joining the two process streams, and finding the first
 * complete JSON value or object amid log lines. Most tests are tables whose case names go into
 * failure messages, so a broken case names itself.
 */
#include "runtime/cli_output.hpp"

#include <gtest/gtest.h>

#include <string>

namespace studio::runtime {
namespace {

struct CleanCase {
  const char* name;
  std::string input;
  std::string expected;
};

// An ESC followed by '[' drops the whole sequence up to its final letter, taking a line break or
// non-ASCII bytes inside with it, or runs to the end when cut off; a lone ESC is dropped by
// itself, so a title sequence keeps its text.
TEST(StripAnsiEscapes, RemovesControlSequencesAndLoneEscapes) {
  const CleanCase cases[] = {
      {"colour around a word", "\x1b[32mok\x1b[0m", "ok"},
      {"parameters and intermediates", "a\x1b[1;31;4mb\x1b[?25lc\x1b[2 qd", "abcd"},
      {"title keeps its text and BEL", "\x1b]0;title\x07rest", "]0;title\x07rest"},
      {"sequence cut off at the end", "keep\x1b[3", "keep"},
      {"line break inside a sequence is dropped", "a\x1b[1\n2mb", "ab"},
      {"escape before a line feed", "x\x1b\ny", "x\ny"},
      {"escape at the very end", "tail\x1b", "tail"},
      {"escape escape bracket", "a\x1b\x1b[31mb", "ab"},
      {"non-ASCII inside a sequence goes whole", "a\x1b[\xc3\xa9mb", "ab"},
      {"plain text untouched", "h\xc3\xa9llo [1] {x}", "h\xc3\xa9llo [1] {x}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strip_ansi_escapes(c.input), c.expected) << c.name;
  }
}

// Lines are cut at CR LF, lone CR and LF; escapes are stripped, each line is trimmed, Unicode
// blanks included, empty lines are dropped, and the rest are joined by a line feed.
TEST(NormalizeCliOutput, CleansLinesAndJoinsThem) {
  const CleanCase cases[] = {
      {"CR LF", "a\r\nb", "a\nb"},
      {"bare CR", "a\rb", "a\nb"},
      {"indents and blank runs", "  a  \n\n\n\t b\t\n   \n", "a\nb"},
      {"progress line rewritten", "10%\r50%\r100%\n", "10%\n50%\n100%"},
      {"escapes then trimming", "\x1b[32m  ok  \x1b[0m\n", "ok"},
      {"only escapes and blanks", "\x1b[2K \r\n\t\x1b[0m", ""},
      {"unicode blanks trimmed", "\xe3\x80\x80x\xc2\xa0", "x"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_cli_output(c.input), c.expected) << c.name;
  }
}

// Each stream is decoded with bad bytes replaced and trimmed at both ends, and the non-empty ones
// are joined by a line feed, stdout first.
TEST(JoinProcessOutput, TrimsDecodesAndJoinsNonEmptyStreams) {
  EXPECT_EQ(join_process_output("", "  oops \n"), "oops");
  EXPECT_EQ(join_process_output(" out\n", "err\n"), "out\nerr");
  EXPECT_EQ(join_process_output("out", " \n"), "out");
  EXPECT_EQ(join_process_output("", ""), "");
  // The invalid byte 0xFF becomes the replacement character.
  EXPECT_EQ(join_process_output("a\xff", ""), "a\xef\xbf\xbd");
  // Nothing inside the texts is cleaned.
  EXPECT_EQ(join_process_output("\x1b[1mx\r\n\ny", ""), "\x1b[1mx\r\n\ny");
}

// The whole text is tried first; failing that, each '{' or '[' is tried in turn and the first
// complete value wins, so "[2]" on a log line is taken, while "[gateway]" fails and the search
// moves on.
TEST(ParseCliJsonOutput, FindsTheFirstCompleteValue) {
  struct Case {
    const char* name;
    std::string output;
    nlohmann::json expected;
  };
  const Case cases[] = {
      {"whole text, any value", "  42 \n", 42},
      {"whole text string", "\"done\"", "done"},
      {"whole text null", "null", nullptr},
      {"pretty object after log lines",
       "Starting...\nloading plugins\n{\n  \"ok\": true,\n  \"list\": [1, 2]\n}\n",
       {{"ok", true}, {"list", {1, 2}}}},
      {"log tag in brackets first", "[gateway] ready\n{\"a\": 1}", {{"a", 1}}},
      {"small array on a log line wins", "[2] retries left\n{\"a\": 1}", {2}},
      {"trailer after the object", "{\"a\": [1]}\nDone in 3s.", {{"a", {1}}}},
      {"brace in a log line costs one try", "warn {not json\n[\"x\"]", {"x"}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_cli_json_output(c.output);
    ASSERT_TRUE(parsed.has_value()) << c.name << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.name;
  }
}

TEST(ParseCliJsonOutput, FailsWithTheTwoTexts) {
  // Blank or empty text gives the empty-output text; text with no complete value gives the
  // parse-failure text.
  EXPECT_EQ(parse_cli_json_output(" \n\t ").error(), "Tessoran command returned empty output");
  EXPECT_EQ(parse_cli_json_output("").error(), "Tessoran command returned empty output");
  // Unclosed containers and an object with an unquoted key hold no complete value.
  for (const char* output : {"no json here", "{\"a\": 1", "[1, 2", "{a: 1}"}) {
    EXPECT_EQ(parse_cli_json_output(output).error(), "failed to parse JSON from Tessoran output")
        << output;
  }
}

// parse_cli_json_object passes over values that are not objects, so arrays and numbers on log
// lines before the report are skipped.
TEST(ParseCliJsonObject, TakesTheReportNotAValueOnALogLine) {
  const nlohmann::json report = {{"securityAudit", {{"findings", {{{"checkId", "fs.perm"}}}}}}};
  const std::string text = report.dump(2);
  struct Case {
    const char* name;
    std::string output;
  };
  const Case cases[] = {
      {"the report alone", text},
      {"an empty array on a log line", "Loaded plugins: []\n" + text},
      {"a small array", "retries: [2]\n" + text},
      {"a number", "7\n" + text},
      {"a log tag and a trailer", "[gateway] ready\n" + text + "\nDone in 3s."},
  };
  for (const auto& c : cases) {
    auto parsed = parse_cli_json_object(c.output);
    ASSERT_TRUE(parsed.has_value()) << c.name << ": " << parsed.error();
    EXPECT_EQ(*parsed, report) << c.name;
  }
  // An object inside an array is the first object; a whole value that is no object holds none.
  EXPECT_EQ(*parse_cli_json_object("[{\"a\": 1}]"), nlohmann::json({{"a", 1}}));
  for (const char* output : {"[]", "7", "\"done\"", "Loaded plugins: []", "{\"a\": 1"}) {
    EXPECT_EQ(parse_cli_json_object(output).error(), "failed to parse JSON from Tessoran output")
        << output;
  }
  // Blank text gives the empty-output text, as it does for parse_cli_json_output.
  EXPECT_EQ(parse_cli_json_object("  ").error(), "Tessoran command returned empty output");
}

}  // namespace
}  // namespace studio::runtime
