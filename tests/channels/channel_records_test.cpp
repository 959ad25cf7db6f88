// Requests and answers of the channel commands and the channel-plugin log payload.

#include "channels/channel_records.hpp"

#include <gtest/gtest.h>

#include "support/record_table.hpp"

namespace studio::records {
namespace {

using Case = testing::RecordCase;
using testing::expect_table;
using testing::outcome;

// Each Case pairs an input JSON with either the request written back out or the decoding error
// text. Requests decode from an object or from an array holding every field in order. Absent
// optional fields become null, and timeoutMs accepts the full uint64 range but neither negatives
// nor floats.
TEST(ChannelRecords, QrLoginRequests) {
  const Case start[] = {
      {R"({"providerId":"whatsapp"})",
       R"({"providerId":"whatsapp","force":null,"timeoutMs":null,"remote":null})"},
      {R"({"providerId":"whatsapp","force":null,"timeoutMs":null})",
       R"({"providerId":"whatsapp","force":null,"timeoutMs":null,"remote":null})"},
      {R"({"providerId":"whatsapp","force":true,"timeoutMs":18446744073709551615})",
       R"({"providerId":"whatsapp","force":true,"timeoutMs":18446744073709551615,"remote":null})"},
      {R"({"providerId":"whatsapp","timeoutMs":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"providerId":"whatsapp","timeoutMs":35000.0})",
       "invalid type: floating point `35000.0`, expected u64"},
      {R"({"providerId":"whatsapp","force":"yes"})",
       R"(invalid type: string "yes", expected a boolean)"},
      // providerId sorts before timeoutMs, so its failure is the one reported.
      {R"({"timeoutMs":"soon","providerId":5})", "invalid type: integer `5`, expected a string"},
      {R"(["whatsapp",null,null,null])",
       R"({"providerId":"whatsapp","force":null,"timeoutMs":null,"remote":null})"},
      {R"(["whatsapp"])",
       "invalid length 1, expected struct StartTessoranChannelQrLoginRequest with 4 elements"},
      {R"({})", "missing field `providerId`"},
  };
  // The type given here is the one named in the length and type errors of the rows above.
  expect_table<StartTessoranChannelQrLoginRequest>(start);

  // Decoding leaves the session key untrimmed and a zero timeout as it is; trimming and clamping
  // happen only when the gateway parameters are built. The array form needs all four elements,
  // even though remote may be null.
  const Case wait[] = {
      {R"({"providerId":"whatsapp"})",
       R"({"providerId":"whatsapp","sessionKey":null,"timeoutMs":null,"remote":null})"},
      {R"({"providerId":"whatsapp","sessionKey":" k ","timeoutMs":0})",
       R"({"providerId":"whatsapp","sessionKey":" k ","timeoutMs":0,"remote":null})"},
      {R"(["whatsapp",null,null])",
       "invalid length 3, expected struct WaitTessoranChannelQrLoginRequest with 4 elements"},
      {R"(false)",
       "invalid type: boolean `false`, expected struct WaitTessoranChannelQrLoginRequest"},
  };
  expect_table<WaitTessoranChannelQrLoginRequest>(wait);
}

// A save needs both providerId and a settings sequence, even an empty one. Each setting may come
// as a two-element [key, value] array and is written back as a key/value object, while a bare
// number is refused.
TEST(ChannelRecords, SaveAndSessionRequests) {
  const Case save[] = {
      {R"({"providerId":"slack"})", "missing field `settings`"},
      {R"({"settings":[]})", "missing field `providerId`"},
      {R"({"providerId":"slack","settings":null})", "invalid type: null, expected a sequence"},
      {R"({"providerId":"slack","settings":[]})",
       R"({"providerId":"slack","settings":[],"remote":null})"},
      {R"({"providerId":"slack","settings":[["botToken","x"]]})",
       R"({"providerId":"slack","settings":[{"key":"botToken","value":"x"}],"remote":null})"},
      {R"({"providerId":"slack","settings":[5]})",
       "invalid type: integer `5`, expected struct SaveChannelSetting"},
      {R"(["slack",[]])",
       "invalid length 2, expected struct SaveChannelConfigRequest with 3 elements"},
  };
  expect_table<SaveChannelConfigRequest>(save);

  // Logout carries only the id and the optional remote, so its array form needs two elements.
  const Case logout[] = {
      {R"({"providerId":"slack"})", R"({"providerId":"slack","remote":null})"},
      {R"({"remote":null})", "missing field `providerId`"},
      {R"(["slack"])",
       "invalid length 1, expected struct LogoutTessoranChannelRequest with 2 elements"},
  };
  expect_table<LogoutTessoranChannelRequest>(logout);
  // The terminal login request has the same two-element array form and refuses a bare number as
  // not being a struct.
  EXPECT_EQ(outcome<RunTessoranChannelLoginRequest>(R"(["slack"])"),
            "invalid length 1, expected struct RunTessoranChannelLoginRequest with 2 elements");
  EXPECT_EQ(outcome<RunTessoranChannelLoginRequest>("3"),
            "invalid type: integer `3`, expected struct RunTessoranChannelLoginRequest");

  // Every field of the plugin install request is optional. An empty object decodes, but an empty
  // array still fails the length check.
  const Case plugin[] = {
      {R"({})", R"({"targetOs":null,"remote":null})"},
      {R"([null,null])", R"({"targetOs":null,"remote":null})"},
      {R"([])",
       "invalid length 0, expected struct InstallWeixinChannelPluginRequest with 2 elements"},
  };
  expect_table<InstallWeixinChannelPluginRequest>(plugin);

  // The inline login start needs instanceScope as a non-null string, while remote stays optional
  // as the third element.
  const Case start[] = {
      {R"({"providerId":"tessoran-weixin","instanceScope":null})",
       "invalid type: null, expected a string"},
      {R"({})", "missing field `providerId`"},
      {R"({"providerId":"tessoran-weixin"})", "missing field `instanceScope`"},
      {R"(["tessoran-weixin","local"])",
       "invalid length 2, expected struct StartWeixinInlineLoginRequest with 3 elements"},
      {R"({"providerId":"tessoran-weixin","instanceScope":"local"})",
       R"({"providerId":"tessoran-weixin","instanceScope":"local","remote":null})"},
  };
  expect_table<StartWeixinInlineLoginRequest>(start);

  // The status request has no remote field, so a two-element array is complete and is written back
  // with only its two fields.
  const Case status[] = {
      {R"({})", "missing field `sessionId`"},
      {R"({"sessionId":"s"})", "missing field `instanceScope`"},
      {R"(["s","local"])", R"({"sessionId":"s","instanceScope":"local"})"},
      {R"(["s"])",
       "invalid length 1, expected struct GetWeixinInlineLoginStatusRequest with 2 elements"},
  };
  expect_table<GetWeixinInlineLoginStatusRequest>(status);
}

// Answers are written with their fields in declaration order rather than sorted, and absent
// optionals are written as null. The status response's unset members come out as an empty logs
// string, a null loginUrl, and false for success and finished.
TEST(ChannelRecords, AnswersAndPayloadAreWrittenInTableOrder) {
  // Each pair holds the written text first and the expected text second.
  const std::pair<std::string, std::string> cases[] = {
      {write(StartTessoranChannelQrLoginResponse{"whatsapp", std::nullopt, std::nullopt,
                                                 "QR login started."}),
       R"({"providerId":"whatsapp","qrDataUrl":null,"sessionKey":null,"message":"QR login started."})"},
      {write(WaitTessoranChannelQrLoginResponse{"whatsapp", true, "Linked"}),
       R"({"providerId":"whatsapp","connected":true,"message":"Linked"})"},
      {write(LogoutTessoranChannelResponse{"slack", false, "No active channel session found."}),
       R"({"providerId":"slack","cleared":false,"message":"No active channel session found."})"},
      {write(RunTessoranChannelLoginResponse{true, "Opened"}),
       R"({"success":true,"message":"Opened"})"},
      {write(InstallWeixinChannelPluginResponse{"linux", "already-installed", "skipped"}),
       R"({"targetOs":"linux","scriptPath":"already-installed","output":"skipped"})"},
      {write(StartWeixinInlineLoginResponse{"weixin-inline-1-2", "tessoran-weixin", "Started"}),
       R"({"sessionId":"weixin-inline-1-2","providerId":"tessoran-weixin","message":"Started"})"},
      {write(WeixinInlineLoginStatusResponse{.session_id = "s",
                                             .provider_id = "tessoran-weixin",
                                             .status = "starting",
                                             .message = "Started"}),
       R"({"sessionId":"s","providerId":"tessoran-weixin","status":"starting","message":"Started","logs":"","loginUrl":null,"success":false,"finished":false})"},
      {write(ChannelPluginLogPayload{"install_weixin_channel", "linux", "stderr", "a\\b"}),
       R"({"scriptId":"install_weixin_channel","targetOs":"linux","stream":"stderr","line":"a\\b"})"},
  };
  // The log line holds a single backslash in memory and comes out escaped as two in the JSON text.
  for (const auto& [written, expected] : cases) {
    EXPECT_EQ(written, expected);
  }
}

}  // namespace
}  // namespace studio::records
