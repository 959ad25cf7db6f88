#pragma once

// The words naming the system a script or a run is meant for, and where the shipped step scripts
// are found.

#include <filesystem>
#include <optional>
#include <string_view>

namespace studio::runtime {

// One of "windows", "macos", "linux"; always one of the constants below.
using TargetOs = std::string_view;

inline constexpr TargetOs kTargetWindows = "windows";
inline constexpr TargetOs kTargetMacos = "macos";
inline constexpr TargetOs kTargetLinux = "linux";

// The word of the system this program runs on.
TargetOs host_target_os();

// The word for a text from a request or a probe: no text gives "windows"; otherwise, lower-cased,
// "darwin" anywhere gives "macos", then "win" gives "windows", then "mac" gives "macos", and
// anything else (the empty text included) gives "linux".
TargetOs normalize_target_os(std::optional<std::string_view> text);

// The same for a run on this machine: no text gives the host's own word.
TargetOs normalize_local_target_os(std::optional<std::string_view> text);

// "ps1" for exactly "windows", "sh" for every other word.
std::string_view script_extension(std::string_view target_word);

// The "scripts" folder of a resource folder, when it is a folder; nothing otherwise, so that every
// lookup below it reports its script as missing.
std::optional<std::filesystem::path> script_resources_dir(
    const std::optional<std::filesystem::path>& resources);

// scripts/<kind>/<target word>/<name>.<extension>, when something exists at that path. The
// target word is used as given (a caller's own word is looked up in a folder of that name, with
// "sh").
std::optional<std::filesystem::path> step_script_path(
    const std::optional<std::filesystem::path>& scripts_dir, std::string_view kind,
    std::string_view target_word, std::string_view script_name);

// step_script_path of the "install" kind.
std::optional<std::filesystem::path> install_script_path(
    const std::optional<std::filesystem::path>& scripts_dir, std::string_view target_word,
    std::string_view script_name);

}  // namespace studio::runtime
