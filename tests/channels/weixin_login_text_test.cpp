// The Weixin login's text rules: the QR link, the success phrases and the runtime-log filter.

#include "channels/weixin_login_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace studio::channels {
namespace {

TEST(WeixinLoginText, QrLinkRules) {
  struct Case {
    const char* text;
    std::optional<std::string> link;
  };
  const Case cases[] = {
      {"Scan: https://liteapp.weixin.qq.com/q/AbCdEf123456.",
       "https://liteapp.weixin.qq.com/q/AbCdEf123456"},
      {"link https://liteapp.weixin.qq.com/q/A1,;:. next", "https://liteapp.weixin.qq.com/q/A1"},
      // The prefix rules end a link at ">"; the scan does not.
      {"<https://liteapp.weixin.qq.com/q/A1>", "https://liteapp.weixin.qq.com/q/A1"},
      {"open https://open.weixin.qq.com/connect/oauth2/authorize?id=7> now",
       "https://open.weixin.qq.com/connect/oauth2/authorize?id=7>"},
      // A "/q/" link of the lite-app host wins over an https link without it.
      {"https://liteapp.weixin.qq.com/home then http://liteapp.weixin.qq.com/q/Z9",
       "http://liteapp.weixin.qq.com/q/Z9"},
      {"see (https://liteapp.weixin.qq.com/home)", "https://liteapp.weixin.qq.com/home"},
      // Any white space ends a link, an ideographic space too.
      {"https://liteapp.weixin.qq.com/q/AB\xE3\x80\x80rest", "https://liteapp.weixin.qq.com/q/AB"},
      // Another host is taken when the service domain follows and the address is long enough.
      {"mirror https://cdn.example.net/q/abcdef123 for weixin.qq.com",
       "https://cdn.example.net/q/abcdef123"},
      {"short https://a.b/q/ then weixin.qq.com", std::nullopt},
      {"https://example.com/q/abcdefghijklmnop without the domain", std::nullopt},
      {"plain text", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extract_weixin_qr_url(c.text), c.link) << c.text;
  }
  EXPECT_EQ(url_token_after("x https://", "https://"), "https://");
  EXPECT_EQ(url_token_after("x ...", "..."), std::nullopt);
  EXPECT_EQ(url_token_after("none here", "https://"), std::nullopt);
}

TEST(WeixinLoginText, SuccessPhrases) {
  struct Case {
    const char* text;
    bool success;
  };
  const Case cases[] = {
      {"LOGIN SUCCESSFUL", true},
      {"  You are Successfully Logged In  ", true},
      {"channel login completed", true},
      {"login complete", true},
      {"Binding successful!", true},
      {"\xE7\x99\xBB\xE5\xBD\x95\xE6\x88\x90\xE5\x8A\x9F", true},  // 登录成功
      {"[x] \xE5\xB7\xB2\xE7\x99\xBB\xE5\xBD\x95 ok", true},       // 已登录 inside a line
      {"login failed", false},
      {"logged in", false},
      {"\xE7\x99\xBB \xE5\xBD\x95\xE6\x88\x90\xE5\x8A\x9F", false},  // broken by a blank
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_channel_login_success(c.text), c.success) << c.text;
  }
}

TEST(WeixinLoginText, RuntimeLogLinesThatConcernTheLogin) {
  const std::string log =
      "[gateway] started\r\n"
      "   [tessoran-weixin] waiting for scan   \r\n"
      "qr https://liteapp.weixin.qq.com/q/XYZ\n"
      "fallback weixin.qq.com/q/ABC\n"
      "other weixin.qq.com/help\n"
      "oauth open.weixin.qq.com\n"
      "\n"
      "   \n"
      "Login Successful";
  EXPECT_EQ(collect_weixin_login_links(log),
            (std::vector<std::string>{
                "[tessoran-weixin] waiting for scan", "qr https://liteapp.weixin.qq.com/q/XYZ",
                "fallback weixin.qq.com/q/ABC", "oauth open.weixin.qq.com", "Login Successful"}));
  EXPECT_TRUE(collect_weixin_login_links("").empty());
}

}  // namespace
}  // namespace studio::channels
