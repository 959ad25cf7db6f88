// The channel save's pure parts: the runtime's flag list for a channel's settings, and the edit of
// the channel's entry.

#include "channels/channel_settings.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "runtime/setting_values.hpp"

namespace studio::channels {
namespace {

using nlohmann::json;
using Args = std::vector<std::string>;

// Passes the pairs through runtime::usable_settings, so every case sees the settings in the form
// the save works on rather than as typed. The rows below show trimmed keys and values, and a blank
// value giving no flag.
std::vector<records::SaveChannelSetting> settings_of(
    std::initializer_list<std::pair<const char*, const char*>> pairs) {
  std::vector<records::SaveChannelSetting> settings;
  for (const auto& [key, value] : pairs) {
    settings.push_back({key, value});
  }
  return runtime::usable_settings(settings);
}

// channel_add_arguments turns each known setting key into its flag, keeping the settings' order,
// and gives no argument list at all when nothing maps to a flag. Keys are compared exactly, so
// BotToken adds nothing. The lowercase ids whatsapp, webchat and zalouser get no run even with
// known keys, while WhatsApp does.
TEST(ChannelAddArguments, FlagsInSettingOrderOrNoRun) {
  struct Case {
    const char* channel;
    std::vector<records::SaveChannelSetting> settings;
    std::optional<Args> args;
  };
  // Every run starts with these four words, and with appends a case's flags after them.
  const Args telegram{"channels", "add", "--channel", "telegram"};
  auto with = [](Args head, Args tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return std::optional(head);
  };
  // Some keys map to a flag only for one channel: account becomes --signal-number for signal,
  // serverUrl becomes --http-url for bluebubbles, and incomingUrl becomes --url for synology-chat;
  // under other channels those keys add nothing. The last row lists camelCase keys that become
  // kebab-case flags for an arbitrary channel.
  const Case cases[] = {
      {"telegram", settings_of({{"botToken", "t"}, {"dmAllowlist", "a,b"}}),
       with(telegram, {"--bot-token", "t", "--dm-allowlist", "a,b"})},
      // Repeats stay repeats; keys are compared exactly; unknown keys add nothing.
      {"telegram",
       settings_of({{"note", "x"}, {"BotToken", "no"}, {" token ", " 1 "}, {"token", "2"}}),
       with(telegram, {"--token", "1", "--token", "2"})},
      {"telegram", settings_of({{"note", "x"}, {"streamMode", "y"}}), std::nullopt},
      {"telegram", settings_of({}), std::nullopt},
      {"telegram", settings_of({{"botToken", "  "}}), std::nullopt},
      {"whatsapp", settings_of({{"botToken", "t"}}), std::nullopt},
      {"webchat", settings_of({{"url", "u"}}), std::nullopt},
      {"zalouser", settings_of({{"token", "t"}}), std::nullopt},
      {"WhatsApp", settings_of({{"token", "t"}}),
       Args{"channels", "add", "--channel", "WhatsApp", "--token", "t"}},
      // The rows that apply to one channel only.
      {"signal", settings_of({{"account", "+15550001"}, {"httpPort", " 8080 "}}),
       Args{"channels", "add", "--channel", "signal", "--signal-number", "+15550001", "--http-port",
            "8080"}},
      {"telegram", settings_of({{"account", "+1"}}), std::nullopt},
      {"bluebubbles", settings_of({{"serverUrl", "http://b"}}),
       Args{"channels", "add", "--channel", "bluebubbles", "--http-url", "http://b"}},
      {"signal", settings_of({{"serverUrl", "http://b"}}), std::nullopt},
      {"synology-chat", settings_of({{"incomingUrl", "http://s"}}),
       Args{"channels", "add", "--channel", "synology-chat", "--url", "http://s"}},
      // The switch stands alone, and only for true in any letter case.
      {"slack", settings_of({{"autoDiscoverChannels", "TRUE"}, {"appToken", "a"}}),
       Args{"channels", "add", "--channel", "slack", "--auto-discover-channels", "--app-token",
            "a"}},
      {"slack", settings_of({{"autoDiscoverChannels", "false"}}), std::nullopt},
      {"slack", settings_of({{"autoDiscoverChannels", "yes"}}), std::nullopt},
      {"matrix",
       settings_of({{"homeserver", "h"},
                    {"accessToken", "a"},
                    {"deviceName", "d"},
                    {"initialSyncLimit", "5"},
                    {"userId", "u"},
                    {"password", "p"}}),
       Args{"channels", "add", "--channel", "matrix", "--homeserver", "h", "--access-token", "a",
            "--device-name", "d", "--initial-sync-limit", "5", "--user-id", "u", "--password",
            "p"}},
      {"nostr", settings_of({{"privateKey", "k"}, {"relayUrls", "r"}}),
       Args{"channels", "add", "--channel", "nostr", "--private-key", "k", "--relay-urls", "r"}},
      {"x",
       settings_of({{"url", "1"},
                    {"ship", "2"},
                    {"code", "3"},
                    {"dbPath", "4"},
                    {"region", "5"},
                    {"cliPath", "6"},
                    {"service", "7"},
                    {"authDir", "8"},
                    {"httpUrl", "9"},
                    {"httpHost", "10"},
                    {"audience", "11"},
                    {"tokenFile", "12"},
                    {"webhookUrl", "13"},
                    {"webhookPath", "14"},
                    {"signalNumber", "15"},
                    {"audienceType", "16"},
                    {"groupChannels", "17"}}),
       Args{"channels",         "add", "--channel",       "x",  "--url",           "1",
            "--ship",           "2",   "--code",          "3",  "--db-path",       "4",
            "--region",         "5",   "--cli-path",      "6",  "--service",       "7",
            "--auth-dir",       "8",   "--http-url",      "9",  "--http-host",     "10",
            "--audience",       "11",  "--token-file",    "12", "--webhook-url",   "13",
            "--webhook-path",   "14",  "--signal-number", "15", "--audience-type", "16",
            "--group-channels", "17"}},
  };
  // Naming the channel in the failure output shows which row broke, since several rows share a
  // channel.
  for (const auto& c : cases) {
    EXPECT_EQ(channel_add_arguments(c.channel, c.settings), c.args) << c.channel;
  }
}

// apply_channel_settings sets enabled to true, then writes each setting as a typed value. For
// example, " 8080 " becomes 8080, "[1, 2]" becomes the array [1,2], "a, b" under channels becomes
// ["a","b"], "+1" becomes 1 and "FALSE" under enabled becomes false, while "yes" stays a string. A
// later repeat of a key overwrites the earlier one, and a channels member or entry that is not an
// object is replaced by one.
TEST(ChannelSettingsEdit, EnabledThenEachSettingTyped) {
  struct Case {
    const char* name;
    const char* before;
    std::vector<records::SaveChannelSetting> settings;
    const char* after;
  };
  const Case cases[] = {
      {"no settings: only enabled, other members stay",
       R"({"channels":{"signal":{"enabled":false,"account":"+1"},"other":{}}})",
       {},
       R"({"channels":{"signal":{"enabled":true,"account":"+1"},"other":{}}})"},
      {"typed values; a later repeat wins; a setting named enabled overrides", "{}",
       settings_of({{"httpPort", " 8080 "},
                    {"dmAllowlist", "[1, 2]"},
                    {"channels", "a, b"},
                    {"note", " hi "},
                    {"note", "again"},
                    {"enabled", "FALSE"},
                    {"autoDiscoverChannels", "yes"}}),
       R"({"channels":{"signal":{"autoDiscoverChannels":"yes","channels":["a","b"],
            "dmAllowlist":[1,2],"enabled":false,"httpPort":8080,"note":"again"}}})"},
      {"channels and the entry replace what is not an object",
       R"({"channels":{"signal":"text"},"x":1})", settings_of({{"account", "+1"}}),
       R"({"channels":{"signal":{"account":1,"enabled":true}},"x":1})"},
      {"channels itself not an object",
       R"({"channels":[1]})",
       {},
       R"({"channels":{"signal":{"enabled":true}}})"},
  };
  for (const auto& c : cases) {
    json document = json::parse(c.before);
    apply_channel_settings(document, "signal", c.settings);
    // The failing document is dumped with indentation. json equality ignores member order, so the
    // expected text need not be sorted.
    EXPECT_EQ(document, json::parse(c.after)) << c.name << "\n" << document.dump(2);
  }
}

}  // namespace
}  // namespace studio::channels
