/*
 * Tests how invocation arguments are scrubbed before logging: which argument names count as
 * secrets and how their values are replaced. Secret values are planted from shared sentinel
 * strings, so the test can check that none of them survives anywhere in the masked output.
 */
#include "shell/invocation_log.hpp"

#include <gtest/gtest.h>

#include "support/sentinels.hpp"

namespace studio::shell {
namespace {

TEST(InvocationLog, SecretNames) {
  for (const char* name :
       {"password", "sshPrivateKey", "apiKey", "api_key", "API-Key", "token", "botToken",
        "appSecret", "credential", "passphrase", "accessKey", "private-key"}) {
    EXPECT_TRUE(is_secret_name(name)) << name;
  }
  // Near misses must stay visible: names that merely contain "key" or "access", or that begin with
  // "api", "private" or "auth", are not secrets, and neither is the empty name.
  for (const char* name : {"host", "username", "keyboard", "apiAdapter", "privateMode", "monkey",
                           "access", "authMethod", ""}) {
    EXPECT_FALSE(is_secret_name(name)) << name;
  }
}

TEST(InvocationLog, MasksSecretValuesAtAnyDepthAndSecretSettings) {
  const auto& secrets = testing::sentinels();
  auto args = nlohmann::json::parse(R"({
    "request": {
      "host": "10.0.0.5", "username": "root",
      "remote": {"port": 22},
      "settings": [{"key": "dmPolicy", "value": "open"}],
      "hasCredential": true,
      "credential": null
    }
  })");
  args["request"]["password"] = secrets.password;
  args["request"]["remote"]["sshPrivateKey"] = secrets.private_key;
  args["request"]["settings"].insert(
      args["request"]["settings"].begin(),
      nlohmann::json::object({{"key", "botToken"}, {"value", secrets.channel_token}}));
  // A secret-named field is masked wherever it is nested. A settings entry whose key names a
  // secret has its sibling value masked while the key itself stays readable.
  const auto masked = mask_secret_values(args);
  const auto& request = masked["request"];
  EXPECT_EQ(request["host"], "10.0.0.5");
  EXPECT_EQ(request["username"], "root");
  EXPECT_EQ(request["password"], "***");
  EXPECT_EQ(request["remote"]["sshPrivateKey"], "***");
  EXPECT_EQ(request["remote"]["port"], 22);
  EXPECT_EQ(request["settings"][0]["key"], "botToken");
  EXPECT_EQ(request["settings"][0]["value"], "***");
  EXPECT_EQ(request["settings"][1]["value"], "open");
  // A flag named after a credential and a null credential keep their values, so masking does not
  // turn non-secret values into ***.
  EXPECT_EQ(request["hasCredential"], true);
  EXPECT_TRUE(request["credential"].is_null());
  for (const std::string& secret : {secrets.password, secrets.private_key, secrets.channel_token}) {
    // Searching the whole dump catches a secret copied into any field, not just the fields checked
    // above.
    EXPECT_EQ(masked.dump().find(secret), std::string::npos);
  }
}

}  // namespace
}  // namespace studio::shell
