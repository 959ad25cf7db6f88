// Reading counts and texts out of the runtime's JSON, and collecting source failures.

#include "dashboard/readings.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace studio::dashboard {
namespace {

using nlohmann::json;
// kMax is the uint64 ceiling, and the cases expect any number or digit run above it to saturate to
// it rather than be refused.
constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

TEST(dashboard_readings, CountAtPointerTable) {
  struct Case {
    json value;
    std::optional<std::uint64_t> count;
  };
  // The halves show how numbers are rounded: 12.5 gives 13 and 2.5 gives 3, so halves go up rather
  // than to even. 0.4 and -0.0 read as 0, while -3 and -0.4 find nothing, and 1e30 clamps to kMax.
  // In strings, commas are dropped and surrounding words are skipped ("1,234 ms" gives 1234,
  // "about 2" gives 2), but a second dot ("1.2.3") is refused. Booleans, null, arrays and objects
  // never count.
  const Case cases[] = {
      {7, 7},
      {json::number_unsigned_t(kMax), kMax},
      {-3, std::nullopt},
      {12.5, 13},
      {2.5, 3},
      {0.4, 0},
      {-0.0, 0},
      {-0.4, std::nullopt},
      {1e30, kMax},
      {"  ", std::nullopt},
      {"1,234 ms", 1234},
      {"12.6", 13},
      {"1.2.3", std::nullopt},
      {"about 2", 2},
      {"abc", std::nullopt},
      {"99999999999999999999", kMax},
      {".5", 1},
      {true, std::nullopt},
      {nullptr, std::nullopt},
      {json::array({1}), std::nullopt},
      {json::object(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    // Each value sits two objects deep, so every case also walks a pointer through nested keys.
    EXPECT_EQ(read_json_u64_at(json{{"a", {{"b", c.value}}}}, "/a/b"), c.count);
  }
}

TEST(dashboard_readings, PointerStepsThatCannotBeTakenFindNothing) {
  const json doc = {
      {"list", {{{"model", "m0"}}, {{"model", "m1"}}}}, {"a/b", {{"~x", 4}}}, {"n", 5}};
  EXPECT_EQ(read_json_text_at(doc, "/list/1/model"), "m1");
  // The JSON Pointer escapes ~1 and ~0 must decode to "/" and "~" to reach key "a/b" and then
  // "~x".
  EXPECT_EQ(read_json_u64_at(doc, "/a~1b/~0x"), 4u);
  // The failing steps are a word as an array index, a leading zero, an index past the end, "-", a
  // key into a number, an absent key, a step into a string, and a pointer without a leading slash.
  for (const char* pointer :
       {"/list/word/model", "/list/01/model", "/list/2/model", "/list/-/model", "/n/x", "/missing",
        "/list/1/model/deeper", "no-slash"}) {
    SCOPED_TRACE(pointer);
    EXPECT_EQ(find_json_at(doc, pointer), nullptr);
    EXPECT_EQ(read_json_u64_at(doc, pointer), std::nullopt);
  }
}

TEST(dashboard_readings, TextAtPointerIsATrimmedNonBlankString) {
  // Trimming takes newlines and tabs as well as spaces, so " \t" is blank and finds nothing, as do
  // the number and null values.
  const json doc = {{"t", "  v1 \n"}, {"blank", " \t"}, {"n", 3}, {"nul", nullptr}};
  EXPECT_EQ(read_json_text_at(doc, "/t"), "v1");
  EXPECT_EQ(read_json_text_at(doc, "/blank"), std::nullopt);
  EXPECT_EQ(read_json_text_at(doc, "/n"), std::nullopt);
  EXPECT_EQ(read_json_text_at(doc, "/nul"), std::nullopt);
}

TEST(dashboard_readings, SourceErrorsJoinWithABar) {
  std::optional<std::string> target;
  append_source_error(target, "first");
  append_source_error(target, "second");
  EXPECT_EQ(target, "first | second");
  // An existing but empty error counts as no error, so the first appended text gets no leading
  // bar.
  std::optional<std::string> empty = "";
  append_source_error(empty, "only");
  EXPECT_EQ(empty, "only");
}

TEST(dashboard_readings, RemoteStreamsCombineRaw) {
  // A stream holding only whitespace is dropped and the other is returned untrimmed, so " out\n"
  // keeps its spaces. Two kept streams are joined with one newline.
  EXPECT_EQ(combine_remote_streams(" out\n", " \n"), " out\n");
  EXPECT_EQ(combine_remote_streams("\n", "err"), "err");
  EXPECT_EQ(combine_remote_streams("out", "err"), "out\nerr");
  // saturating_add clamps at kMax: (kMax - 1) + 5 would wrap, so the expected result is kMax.
  EXPECT_EQ(saturating_add(kMax - 1, 5), kMax);
}

}  // namespace
}  // namespace studio::dashboard
