/*
 * Checks parse_json5 against nlohmann::json. Strict JSON must give the same value and the same
 * number kinds as json::parse. The JSON5 forms must map to fixed expected values, and rejected
 * text must fail with an exact message that gives a 1-based line and column. Deep nesting must not
 * overflow the stack, and an optional depth limit must be honoured. parse_ok fails the current
 * test with the parser's message whenever parsing fails.
 */
#include "runtime/json5.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace studio::runtime {
namespace {

using json = nlohmann::json;

// On failure this returns a null json instead of touching the empty optional, so the caller's
// comparison also fails without crashing.
json parse_ok(std::string_view text) {
  Json5Error error;
  auto value = parse_json5(text, &error);
  EXPECT_TRUE(value.has_value()) << text << ": " << error.message;
  return value.value_or(json());
}

TEST(Json5, StrictJsonGivesTheStrictReadersValueAndKinds) {
  // The first text packs number edge cases. 18446744073709551616 is one past the uint64 maximum
  // and -9223372036854775809 is one below the int64 minimum, so the reference reader stores them
  // as doubles. Whatever json::parse does with the repeated "dup" key, parse_json5 must do the
  // same.
  const char* texts[] = {
      R"({"a": [1, -1, 0, -0, 1.5, -0.0, 1e2, 1E-2, 12345678901234567890, 18446744073709551616,
               -9223372036854775808, -9223372036854775809, 0.1, 5e-324, 1.7976931348623157e308],
          "s": "q\"\\\/\b\f\n\r\t\u0000\u00e9\ud83d\ude00 \u2028",
          "dup": 1, "dup": {"x": null}, "t": true, "f": false, "": ""})",
      "  \"lone\"  ",
      "[]",
      "{}",
      "[[[]]]",
      "\xef\xbb\xbf{\"bom\": 1}",
      "-1",
      "0",
  };
  for (const char* text : texts) {
    json expected = json::parse(text);
    json got = parse_ok(text);
    // Equal values are not enough, because json compares -0 and -0.0 as equal while dump prints
    // them differently.
    EXPECT_EQ(got, expected) << text;
    // Same number kinds, not only equal values: the written file must not change form.
    EXPECT_EQ(got.dump(), expected.dump()) << text;
  }
}

TEST(Json5, ReadsTheJson5Forms) {
  struct Case {
    const char* text;
    json expected;
  };
  const Case cases[] = {
      {"// lead\n{/* in */a: 1, // tail\n}", {{"a", 1}}},
      {"{$_x1: 1, _: 2, \\u0061b: 3, caf\xc3\xa9: 4, null: 5, Infinity: 6}",
       {{"$_x1", 1}, {"_", 2}, {"ab", 3}, {"caf\xc3\xa9", 4}, {"null", 5}, {"Infinity", 6}}},
      {"['single \"q\" \\'s\\'', \"d\\'\"]", {"single \"q\" 's'", "d'"}},
      {"[1, 2, ]", {1, 2}},
      {"{a: [], }", {{"a", json::array()}}},
      {"[0x1F, 0XfF, -0x10, +7, .5, 5., -.25, +1e1, 5.e1]",
       {31, 255, -16, 7, 0.5, 5.0, -0.25, 10.0, 50.0}},
      {"'a\\\nb\\\r\nc\\\rd\\\xe2\x80\xa8"
       "e'",
       "abcde"},
      {"'\\v\\0\\x41\\a\\-\\\xc3\xa9'", std::string("\v\0A", 3) + "a-\xc3\xa9"},
      {"\"tab\there\"", "tab\there"},
      {"'\xe2\x80\xa8raw'", "\xe2\x80\xa8raw"},
      {"\xc2\xa0\xe2\x80\x83\xef\xbb\xbf\v\f1\xe2\x80\xa9", 1},
      {"0xFFFFFFFFFFFFFFFF", std::numeric_limits<std::uint64_t>::max()},
      {"-0x8000000000000000", std::numeric_limits<std::int64_t>::min()},
      {"0x10000000000000000", 18446744073709551616.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_ok(c.text), c.expected) << c.text;
  }
  EXPECT_EQ(parse_ok("Infinity").get<double>(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(parse_ok("-Infinity").get<double>(), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(parse_ok("+NaN").get<double>()));
  // A decimal beyond double range becomes infinity instead of an error.
  EXPECT_EQ(parse_ok("1e400").get<double>(), std::numeric_limits<double>::infinity());
}

TEST(Json5, RefusesWhatIsNotJson5WithAPosition) {
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"", "invalid end of input at line 1, column 1"},
      {"{a: 1,,}", "invalid character ',' at line 1, column 7"},
      {"[,]", "invalid character ',' at line 1, column 2"},
      {"{1: 2}", "invalid character '1' at line 1, column 2"},
      {"{a b: 1}", "invalid character 'b' at line 1, column 4"},
      {"[01]", "invalid character '1' at line 1, column 3"},
      {"[\n  1,\n  .]", "invalid character ']' at line 3, column 4"},
      {"'a\nb'", "invalid character U+000A at line 1, column 3"},
      {"'\\1'", "invalid character '1' at line 1, column 3"},
      {"'\\01'", "invalid character '1' at line 1, column 4"},
      {"'\\x4'", "invalid character ''' at line 1, column 5"},
      {"'\\ud800'", "unpaired surrogate in \\u escape at line 1, column 8"},
      {"'\\udc00x'", "unpaired surrogate in \\u escape at line 1, column 2"},
      {"/* open", "invalid end of input at line 1, column 8"},
      {"1 / 2", "invalid character ' ' at line 1, column 4"},
      {"nul", "invalid end of input at line 1, column 4"},
      {"tru e", "invalid character ' ' at line 1, column 4"},
      {"{\\u0031a: 1}", "invalid identifier character at line 1, column 2"},
      {"{a\xe2\x82\xac: 1}", "invalid character U+20AC at line 1, column 3"},
      {"[1] 2", "invalid character '2' at line 1, column 5"},
      {"0x", "invalid end of input at line 1, column 3"},
      {"- 1", "invalid character ' ' at line 1, column 2"},
      {"\"ok\xff\"", "invalid UTF-8 at line 1, column 4"},
      {std::string("1\0", 2), "invalid character U+0000 at line 1, column 2"},
  };
  for (const auto& c : cases) {
    Json5Error error;
    // The message is written through the error pointer, which is read only after the call fails.
    EXPECT_FALSE(parse_json5(c.text, &error).has_value()) << c.text;
    EXPECT_EQ(error.message, c.message) << c.text;
  }
}

TEST(Json5, DeepNestingDoesNotExhaustTheStackAndCanBeLimited) {
  // 200000 balanced arrays must parse, and 200000 unclosed objects must fail, without the stack
  // running out.
  std::string deep(200000, '[');
  deep += std::string(200000, ']');
  EXPECT_TRUE(parse_json5(deep).has_value());
  EXPECT_FALSE(parse_json5(std::string(200000, '{')).has_value());

  Json5Error error;
  // The third argument caps the depth. With 2, [[1]] passes, and the third '[' at column 3 of
  // [[[1]]] is refused.
  EXPECT_TRUE(parse_json5("[[1]]", &error, 2).has_value());
  EXPECT_FALSE(parse_json5("[[[1]]]", &error, 2).has_value());
  EXPECT_EQ(error.message, "nesting too deep at line 1, column 3");
}

}  // namespace
}  // namespace studio::runtime
