/*
 * Builds the application handle from its parts, filling any left empty with defaults found from
 * the environment. The constructor applies the defaults once and shares the result as an
 * unchangeable AppParts, which emit and the folder getters read. The resource folder comes from
 * the stored function on every lookup, while the app-data folder is fixed when the handle is made.
 */
#include "app/app.hpp"

#include <system_error>

#include "common/identity.hpp"
#include "host/host.hpp"
#include "host/process.hpp"

namespace studio {

namespace {

std::string env_or_empty(const char* name) {
  return host::current().env(name).value_or("");
}

// Only empty members get a default; given ones are kept as they are.
AppParts with_defaults(AppParts parts) {
  if (!parts.events) {
    parts.events = std::make_shared<NullEventSink>();
  }
  if (!parts.resource_dir) {
    parts.resource_dir = default_resource_dir;
  }
  // The default may itself be empty when neither variable is set.
  if (parts.app_data_dir.empty()) {
    parts.app_data_dir = default_app_data_dir();
  }
  return parts;
}

}  // namespace

App::App(AppParts parts)
    : parts_(std::make_shared<const AppParts>(with_defaults(std::move(parts)))) {}

void App::emit(std::string_view event, std::string_view payload_json) const {
  parts_->events->emit(event, payload_json);
}

Result<std::filesystem::path> App::resource_dir() const {
  return parts_->resource_dir();
}

Result<std::filesystem::path> App::resource_path(std::string_view relative) const {
  auto dir = resource_dir();
  // An error from the resource folder is passed back unchanged.
  if (!dir) {
    return dir;
  }
  return *dir / std::filesystem::path(relative);
}

const std::filesystem::path& App::app_data_dir() const {
  return parts_->app_data_dir;
}

std::filesystem::path default_app_data_dir() {
  std::filesystem::path base;
  // XDG_DATA_HOME comes first; with only HOME=/home/u set, the result is /home/u/.local/share/
  // followed by the application identifier.
  if (std::string xdg = env_or_empty("XDG_DATA_HOME"); !xdg.empty()) {
    base = xdg;
  } else if (std::string home = env_or_empty("HOME"); !home.empty()) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return {};
  }
  return base / std::string(kApplicationIdentifier);
}

Result<std::filesystem::path> default_resource_dir() {
  if (std::string chosen = env_or_empty(kResourcesEnvVar); !chosen.empty()) {
    return std::filesystem::path(chosen);
  }
  if (auto exe = host::executable_path()) {
    std::filesystem::path dir = exe->parent_path() / "resources";
    std::error_code ec;
    // The error_code form makes a failing check count as a missing folder instead of throwing.
    if (std::filesystem::is_directory(dir, ec)) {
      return dir;
    }
  }
  // Test programs live deeper in the build tree; the source tree holds the same resources.
#ifdef STUDIO_SOURCE_DIR
  return std::filesystem::path(STUDIO_SOURCE_DIR);
#else
  // Reached only in builds without a source tree path, after the variable and the folder beside
  // the executable both gave nothing.
  return fail("failed to resolve the resource folder");
#endif
}

}  // namespace studio
