/*
 * Maps request and probe texts to one of three system words and finds shipped step scripts at
 * resources/scripts/<kind>/<word>/<name>.<extension>. Filesystem checks use error_code overloads,
 * so an unreadable path answers "nothing" instead of throwing.
 */
#include "runtime/target_os.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace studio::runtime {

namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

TargetOs host_target_os() {
#if defined(_WIN32)
  return kTargetWindows;
#elif defined(__APPLE__)
  return kTargetMacos;
#else
  return kTargetLinux;
#endif
}

TargetOs normalize_target_os(std::optional<std::string_view> text) {
  if (!text) {
    return kTargetWindows;
  }
  std::string lower(*text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  // Order matters: "darwin" contains "win", so it is tested first. "Darwin 23" gives macos,
  // "Windows_NT" gives windows, "macOS" gives macos; only ASCII letters are lower-cased.
  if (contains(lower, "darwin")) {
    return kTargetMacos;
  }
  if (contains(lower, "win")) {
    return kTargetWindows;
  }
  if (contains(lower, "mac")) {
    return kTargetMacos;
  }
  return kTargetLinux;
}

TargetOs normalize_local_target_os(std::optional<std::string_view> text) {
  // A present but empty text still goes to normalize_target_os and gives "linux", not the host's
  // word.
  return text ? normalize_target_os(text) : host_target_os();
}

std::string_view script_extension(std::string_view target_word) {
  // The comparison is exact, so "Windows" gets "sh".
  return target_word == kTargetWindows ? "ps1" : "sh";
}

std::optional<std::filesystem::path> script_resources_dir(
    const std::optional<std::filesystem::path>& resources) {
  if (!resources) {
    return std::nullopt;
  }
  std::filesystem::path scripts = *resources / "scripts";
  std::error_code ec;
  if (!std::filesystem::is_directory(scripts, ec)) {
    return std::nullopt;
  }
  return scripts;
}

std::optional<std::filesystem::path> install_script_path(
    const std::optional<std::filesystem::path>& scripts_dir, std::string_view target_word,
    std::string_view script_name) {
  return step_script_path(scripts_dir, "install", target_word, script_name);
}

std::optional<std::filesystem::path> step_script_path(
    const std::optional<std::filesystem::path>& scripts_dir, std::string_view kind,
    std::string_view target_word, std::string_view script_name) {
  if (!scripts_dir) {
    return std::nullopt;
  }
  // Example: /r/scripts, "install", "linux", "setup" give /r/scripts/install/linux/setup.sh.
  std::filesystem::path path = *scripts_dir / std::string(kind) / std::string(target_word) /
                               fmt::format("{}.{}", script_name, script_extension(target_word));
  std::error_code ec;
  // Any kind of entry counts, not only regular files; an error in the check counts as missing.
  if (!std::filesystem::exists(path, ec)) {
    return std::nullopt;
  }
  return path;
}

}  // namespace studio::runtime
