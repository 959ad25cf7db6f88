// Requests and answers of the runtime configuration commands.

#include "config/config_records.hpp"

#include <gtest/gtest.h>

#include "support/record_table.hpp"

namespace studio::records {
namespace {

using Case = testing::RecordCase;
using testing::expect_table;

// Holds the members that every request built by `models_request` shares.
constexpr const char* kModelsBase =
    R"("providerId":"p","providerLabel":"P","authMode":"api-key","writeProviderConfig":true,"models":[{"id":"m","name":"M"}])";

// Wraps the shared members in braces and appends `extra` after a comma when it is not empty.
std::string models_request(std::string_view extra) {
  std::string out = "{";
  out += kModelsBase;
  if (!extra.empty()) {
    out += ",";
    out += extra;
  }
  return out + "}";
}

TEST(ConfigRecords, SaveModelsConfigRequest) {
  const std::string minimal = models_request("");
  // The extras cover every JSON kind: booleans, signed and unsigned integers, fractions, a
  // whole-valued float, arrays, nested objects and null.
  const std::string extras = models_request(
      R"("providerConfigExtras":{"z":true,"n":42,"neg":-3,"f":1.5,"whole":2.0,"arr":[1,"a",null],"obj":{"b":{"c":[]},"a":null},"nil":null})");
  const std::string empty_extras = models_request(R"("providerConfigExtras":{})");
  const std::string array_extras = models_request(R"("providerConfigExtras":[])");
  const std::string models_empty =
      R"({"providerId":"p","providerLabel":"P","authMode":"none","writeProviderConfig":false,"models":[]})";
  const std::string models_null =
      R"({"providerId":"p","providerLabel":"P","authMode":"none","writeProviderConfig":false,"models":null})";
  const std::string model_without_name =
      R"({"providerId":"p","providerLabel":"P","authMode":"none","writeProviderConfig":false,"models":[{"id":"m"}]})";
  const std::string model_text =
      R"({"providerId":"p","providerLabel":"P","authMode":"none","writeProviderConfig":false,"models":["m"]})";
  const std::string model_array =
      R"({"providerId":"p","providerLabel":"P","authMode":"none","writeProviderConfig":false,"models":[["m","M"]]})";
  // Only the key's case differs, and it still counts as missing, so member names match
  // case-sensitively.
  const std::string wrong_case =
      R"({"providerId":"p","providerlabel":"P","authMode":"none","writeProviderConfig":false,"models":[]})";

  // Each case pairs an input with either the exact rewritten JSON (every member present, unset
  // optionals as null) or the exact error text. The second case lacks both `providerLabel` and
  // `models` but names only `providerLabel`. An array form must have exactly 11 positional
  // elements, and a model may be the array `[id, name]`, yet `models: null` is refused.
  const Case cases[] = {
      {minimal.c_str(),
       R"({"providerId":"p","providerLabel":"P","authMode":"api-key","envVar":null,"credential":null,"baseUrl":null,"apiAdapter":null,"writeProviderConfig":true,"providerConfigExtras":null,"models":[{"id":"m","name":"M"}],"remote":null})"},
      // Every extra keeps its kind and nesting; members come back in byte order of their keys.
      {extras.c_str(),
       R"({"providerId":"p","providerLabel":"P","authMode":"api-key","envVar":null,"credential":null,"baseUrl":null,"apiAdapter":null,"writeProviderConfig":true,"providerConfigExtras":{"arr":[1,"a",null],"f":1.5,"n":42,"neg":-3,"nil":null,"obj":{"a":null,"b":{"c":[]}},"whole":2.0,"z":true},"models":[{"id":"m","name":"M"}],"remote":null})"},
      {empty_extras.c_str(),
       R"({"providerId":"p","providerLabel":"P","authMode":"api-key","envVar":null,"credential":null,"baseUrl":null,"apiAdapter":null,"writeProviderConfig":true,"providerConfigExtras":{},"models":[{"id":"m","name":"M"}],"remote":null})"},
      {array_extras.c_str(), "invalid type: sequence, expected a map"},
      {R"({"providerId":"p","authMode":"none","writeProviderConfig":true})",
       "missing field `providerLabel`"},
      {wrong_case.c_str(), "missing field `providerLabel`"},
      {R"({"providerId":"p","providerLabel":"P","authMode":"none","models":[],"writeProviderConfig":null})",
       "invalid type: null, expected a boolean"},
      {R"({"providerId":"p","providerLabel":"P","authMode":"none","models":[],"writeProviderConfig":1})",
       "invalid type: integer `1`, expected a boolean"},
      {models_empty.c_str(),
       R"({"providerId":"p","providerLabel":"P","authMode":"none","envVar":null,"credential":null,"baseUrl":null,"apiAdapter":null,"writeProviderConfig":false,"providerConfigExtras":null,"models":[],"remote":null})"},
      {models_null.c_str(), "invalid type: null, expected a sequence"},
      {model_without_name.c_str(), "missing field `name`"},
      {model_text.c_str(), R"(invalid type: string "m", expected struct SaveModelsConfigModel)"},
      {model_array.c_str(),
       R"({"providerId":"p","providerLabel":"P","authMode":"none","envVar":null,"credential":null,"baseUrl":null,"apiAdapter":null,"writeProviderConfig":false,"providerConfigExtras":null,"models":[{"id":"m","name":"M"}],"remote":null})"},
      {R"(["p","P","none",null,null,null,null,false,null,[]])",
       "invalid length 10, expected struct SaveModelsConfigRequest with 11 elements"},
      {R"(["p","P","none",null,null,null,null,false,null,[],null])",
       R"({"providerId":"p","providerLabel":"P","authMode":"none","envVar":null,"credential":null,"baseUrl":null,"apiAdapter":null,"writeProviderConfig":false,"providerConfigExtras":null,"models":[],"remote":null})"},
  };
  expect_table<SaveModelsConfigRequest>(cases);

  // Integers stay integers and fractions stay fractions inside the held values.
  auto read_back = read<SaveModelsConfigRequest>(nlohmann::json::parse(extras));
  ASSERT_TRUE(read_back);
  const auto& held = *read_back->provider_config_extras;
  EXPECT_TRUE(held.at("n").is_number_unsigned());
  EXPECT_TRUE(held.at("neg").is_number_integer());
  EXPECT_TRUE(held.at("whole").is_number_float());
  EXPECT_TRUE(held.at("nil").is_null());
}

TEST(ConfigRecords, SmallerRequests) {
  // The array form needs two elements, the model ref and the remote login, even when the remote is
  // null.
  const Case primary[] = {
      {R"({})", "missing field `primaryModelRef`"},
      {R"(["p/m"])", "invalid length 1, expected struct SavePrimaryModelRequest with 2 elements"},
      {R"(["p/m",null])", R"({"primaryModelRef":"p/m","remote":null})"},
  };
  expect_table<SavePrimaryModelRequest>(primary);

  // Every settings entry needs both `key` and `value`, so one incomplete entry refuses the whole
  // request.
  const Case tools[] = {
      {R"({"providerId":"brave"})", "missing field `settings`"},
      {R"({"providerId":"brave","settings":[]})",
       R"({"providerId":"brave","settings":[],"remote":null})"},
      {R"({"providerId":"brave","settings":[{"key":"apiKey","value":"k"},{"key":"x"}]})",
       "missing field `value`"},
      {R"(["brave",[]])",
       "invalid length 2, expected struct SaveToolsConfigRequest with 3 elements"},
      {R"("brave")", R"(invalid type: string "brave", expected struct SaveToolsConfigRequest)"},
  };
  expect_table<SaveToolsConfigRequest>(tools);

  // The same table is run against both request types below because both take the same three id
  // lists, each required and non-null.
  const Case lists[] = {
      {R"({"modelProviderIds":[],"channelProviderIds":[],"toolProviderIds":[]})",
       R"({"modelProviderIds":[],"channelProviderIds":[],"toolProviderIds":[]})"},
      {R"({"modelProviderIds":[1],"channelProviderIds":[],"toolProviderIds":[]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"modelProviderIds":[]})", "missing field `channelProviderIds`"},
      {R"({"modelProviderIds":[],"channelProviderIds":[],"toolProviderIds":null})",
       "invalid type: null, expected a sequence"},
  };
  expect_table<LoadLocalSetupSnapshotRequest>(lists);
  expect_table<LoadLocalProviderStatusRequest>(lists);
  EXPECT_EQ(testing::outcome<LoadLocalSetupSnapshotRequest>("[[],[]]"),
            "invalid length 2, expected struct LoadLocalSetupSnapshotRequest with 3 elements");
  EXPECT_EQ(testing::outcome<LoadLocalProviderStatusRequest>("[[],[]]"),
            "invalid length 2, expected struct LoadLocalProviderStatusRequest with 3 elements");

  // `port` must fit in 16 bits, so 70000 is refused. Unset connection members are written as null.
  const Case remote[] = {
      {R"({"host":"h","username":"u","modelProviderIds":["a"],"channelProviderIds":[],"toolProviderIds":[]})",
       R"({"host":"h","port":null,"username":"u","authMethod":null,"password":null,"sshPrivateKey":null,"modelProviderIds":["a"],"channelProviderIds":[],"toolProviderIds":[]})"},
      {R"({"host":"h","username":"u","port":70000,"modelProviderIds":[],"channelProviderIds":[],"toolProviderIds":[]})",
       "invalid value: integer `70000`, expected u16"},
      {R"({"host":"h"})", "missing field `username`"},
      {R"({"host":"h","username":"u"})", "missing field `modelProviderIds`"},
      {R"(["h",null,"u",null,null,null,[],[]])",
       "invalid length 8, expected struct LoadRemoteSetupSnapshotRequest with 9 elements"},
  };
  expect_table<LoadRemoteSetupSnapshotRequest>(remote);

  // The catalog request holds only the optional remote, so `{}` is accepted, but the array form
  // still needs its single element.
  const Case catalog[] = {
      {R"({})", R"({"remote":null})"},
      {R"([])", "invalid length 0, expected struct LoadRuntimeModelsCatalogRequest with 1 element"},
  };
  expect_table<LoadRuntimeModelsCatalogRequest>(catalog);
}

// Every key is written even when empty or unset. Map members come out in key order: "b","a"
// becomes a,b, and "a" sorts before "b.c".
TEST(ConfigRecords, AnswersAreWrittenWithEveryKeyInTableOrder) {
  // Only the path is set; the other members take their defaults: false, null and empty containers,
  // as the expected text shows.
  SetupSnapshotResponse no_file{.config_path = "~/.tessoran/tessoran.json"};
  SetupSnapshotResponse full{
      .config_path = "/c.json",
      .config_exists = true,
      .primary_model_ref = "p/m",
      .model_provider_id = "p",
      .model_selected_ids = {"m"},
      .model_auth_mode_by_provider = {{"p", "api-key"}},
      .model_base_url_by_provider = {{"p", "https://x/v1"}},
      .model_has_credential_by_provider = {{"p", true}},
      .model_ids_by_provider = {{"p", {"m", "n"}}},
      .channel_provider_id = "slack",
      .channel_settings_by_provider = {{"slack", {{"b.c", "2"}, {"a", "1"}}}},
      .tool_provider_id = std::nullopt,
      .tool_settings_by_provider = {{"brave", {}}},
  };
  LocalProviderStatusResponse status{.config_path = "/c.json",
                                     .config_exists = true,
                                     .model_provider_status = {{"b", "error"}, {"a", "success"}},
                                     .channel_provider_status = {},
                                     .tool_provider_status = {{"brave", "pending"}}};
  RuntimeModelsCatalogResponse catalog{
      {CatalogProviderGroup{"a", {CatalogModelItem{"m", "m"}}}, CatalogProviderGroup{"b", {}}}};

  const std::pair<std::string, std::string> cases[] = {
      {write(no_file),
       R"({"configPath":"~/.tessoran/tessoran.json","configExists":false,"primaryModelRef":null,"modelProviderId":null,"modelSelectedIds":[],"modelAuthModeByProvider":{},"modelBaseUrlByProvider":{},"modelHasCredentialByProvider":{},"modelIdsByProvider":{},"channelProviderId":null,"channelSettingsByProvider":{},"toolProviderId":null,"toolSettingsByProvider":{}})"},
      {write(full),
       R"({"configPath":"/c.json","configExists":true,"primaryModelRef":"p/m","modelProviderId":"p","modelSelectedIds":["m"],"modelAuthModeByProvider":{"p":"api-key"},"modelBaseUrlByProvider":{"p":"https://x/v1"},"modelHasCredentialByProvider":{"p":true},"modelIdsByProvider":{"p":["m","n"]},"channelProviderId":"slack","channelSettingsByProvider":{"slack":{"a":"1","b.c":"2"}},"toolProviderId":null,"toolSettingsByProvider":{"brave":{}}})"},
      {write(status),
       R"({"configPath":"/c.json","configExists":true,"modelProviderStatus":{"a":"success","b":"error"},"channelProviderStatus":{},"toolProviderStatus":{"brave":"pending"}})"},
      {write(SavePrimaryModelResponse{"/c.json", std::nullopt, "p/m"}),
       R"({"configPath":"/c.json","backupPath":null,"primaryModel":"p/m"})"},
      {write(SaveModelsConfigResponse{"/c.json", "/c.json.bak", "p/m", "p"}),
       R"({"configPath":"/c.json","backupPath":"/c.json.bak","primaryModel":"p/m","providerId":"p"})"},
      {write(RuntimeModelsCatalogResponse{}), R"({"providers":[]})"},
      {write(catalog),
       R"({"providers":[{"providerId":"a","models":[{"id":"m","name":"m"}]},{"providerId":"b","models":[]}]})"},
  };
  for (const auto& [written, expected] : cases) {
    EXPECT_EQ(written, expected);
  }
}

}  // namespace
}  // namespace studio::records
