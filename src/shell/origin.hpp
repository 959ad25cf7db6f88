#pragma once

#include <string_view>

namespace studio::shell {

// The app's own origin: the scheme the embedded files are served from, and its one host.
inline constexpr std::string_view kAppScheme = "tessoran";
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kAppOrigin = "tessoran://app";
inline constexpr std::string_view kAppStartUrl = "tessoran://app/index.html";

// True when the address belongs to the app's own origin: scheme "tessoran" and host "app" exactly,
// with no user part and no port.
bool is_app_url(std::string_view uri);

// True when the opener may hand the address to the system: schemes http, https, mailto and tel
// only (any case), with a host for http and https, and no blanks or control characters.
bool opener_allows_url(std::string_view url);

// True when the window may go to this address: the app's own pages and empty documents. Every
// other navigation is refused (the window hands user-started ones to the opener).
bool navigation_allowed(std::string_view uri);

}  // namespace studio::shell
