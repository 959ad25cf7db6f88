/*
 * Classifies addresses for the window: whether one is the app's own origin, whether the opener may
 * pass it to the system, and whether navigation may go there. Each check starts with scheme_of,
 * which returns a well-formed scheme lower-cased or else empty. The authority is then cut between
 * "//" and the first "/", "?" or "#". The checks work on the raw text, with no percent-decoding.
 */
#include "shell/origin.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace studio::shell {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The scheme before the first ":", lower-cased, or empty when the text does not start with one.
std::string scheme_of(std::string_view uri) {
  // No colon, or a colon at index 0, means no scheme: ":x" and "app/index" both give empty.
  std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0)
    return {};
  if (!std::isalpha(static_cast<unsigned char>(uri[0])))
    return {};
  for (std::size_t i = 1; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(uri[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
      return {};
  }
  return lower(uri.substr(0, colon));
}

bool has_blank_or_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

}  // namespace

bool is_app_url(std::string_view uri) {
  if (scheme_of(uri) != kAppScheme)
    return false;
  // Slicing past "scheme:" is in range, because a scheme equal to kAppScheme means a colon follows
  // it.
  std::string_view rest = uri.substr(kAppScheme.size() + 1);
  if (!rest.starts_with("//"))
    return false;
  rest.remove_prefix(2);
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  return lower(authority) == kAppHost;
}

bool opener_allows_url(std::string_view url) {
  // A URL with a space, tab, newline or other control byte is refused before its scheme is read.
  if (url.empty() || has_blank_or_control(url))
    return false;
  std::string scheme = scheme_of(url);
  // mailto and tel need only something after the colon: "mailto:" alone is refused, "tel:1" is
  // allowed.
  if (scheme == "mailto" || scheme == "tel")
    return url.size() > scheme.size() + 1;
  if (scheme != "http" && scheme != "https")
    return false;
  std::string_view rest = url.substr(scheme.size() + 1);
  if (!rest.starts_with("//"))
    return false;
  rest.remove_prefix(2);
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::size_t at = authority.rfind('@');
  std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  return !host.empty() && host[0] != ':';
}

bool navigation_allowed(std::string_view uri) {
  // The about: pages are compared exactly, letter case included, unlike the app check.
  return is_app_url(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

}  // namespace studio::shell
