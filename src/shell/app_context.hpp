#pragma once

#include <cstdint>
#include <string_view>

#include "common/identity.hpp"
#include "shell/assets.hpp"

namespace studio::shell {

// Who the program is. The identifier also names the per-user folders the shell derives.
struct AppIdentity {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
};

inline constexpr AppIdentity kIdentity{kApplicationName, kApplicationVersion,
                                       kApplicationIdentifier};

// The program's one window. Sizes are logical pixels; there is no maximum size and no fixed
// position (the window manager places it).
struct MainWindowConfig {
  std::string_view label = "main";
  std::string_view title = kIdentity.product_name;
  std::string_view url = "index.html";
  int width = 1152;
  int height = 736;
  int min_width = 992;
  int min_height = 624;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focused = true;
  bool fullscreen = false;
  bool maximized = false;
  bool drag_drop = true;
  bool zoom_hotkeys = false;
  bool private_browsing = false;
  bool scripts = true;
};

// Everything fixed at build time that the window shell is handed when the program starts.
struct AppContext {
  AppIdentity identity = kIdentity;
  MainWindowConfig window;
  EmbeddedAssetTable assets;
  // The policy served with every embedded file.
  std::string content_security_policy;
};

// Builds the context around the embedded files. Reads nothing from outside.
AppContext generate_app_context(EmbeddedAssetTable assets);

}  // namespace studio::shell
