/*
 * Checks the text helpers, which split, trim and collect pieces of text and JSON. The line and
 * piece splitters either keep empty pieces or, in their trimmed forms, drop blank ones. The JSON
 * collectors keep trimmed non-blank strings and skip other values. The list builders keep input
 * order, except where map order or the byte order of keys decides it.
 */
#include "common/text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>

namespace studio {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Views = std::vector<std::string_view>;

// Trimming follows Unicode's White_Space property at both ends, not just ASCII, and spaces inside
// are kept.
TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_white_space(" \t\n a b \r\f"), "a b");
  // NBSP, ideographic space, line separator, NEL, en quad.
  EXPECT_EQ(trim_white_space("\xc2\xa0\xe3\x80\x80x\xe2\x80\xa8\xc2\x85\xe2\x80\x80"), "x");
  // Zero-width space and BOM are not White_Space; invalid bytes are kept.
  EXPECT_EQ(trim_white_space("\xe2\x80\x8bx\xef\xbb\xbf"), "\xe2\x80\x8bx\xef\xbb\xbf");
  // A lone invalid byte is kept as text while the spaces round it are trimmed, and an all-space
  // string becomes empty.
  EXPECT_EQ(trim_white_space(" \xff "), "\xff");
  EXPECT_EQ(trim_white_space("   "), "");
  // A continuation byte before a space is no character of its own.
  EXPECT_EQ(trim_white_space("\x80 "), "\x80");
}

// Lines end at each line feed, and one carriage return right before it is dropped. So "c\r\r\n"
// keeps one \r, a lone \r does not split, and a final line feed adds no empty last line.
TEST(Lines, SplitAtLineFeedsAndDropOneCarriageReturn) {
  EXPECT_THAT(collect_text_lines(""), IsEmpty());
  EXPECT_THAT(collect_text_lines("a\n"), ElementsAre("a"));
  EXPECT_THAT(collect_text_lines("a\n\n  b\r\nc\r\r\n"), ElementsAre("a", "", "  b", "c\r"));
  EXPECT_THAT(collect_text_lines("x\ry"), ElementsAre("x\ry"));
  EXPECT_THAT(collect_text_lines("\n"), ElementsAre(""));

  // The trimmed form trims each line and drops blank ones, here the all-space line and the empty
  // line.
  EXPECT_THAT(collect_trimmed_lines(" a \n   \n\tb\r\n\n"), ElementsAre("a", "b"));
  EXPECT_THAT(collect_trimmed_lines(""), IsEmpty());
}

TEST(Pieces, SeparatorRules) {
  // Pieces are split at a given code point, trimmed, and empty ones from doubled separators or at
  // the ends dropped; the second case uses a multi-byte separator.
  EXPECT_THAT(collect_trimmed_lines_of_text(" tools . web ..search ", U'.'),
              ElementsAre("tools", "web", "search"));
  EXPECT_THAT(
      collect_trimmed_lines_of_text("\xe2\x94\x82 Name \xe2\x94\x82 ok \xe2\x94\x82", U'\u2502'),
      ElementsAre("Name", "ok"));

  // Every field is kept as it is, empty ones included, even after a trailing separator, and empty
  // input gives one empty field.
  EXPECT_THAT(split_fields("config\tfile\t", '\t'), ElementsAre("config", "file", ""));
  EXPECT_THAT(split_fields("a\t\tb", '\t'), ElementsAre("a", "", "b"));
  EXPECT_THAT(split_fields("", '\t'), ElementsAre(""));
  EXPECT_THAT(split_fields(" x ", '\t'), ElementsAre(" x "));

  // Commas split the text and blank pieces are dropped, giving a JSON array of trimmed strings;
  // empty input gives an empty array.
  EXPECT_EQ(lines_to_json_strings(" a, b ,, ,c,"), nlohmann::json({"a", "b", "c"}));
  EXPECT_EQ(lines_to_json_strings(""), nlohmann::json::array());
}

TEST(CollectFirstLines, SkipsHeadingsAndBlanksUpToTheLimit) {
  std::string text = "# Title\n\n## Section\n";
  for (int i = 1; i <= 10; ++i) {
    text += "  line " + std::to_string(i) + "  \n";
  }
  Views first = collect_first_lines(text, 8);
  ASSERT_EQ(first.size(), 8u);
  EXPECT_EQ(first.front(), "line 1");
  EXPECT_EQ(first.back(), "line 8");
  // A heading is recognised after leading spaces, and a limit of zero gives nothing.
  EXPECT_THAT(collect_first_lines("  # indented heading\nbody", 8), ElementsAre("body"));
  EXPECT_THAT(collect_first_lines("a\nb", 0), IsEmpty());
}

// Every run of digits becomes one number, whatever text lies between, and leading zeros do not
// matter.
TEST(CollectVersionPieces, ReadsDigitRuns) {
  EXPECT_THAT(collect_version_pieces("1.10.2-beta.3"), ElementsAre(1u, 10u, 2u, 3u));
  EXPECT_THAT(collect_version_pieces("v2026.1.5"), ElementsAre(2026u, 1u, 5u));
  EXPECT_THAT(collect_version_pieces("no digits"), IsEmpty());
  // The first run is the largest 64-bit unsigned value and is kept. The next is one more and is
  // dropped, not wrapped, and reading goes on to 7.
  EXPECT_THAT(collect_version_pieces("18446744073709551615.18446744073709551616.7"),
              ElementsAre(18446744073709551615u, 7u));
  EXPECT_THAT(collect_version_pieces("007"), ElementsAre(7u));
}

// Only empty texts are dropped; a single space counts as content.
TEST(SmallLists, NonEmptyTextsWordsAndPorts) {
  EXPECT_THAT(collect_non_empty_texts("", "err"), ElementsAre("err"));
  EXPECT_THAT(collect_non_empty_texts("out", "err"), ElementsAre("out", "err"));
  EXPECT_THAT(collect_non_empty_texts("", ""), IsEmpty());
  EXPECT_THAT(collect_non_empty_texts(" ", ""), ElementsAre(" "));

  std::array<std::string_view, 2> words{"gateway", "status"};
  EXPECT_THAT(to_owned_strings(words), ElementsAre("gateway", "status"));
  std::array<std::uint16_t, 3> ports{22, 2222, 65535};
  EXPECT_THAT(port_texts(ports), ElementsAre("22", "2222", "65535"));
}

TEST(JsonLists, StringsKeysAndEntries) {
  nlohmann::json items = {" a ", 1, nullptr, "   ", "b", true, nlohmann::json::object(), ""};
  // Only string elements are kept, trimmed, with blank ones dropped; numbers, null, booleans and
  // objects are skipped. A value that is not an array gives nothing, and the reference form yields
  // the same texts.
  EXPECT_THAT(collect_json_strings(items), ElementsAre("a", "b"));
  EXPECT_THAT(collect_json_string_refs(items), ElementsAre("a", "b"));
  EXPECT_THAT(collect_json_strings("not an array"), IsEmpty());

  nlohmann::json missing = {{"bins", {"git", " jq "}},
                            {"anyBins", nlohmann::json::array()},
                            {"env", {"TOKEN"}},
                            {"config", "x"},
                            {"os", {" ", 3}}};
  // One key's list becomes "key: a, b" with trimmed names, and a missing key gives no text.
  EXPECT_EQ(join_skill_names(missing, "bins"), std::optional<std::string>("bins: git, jq"));
  EXPECT_EQ(join_skill_names(missing, "nope"), std::nullopt);
  std::array<std::string_view, 5> keys{"bins", "anyBins", "env", "config", "os"};
  // Keys are visited in the order given, and a key yields an entry only when its list holds a
  // non-blank string. The empty anyBins, the plain string config and os with a blank and a number
  // give none.
  EXPECT_THAT(collect_joined_json_string_lists(missing, keys),
              ElementsAre("bins: git, jq", "env: TOKEN"));

  nlohmann::json object = nlohmann::json::parse(R"({"b": 2, "a": 1, "B": 3, "\u00e9": 4})");
  std::vector<int> values;
  for (const nlohmann::json* value : collect_btree_entries(object)) {
    values.push_back(value->get<int>());
  }
  EXPECT_THAT(values, ElementsAre(3, 1, 2, 4));  // "B" < "a" < "b" < "é" in byte order
  // A value that is not an object yields no entries.
  EXPECT_THAT(collect_btree_entries(nlohmann::json::array({1})), IsEmpty());
}

TEST(RecordLists, ItemsWithoutARecordAreDropped) {
  std::vector<int> numbers{1, -2, 3, -4};
  // Items are mapped in order, and those mapped to nullopt are left out, so -2 and -4 vanish.
  auto kept = collect_items(numbers, [](int n) -> std::optional<std::string> {
    if (n < 0)
      return std::nullopt;
    return std::to_string(n);
  });
  EXPECT_THAT(kept, ElementsAre("1", "3"));

  std::map<std::string, std::string> by_key{{"b", "2"}, {"a", "1"}};
  // Values come out in the map's key order, "a" before "b", not in the order written.
  EXPECT_THAT(collect_map_entries(by_key), ElementsAre("1", "2"));
}

}  // namespace
}  // namespace studio
