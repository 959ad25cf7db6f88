// The conversion of a setting's text into the stored JSON value, and which settings are kept.

#include "runtime/setting_values.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace studio::runtime {
namespace {

using nlohmann::json;

struct Conversion {
  const char* key;
  const char* text;
  json expected;
};

TEST(SettingTextToJsonValue, FollowsTheStepsInOrder) {
  const Conversion cases[] = {
      // Braces and brackets: JSON5, then strict JSON; otherwise the later steps.
      {"allow", "{ chat: 'main', ids: [1, 2,], }", json{{"chat", "main"}, {"ids", {1, 2}}}},
      {"allow", "  [1, 2, 3]  ", json{1, 2, 3}},
      {"allow", "{\"a\": {\"b\": null}}", json{{"a", {{"b", nullptr}}}}},
      {"allow", "{unclosed", "{unclosed"},
      {"allow", "{not: json5", "{not: json5"},
      {"allow", "[1, 2", "[1, 2"},
      {"allow", "{}", json::object()},
      // Booleans in any ASCII letter case, and nothing that only resembles them.
      {"flag", "True", true},
      {"flag", " FALSE ", false},
      {"flag", "tRuE", true},
      {"flag", "yes", "yes"},
      {"flag", "truee", "truee"},
      // Signed 64-bit integers.
      {"port", " 8080 ", 8080},
      {"port", "+7", 7},
      {"port", "007", 7},
      {"port", "-0", 0},
      {"port", "-12", -12},
      {"port", "9223372036854775807", json(std::int64_t{9223372036854775807})},
      {"port", "9223372036854775808", "9223372036854775808"},
      {"port", "-9223372036854775808", json(std::numeric_limits<std::int64_t>::min())},
      {"port", "-9223372036854775809", "-9223372036854775809"},
      {"port", "99999999999999999999999", "99999999999999999999999"},
      {"port", "1.5", "1.5"},
      {"port", "1e3", "1e3"},
      {"port", "+", "+"},
      {"port", "-", "-"},
      {"port", "+-1", "+-1"},
      {"port", "12a", "12a"},
      // The `channels` key alone splits at commas.
      {"channels", "a, b,,c", json{"a", "b", "c"}},
      {"channels", " , ", json::array()},
      {"channels", "12", 12},
      {"channels", "solo", "solo"},
      {"Channels", "a,b", "a,b"},
      {"channel", "a,b", "a,b"},
      // Everything else: the trimmed text.
      {"note", "\u3000 hi there \t", "hi there"},
      {"note", "   ", ""},
      {"note", "", ""},
  };
  for (const auto& c : cases) {
    const json value = setting_text_to_json_value(c.key, c.text);
    EXPECT_EQ(value, c.expected) << c.key << " = " << c.text;
    EXPECT_EQ(value.type(), c.expected.type()) << c.key << " = " << c.text;
  }
}

TEST(SettingTextToJsonValue, KeepsEveryIntegerExactly) {
  // A magnitude that a double would round.
  EXPECT_EQ(setting_text_to_json_value("n", "9007199254740993").dump(), "9007199254740993");
  EXPECT_EQ(setting_text_to_json_value("n", "-9223372036854775808").dump(), "-9223372036854775808");
}

TEST(UsableSettings, TrimsAndDropsBlankKeysOrValuesKeepingOrderAndRepeats) {
  const std::vector<records::SaveChannelSetting> given{{" botToken ", " t1 "}, {"", "x"},
                                                       {"dm", "  "},           {"\t", "\t"},
                                                       {"botToken", "t2"},     {"a", "1"}};
  const auto usable = usable_settings(given);
  ASSERT_EQ(usable.size(), 3u);
  EXPECT_EQ(usable[0].key, "botToken");
  EXPECT_EQ(usable[0].value, "t1");
  EXPECT_EQ(usable[1].key, "botToken");
  EXPECT_EQ(usable[1].value, "t2");
  EXPECT_EQ(usable[2].key, "a");
}

}  // namespace
}  // namespace studio::runtime
