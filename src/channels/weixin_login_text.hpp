#pragma once

// What the Weixin login reads out of text: the QR-login link, the phrases that say the login
// succeeded, and the lines of the runtime's log that concern the login. Pure functions.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace studio::channels {

// The Weixin service's hosts; the interface holds the same constants (ui/src/catalog/endpoints.ts).
inline constexpr std::string_view kWeixinServiceDomain = "weixin.qq.com";
inline constexpr std::string_view kWeixinLiteAppHost = "liteapp.weixin.qq.com";
inline constexpr std::string_view kWeixinOpenPlatformHost = "open.weixin.qq.com";

// The address token that begins where `prefix` first occurs (the prefix included) and ends
// before the first white space or one of " ' ) > ], trimmed and without trailing , . : ;.
// Nothing when the prefix does not occur or nothing is left.
std::optional<std::string> url_token_after(std::string_view text, std::string_view prefix);

// The QR-login link in the text: a lite-app "/q/" link (https, then http), else any lite-app
// link; else the first https (then http) address followed somewhere by the service domain that
// is longer than 20 bytes and names the lite-app host's first label, "/q/", "connect/oauth2" or
// the open-platform host (such an address may keep a ">" that follows it).
std::optional<std::string> extract_weixin_qr_url(std::string_view text);

// Whether the text says the login succeeded: an English phrase ("login successful", "logged in
// successfully", "successfully logged in", "login complete", "login completed", "channel login
// completed", "bind successful", "binding successful") in any letter case, or one of 登录成功,
// 扫码成功, 绑定成功, 已登录, 已完成登录 as written. The phrases are ASCII, so comparing
// ASCII-lower-cased text finds what full lower-casing would.
bool is_channel_login_success(std::string_view text);

// The next line of `text` at or after byte `from` that concerns the login: it names the plugin
// "tessoran-weixin", the lite-app host, the service domain followed by "/q/" or the
// open-platform host, or says the login succeeded. Lines end at line feeds (a carriage return
// before one dropped; a last line without one counts); lines blank after trimming are passed
// over. Answers the line trimmed and moves `from` past it; nothing at the end of the text.
std::optional<std::string> find_weixin_login_line(std::string_view text, std::size_t& from);

// Every such line of the text, in order.
std::vector<std::string> collect_weixin_login_links(std::string_view text);

}  // namespace studio::channels
