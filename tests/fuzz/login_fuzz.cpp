// Readers of login dialogues: the model-auth login output detectors and the Weixin QR-login text.
#include <cctype>
#include <string>
#include <vector>

#include "auth/login_output.hpp"
#include "auth/login_session.hpp"
#include "channels/weixin_login_text.hpp"
#include "common/text.hpp"
#include "fuzz_target.hpp"

namespace {

using studio::fuzz::expect;

bool is_address_of(const std::optional<std::string>& url, std::string_view scheme) {
  return url->starts_with(scheme) && !studio::contains_white_space(*url);
}

}  // namespace

// An address found is found again in itself, whole; a device code has its promised shape; the
// session keeps at most its limit of lines however the output arrives.
STUDIO_FUZZ_TARGET(login_output) {
  namespace auth = studio::auth;
  studio::fuzz::Steering steering(input, 16);
  const std::string_view text = steering.text();
  if (auto url = auth::find_auth_url(text)) {
    expect(is_address_of(url, "https://") || is_address_of(url, "http://"),
           "a login address starts with its scheme and holds no blank");
    expect(auth::find_auth_url(*url) == url, "a login address is found again in itself");
  }
  if (auto url = auth::find_device_verification_url(text)) {
    expect(is_address_of(url, "https://github.com/"), "a device page is on the code host");
    expect(auth::find_device_verification_url(*url) == url, "a device page is found again");
  }
  if (auto code = auth::find_device_code(text)) {
    expect(code->size() >= 7 && code->size() <= 15 && code->find('-') != std::string::npos,
           "a device code has 7 to 15 characters and a dash");
    for (char c : *code) {
      expect(c == '-' || std::isdigit(static_cast<unsigned char>(c)) ||
                 std::isupper(static_cast<unsigned char>(c)),
             "a device code is upper-case letters, digits and dashes");
    }
  }
  if (auto prompt = auth::find_paste_prompt(text)) {
    expect(!prompt->empty() && studio::trim_white_space(*prompt) == *prompt,
           "a paste prompt is trimmed");
  }
  auto session = auth::make_login_session("openai", "oauth");
  for (std::string_view piece : studio::fuzz::cut_into_pieces(text, steering)) {
    auth::apply_login_output(*session, piece);
  }
  auto kept = session->with([](auth::ModelAuthLoginSession& s) {
    expect(s.logs.size() <= auth::kMaxLoginLogLines, "at most the limit of log lines is kept");
    expect(!s.success || s.finished, "success finishes the session");
    return s.logs.size();
  });
  expect(kept.has_value(), "the session is not poisoned");
}

// The QR link found is found again in itself; the login lines are trimmed single lines, and
// walking them one by one gives the collected list.
STUDIO_FUZZ_TARGET(weixin_text) {
  namespace channels = studio::channels;
  if (auto url = channels::extract_weixin_qr_url(input)) {
    expect(is_address_of(url, "https://") || is_address_of(url, "http://"),
           "a QR link starts with its scheme and holds no blank");
    expect(input.find(*url) != std::string_view::npos, "a QR link is a piece of the text");
    // The scan also takes an address that only the text after it shows to be the service's.
    if (url->find(channels::kWeixinServiceDomain) != std::string::npos) {
      expect(channels::extract_weixin_qr_url(*url) == url, "a QR link is found again in itself");
    }
  }
  const auto lines = channels::collect_weixin_login_links(input);
  std::vector<std::string> walked;
  std::size_t from = 0;
  while (auto line = channels::find_weixin_login_line(input, from)) {
    expect(!line->empty() && studio::trim_white_space(*line) == *line &&
               line->find('\n') == std::string::npos,
           "a login line is trimmed, not empty and one line");
    walked.push_back(std::move(*line));
    expect(walked.size() <= input.size(), "the walk ends");
  }
  expect(walked == lines, "walking the lines gives the collected lines");
  const std::string_view prefix = "https://";
  if (auto token = channels::url_token_after(input, prefix)) {
    expect(token->starts_with(prefix), "a token starts with its prefix");
    expect(channels::url_token_after(*token, prefix) == token, "a token is found again in itself");
  }
}
