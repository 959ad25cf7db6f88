#include "shell/invocation_log.hpp"

#include <gtest/gtest.h>

namespace studio::shell {
namespace {

TEST(InvocationLog, SecretNames) {
  for (const char* name :
       {"password", "sshPrivateKey", "apiKey", "api_key", "API-Key", "token", "botToken",
        "appSecret", "credential", "passphrase", "accessKey", "private-key"}) {
    EXPECT_TRUE(is_secret_name(name)) << name;
  }
  for (const char* name : {"host", "username", "keyboard", "apiAdapter", "privateMode", "monkey",
                           "access", "authMethod", ""}) {
    EXPECT_FALSE(is_secret_name(name)) << name;
  }
}

TEST(InvocationLog, MasksSecretValuesAtAnyDepthAndSecretSettings) {
  const auto args = nlohmann::json::parse(R"({
    "request": {
      "host": "10.0.0.5", "username": "root", "password": "hunter2",
      "remote": {"sshPrivateKey": "-----BEGIN", "port": 22},
      "settings": [{"key": "botToken", "value": "123:abc"}, {"key": "dmPolicy", "value": "open"}],
      "hasCredential": true,
      "credential": null
    }
  })");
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
  EXPECT_EQ(request["hasCredential"], true);
  EXPECT_TRUE(request["credential"].is_null());
  EXPECT_EQ(masked.dump().find("hunter2"), std::string::npos);
  EXPECT_EQ(masked.dump().find("123:abc"), std::string::npos);
}

}  // namespace
}  // namespace studio::shell
