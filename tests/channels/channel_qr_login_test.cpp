// The QR login and logout: the parameters sent to the gateway and the answers read from its
// result.

#include "channels/channel_qr_login.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "records/record.hpp"

namespace studio::channels {
namespace {

using nlohmann::json;

// Checks the timeout clamping of both gateway parameter builders. An absent timeout gives 35000
// for start and 120000 for wait. A given timeout is held to 1000..180000 for start and to
// 1000..300000 for wait, so 180001 becomes 180000 for start but stays 180001 for wait.
TEST(QrLoginParams, TimeoutsClampedOrDefaulted) {
  // The largest uint64 must still land on the upper bounds, 180000 and 300000.
  constexpr auto kLargest = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::optional<std::uint64_t> given;
    std::uint64_t start;
    std::uint64_t wait;
  };
  const Case cases[] = {
      {std::nullopt, 35000, 120000},
      {0, 1000, 1000},
      {500, 1000, 1000},
      {999, 1000, 1000},
      {1000, 1000, 1000},
      {1001, 1001, 1001},
      {179999, 179999, 179999},
      {180000, 180000, 180000},
      {180001, 180000, 180001},
      {299999, 180000, 299999},
      {300000, 180000, 300000},
      {300001, 180000, 300000},
      {999999, 180000, 300000},
      {kLargest, 180000, 300000},
  };
  // Each row feeds the same given timeout to both builders. With force absent, the start
  // parameters still carry force false.
  for (const auto& c : cases) {
    EXPECT_EQ(qr_login_start_params(std::nullopt, c.given),
              json({{"force", false}, {"timeoutMs", c.start}}));
    EXPECT_EQ(qr_login_wait_params(std::nullopt, c.given), json({{"timeoutMs", c.wait}}));
  }
  EXPECT_EQ(qr_login_start_params(true, std::nullopt),
            json({{"force", true}, {"timeoutMs", 35000}}));
  // The session key is trimmed before it is sent. A key that is blank after trimming is left out
  // of the parameters entirely.
  EXPECT_EQ(qr_login_wait_params(std::string(" key "), 5000),
            json({{"sessionKey", "key"}, {"timeoutMs", 5000}}));
  EXPECT_EQ(qr_login_wait_params(std::string("  "), 5000), json({{"timeoutMs", 5000}}));
}

// Reads the gateway result into the three answers. Messages and the QR data URL are trimmed, and a
// field of the wrong JSON type or a blank string counts as absent. A result that is not an object
// gives every default. The logout answer takes its providerId from the trimmed channel field and
// words its message by cleared, ignoring the result's message.
TEST(QrLoginAnswers, ReadByPointerWithDefaults) {
  struct Case {
    const char* result;
    const char* started;
    const char* waited;
    const char* logged_out;
  };
  const Case cases[] = {
      {R"({"qrDataUrl":" data:image/png;base64,AA ","sessionKey":"k","message":" Scan. ",
           "connected":true,"cleared":true,"channel":" telegram "})",
       R"({"providerId":"id","qrDataUrl":"data:image/png;base64,AA","sessionKey":"k","message":"Scan."})",
       R"({"providerId":"id","connected":true,"message":"Scan."})",
       R"({"providerId":"telegram","cleared":true,"message":"Channel session cleared."})"},
      {R"({"qrDataUrl":"","sessionKey":7,"message":"  ","connected":"true","cleared":1,
           "channel":""})",
       R"({"providerId":"id","qrDataUrl":null,"sessionKey":null,"message":"QR login started."})",
       R"({"providerId":"id","connected":false,"message":"Waiting for QR scan finished."})",
       R"({"providerId":"id","cleared":false,"message":"No active channel session found."})"},
      {R"("just text")",
       R"({"providerId":"id","qrDataUrl":null,"sessionKey":null,"message":"QR login started."})",
       R"({"providerId":"id","connected":false,"message":"Waiting for QR scan finished."})",
       R"({"providerId":"id","cleared":false,"message":"No active channel session found."})"},
      {"[1]",
       R"({"providerId":"id","qrDataUrl":null,"sessionKey":null,"message":"QR login started."})",
       R"({"providerId":"id","connected":false,"message":"Waiting for QR scan finished."})",
       R"({"providerId":"id","cleared":false,"message":"No active channel session found."})"},
  };
  for (const auto& c : cases) {
    const json result = json::parse(c.result);
    // Streaming the raw result into the expectation names the failing row.
    EXPECT_EQ(records::write(qr_login_started("id", result)), c.started) << c.result;
    EXPECT_EQ(records::write(qr_login_waited("id", result)), c.waited) << c.result;
    EXPECT_EQ(records::write(channel_logged_out("id", result)), c.logged_out) << c.result;
  }
}

// Provider ids are checked before any gateway or CLI is reached. A blank id is refused. QR login
// is refused for ids outside its supported set, with the id compared case-sensitively after
// trimming, so both WhatsApp and telegram fail.
TEST(QrLoginChecks, IdsAreRefusedBeforeAnythingRuns) {
  records::StartTessoranChannelQrLoginRequest start;
  records::WaitTessoranChannelQrLoginRequest wait;
  records::LogoutTessoranChannelRequest logout;
  const std::pair<const char*, const char*> qr_cases[] = {
      {"  ", "providerId is required"},
      {"WhatsApp", "provider 'WhatsApp' does not support in-app QR binding"},
      {" telegram ", "provider 'telegram' does not support in-app QR binding"},
  };
  for (const auto& [id, text] : qr_cases) {
    start.provider_id = wait.provider_id = id;
    EXPECT_EQ(start_channel_qr_login(start).error(), text);
    EXPECT_EQ(wait_channel_qr_login(wait).error(), text);
  }
  // Logout checks characters instead of QR support, so a provider without QR login passes, but a
  // space inside the id or a semicolon is refused.
  for (const auto& [id, text] :
       {std::pair{" ", "providerId is required"},
        std::pair{"tele gram", "providerId contains unsupported characters"},
        std::pair{"a;b", "providerId contains unsupported characters"}}) {
    logout.provider_id = id;
    EXPECT_EQ(logout_channel(logout).error(), text);
  }
}

}  // namespace
}  // namespace studio::channels
