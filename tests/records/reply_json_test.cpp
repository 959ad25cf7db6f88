// Replies of outside web services are read straight from their text: keys in text order, a repeated
// field fails, nesting is bounded and nothing but blanks may follow the document.

#include <gtest/gtest.h>

#include "records/record.hpp"

namespace studio::records {
namespace {

// Only slug is required. The other two fields are written back as null when the reply leaves them
// out.
struct Hit {
  std::string slug;
  std::optional<std::string> display_name;
  std::optional<std::uint64_t> updated_at;
  static constexpr std::string_view record_name = "Hit";
  static constexpr auto fields() {
    return std::tuple{field("slug", &Hit::slug), field("displayName", &Hit::display_name),
                      field("updatedAt", &Hit::updated_at)};
  }
};

struct Reply {
  std::vector<Hit> results;
  static constexpr std::string_view record_name = "Reply";
  static constexpr auto fields() { return std::tuple{field("results", &Reply::results)}; }
};

// read_reply takes the raw body rather than a parsed value, so it can see duplicate keys and any
// text after the document.
std::string outcome(std::string_view body) {
  auto r = read_reply<Reply>(body);
  return r ? write(*r) : r.error();
}

// Gives depth opening brackets followed by as many closing ones, so nested(2) is "[[]]".
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(ReplyReader, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"results":[]})", R"({"results":[]})"},
      {" \r\n\t{\"results\":[]}\n ", R"({"results":[]})"},
      {R"({"n":1,"results":[{"slug":"a","x":{"y":[1,2,{"z":null}]}}],"more":[true]})",
       R"({"results":[{"slug":"a","displayName":null,"updatedAt":null}]})"},
      {R"({"results":[{"slug":"a"},{"slug":"a"}]})",
       R"({"results":[{"slug":"a","displayName":null,"updatedAt":null},{"slug":"a","displayName":null,"updatedAt":null}]})"},
      {R"({"results":[{"slug":"a","updatedAt":1700000000000}]})",
       R"({"results":[{"slug":"a","displayName":null,"updatedAt":1700000000000}]})"},
      {R"({})", "missing field `results`"},
      {R"({"results":[{"displayName":"x"}]})", "missing field `slug`"},
      {R"({"results":[{"slug":"a","slug":"b"}]})", "duplicate field `slug`"},
      {R"({"results":[],"results":[]})", "duplicate field `results`"},
      {R"({"results":[{"slug":"a","updatedAt":1.5}]})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"results":[{"slug":"a","updatedAt":1e3}]})",
       "invalid type: floating point `1000.0`, expected u64"},
      {R"({"results":[{"slug":"a","updatedAt":-1}]})", "invalid value: integer `-1`, expected u64"},
      {R"({"results":[{"slug":"a","updatedAt":"1"}]})",
       R"(invalid type: string "1", expected u64)"},
      {R"({"results":[]}x)", "trailing characters"},
      {R"({"results":[]} {})", "trailing characters"},
      {R"([[]])", R"({"results":[]})"},
      {R"([])", "invalid length 0, expected struct Reply with 1 element"},
      {R"("x")", R"(invalid type: string "x", expected struct Reply)"},
      {R"({"results":[{"slug":"\u00e9\ud83d\ude00"}]})",
       R"({"results":[{"slug":"é😀","displayName":null,"updatedAt":null}]})"},
  };
  for (const auto& [body, expected] : cases) {
    EXPECT_EQ(outcome(body), expected) << body;
  }
}

// Only failure is asserted, not its text. Each body breaks one rule: empty or cut-off text, a
// trailing comma, single quotes, a leading zero, a raw control character, an unknown escape, a
// lone high surrogate, an invalid byte, a misspelled literal, or a number ending in ".".
TEST(ReplyReader, MalformedBodiesFail) {
  for (std::string_view body :
       {"", "{", R"({"results":[})", R"({"results":[],})", R"({'results':[]})", R"({"results":01})",
        "{\"results\":[\"\x01\"]}", R"({"results":["\x"]})", R"({"results":["\ud800"]})",
        "{\"results\":[\"\xff\"]}", R"({"results":[tru]})", R"({"results":[1.]})"}) {
    EXPECT_FALSE(read_reply<Reply>(body)) << body;
  }
}

// The outer object is level 1, so nested(127) reaches level 128 and passes, while nested(128)
// reaches 129 and fails.
TEST(ReplyReader, NestingLimitInsideSkippedValues) {
  // The reply object is the first level; a skipped value may reach level 128 and not beyond.
  std::string ok = R"({"skip":)" + nested(127) + R"(,"results":[]})";
  std::string deep = R"({"skip":)" + nested(128) + R"(,"results":[]})";
  EXPECT_EQ(outcome(ok), R"({"results":[]})");
  EXPECT_EQ(outcome(deep), "recursion limit exceeded");
  // Far deeper input fails the same way instead of exhausting the stack.
  EXPECT_EQ(outcome(R"({"skip":)" + nested(100000) + "}"), "recursion limit exceeded");
}

}  // namespace
}  // namespace studio::records
