/*
 * Reads the Weixin login out of free text without keeping any state between calls.
 * extract_weixin_qr_url first tries fixed lite-app prefixes through url_token_after, then falls
 * back to scanning every http(s) address with scan_for_address. Both cut an address with
 * address_end and tidy_address. is_channel_login_success matches two phrase tables, and
 * find_weixin_login_line walks the text one line at a time through a cursor the caller holds.
 * collect_weixin_login_links drains that cursor to the end.
 */
#include "channels/weixin_login_text.hpp"

#include <array>

#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "common/utf8.hpp"

namespace studio::channels {

namespace {

// Matched against ASCII-lower-cased text, so each phrase must be written in lower case or it can
// never match.
constexpr std::array<std::string_view, 8> kEnglishSuccessPhrases = {
    "login successful", "logged in successfully",  "successfully logged in", "login complete",
    "login completed",  "channel login completed", "bind successful",        "binding successful"};
// Matched against the text as given, with no case folding.
constexpr std::array<std::string_view, 5> kChineseSuccessPhrases = {
    "\xE7\x99\xBB\xE5\xBD\x95\xE6\x88\x90\xE5\x8A\x9F",               // 登录成功
    "\xE6\x89\xAB\xE7\xA0\x81\xE6\x88\x90\xE5\x8A\x9F",               // 扫码成功
    "\xE7\xBB\x91\xE5\xAE\x9A\xE6\x88\x90\xE5\x8A\x9F",               // 绑定成功
    "\xE5\xB7\xB2\xE7\x99\xBB\xE5\xBD\x95",                           // 已登录
    "\xE5\xB7\xB2\xE5\xAE\x8C\xE6\x88\x90\xE7\x99\xBB\xE5\xBD\x95"};  // 已完成登录

constexpr std::string_view kPluginId = "tessoran-weixin";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The end of an address that starts at `at`: the first white space or one of `stops`.
std::size_t address_end(std::string_view text, std::size_t at, std::string_view stops) {
  std::size_t end = at;
  while (end < text.size()) {
    if (stops.find(text[end]) != std::string_view::npos || white_space_at(text, end) > 0) {
      break;
    }
    const std::size_t length = utf8_sequence_length(text, end);
    end += length == 0 ? 1 : length;
  }
  return end;
}

// Trimmed, then without trailing commas, full stops, colons and semicolons.
std::string_view tidy_address(std::string_view token) {
  token = trim_white_space(token);
  while (!token.empty() && std::string_view(",.:;").find(token.back()) != std::string_view::npos) {
    token.remove_suffix(1);
  }
  return token;
}

std::string_view lite_app_first_label() {
  // Everything before the first dot of the lite-app host, here "liteapp".
  return kWeixinLiteAppHost.substr(0, kWeixinLiteAppHost.find('.'));
}

std::optional<std::string> scan_for_address(std::string_view text, std::string_view scheme) {
  for (std::size_t search = 0, at; (at = text.find(scheme, search)) != std::string_view::npos;) {
    // The next search starts past this scheme even when the candidate is rejected, so the same
    // occurrence is never examined twice.
    search = at + scheme.size();
    // The domain only has to appear somewhere after `at`, not inside the address itself.
    if (!contains(text.substr(at), kWeixinServiceDomain)) {
      continue;
    }
    // Unlike url_token_after, '>' does not end the address here.
    std::string_view candidate = tidy_address(text.substr(at, address_end(text, at, "\"')]") - at));
    // Anything of 20 bytes or fewer is rejected, which excludes a bare scheme plus host.
    if (candidate.size() > 20 &&
        (contains(candidate, lite_app_first_label()) || contains(candidate, "/q/") ||
         contains(candidate, "connect/oauth2") || contains(candidate, kWeixinOpenPlatformHost))) {
      return std::string(candidate);
    }
  }
  return std::nullopt;
}

bool concerns_login(std::string_view line) {
  // Builds the service domain followed by "/q/" afresh on every call. It checks the untrimmed
  // line, which finds the same substrings as the trimmed one.
  return contains(line, kPluginId) || contains(line, kWeixinLiteAppHost) ||
         contains(line, std::string(kWeixinServiceDomain) + "/q/") ||
         contains(line, kWeixinOpenPlatformHost) || is_channel_login_success(line);
}

}  // namespace

std::optional<std::string> url_token_after(std::string_view text, std::string_view prefix) {
  const std::size_t at = text.find(prefix);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  // The token starts at the prefix itself, so a found prefix is normally returned with at least
  // its own bytes.
  std::string_view token = tidy_address(text.substr(at, address_end(text, at, "\"')>]") - at));
  if (token.empty()) {
    return std::nullopt;
  }
  return std::string(token);
}

std::optional<std::string> extract_weixin_qr_url(std::string_view text) {
  const std::string host(kWeixinLiteAppHost);
  // The "/q/" prefixes are tried first, so a QR link anywhere in the text wins over an earlier
  // plain lite-app link. Each search finds only the prefix's first occurrence.
  for (const std::string& prefix :
       {"https://" + host + "/q/", "http://" + host + "/q/", "https://" + host, "http://" + host}) {
    if (auto token = url_token_after(text, prefix)) {
      return token;
    }
  }
  // Reached only when no lite-app address was found at all.
  for (std::string_view scheme : {"https://", "http://"}) {
    if (auto address = scan_for_address(text, scheme)) {
      return address;
    }
  }
  return std::nullopt;
}

bool is_channel_login_success(std::string_view text) {
  // Only ASCII letters change, so multi-byte bytes stay as they were.
  const std::string lower = ascii_lower(trim_white_space(text));
  for (std::string_view phrase : kEnglishSuccessPhrases) {
    if (contains(lower, phrase)) {
      return true;
    }
  }
  for (std::string_view phrase : kChineseSuccessPhrases) {
    if (contains(text, phrase)) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> find_weixin_login_line(std::string_view text, std::size_t& from) {
  while (from < text.size()) {
    const std::size_t feed = text.find('\n', from);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
    std::string_view line = text.substr(from, end - from);
    // The cursor moves past the line before it is judged, so a skipped line is never revisited. A
    // last line without a feed sets it to the end.
    from = feed == std::string_view::npos ? text.size() : feed + 1;
    // Drops the CR of a CRLF ending so it does not end up in the returned line.
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    const std::string_view trimmed = trim_white_space(line);
    if (!trimmed.empty() && concerns_login(line)) {
      return std::string(trimmed);
    }
  }
  return std::nullopt;
}

std::vector<std::string> collect_weixin_login_links(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  // Each call resumes where the previous one stopped. The loop ends when nothing is left.
  while (auto line = find_weixin_login_line(text, from)) {
    lines.push_back(std::move(*line));
  }
  return lines;
}

}  // namespace studio::channels
