/*
 * Builds package-manager install commands for a fixed set of programs from two lookup tables, one
 * for Windows managers and one for POSIX managers. Each public function looks the program up with
 * row_of, which trims and ASCII-lowercases the name and returns the matching row or null. Only
 * that row's package names are formatted into a PowerShell chain (winget, choco, scoop) or a POSIX
 * shell chain (brew, apt-get, dnf, yum, pacman, apk), tried in that order. An unknown name gives
 * no command at all.
 */
#include "skills/package_commands.hpp"

#include <fmt/format.h>

#include <array>

#include "common/text.hpp"
#include "common/unicode_case.hpp"

namespace studio::skills {

namespace {

// One row per program: the package name each Windows manager knows it by, e.g. "rg" is "ripgrep"
// for choco and scoop.
struct WindowsPackages {
  std::string_view program;
  std::string_view winget;
  std::string_view choco;
  std::string_view scoop;
};

// tmux has no row here, so winget_install_command("tmux") returns nothing while
// posix_install_command("tmux") returns a command.
constexpr std::array<WindowsPackages, 7> kWindowsPackages{{
    {"jq", "jqlang.jq", "jq", "jq"},
    {"rg", "BurntSushi.ripgrep.MSVC", "ripgrep", "ripgrep"},
    {"uv", "astral-sh.uv", "uv", "uv"},
    {"npm", "OpenJS.NodeJS.LTS", "nodejs-lts", "nodejs-lts"},
    {"node", "OpenJS.NodeJS.LTS", "nodejs-lts", "nodejs-lts"},
    {"ffmpeg", "Gyan.FFmpeg", "ffmpeg", "ffmpeg"},
    {"python3", "Python.Python.3.12", "python", "python"},
}};

// dnf and yum share one column and so always install the same packages.
struct PosixPackages {
  std::string_view program;
  std::string_view brew;
  std::string_view apt;
  std::string_view dnf_yum;
  std::string_view pacman;
  std::string_view apk;
};

// A column may list several packages separated by a space, e.g. apt's "nodejs npm", which the
// shell splits into two install arguments; "npm" and "node" map to the same packages.
constexpr std::array<PosixPackages, 8> kPosixPackages{{
    {"jq", "jq", "jq", "jq", "jq", "jq"},
    {"rg", "ripgrep", "ripgrep", "ripgrep", "ripgrep", "ripgrep"},
    {"uv", "uv", "uv", "uv", "uv", "uv"},
    {"tmux", "tmux", "tmux", "tmux", "tmux", "tmux"},
    {"npm", "node", "nodejs npm", "nodejs npm", "nodejs npm", "nodejs npm"},
    {"node", "node", "nodejs npm", "nodejs npm", "nodejs npm", "nodejs npm"},
    {"ffmpeg", "ffmpeg", "ffmpeg", "ffmpeg", "ffmpeg", "ffmpeg"},
    {"python3", "python", "python3", "python3", "python", "python3"},
}};

// Linear scan returning the first row whose key equals the normalized name, e.g. " RG " becomes
// "rg" and finds the ripgrep row; keys must be lowercase ASCII to ever match.
template <class Row, std::size_t N>
const Row* row_of(const std::array<Row, N>& table, std::string_view program) {
  const std::string name = ascii_lower(trim_white_space(program));
  for (const Row& row : table) {
    if (row.program == name) {
      return &row;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> winget_install_command(std::string_view program) {
  const WindowsPackages* row = row_of(kWindowsPackages, program);
  if (row == nullptr) {
    return std::nullopt;
  }
  // Doubled braces are fmt escapes for PowerShell's literal braces; the three placeholders take
  // winget, choco and scoop names in order, and 'Stop' turns an error in the chosen install into a
  // terminating one.
  return fmt::format(
      "$ErrorActionPreference='Stop'; if (Get-Command winget -ErrorAction SilentlyContinue) {{ "
      "winget install --id {} -e --accept-source-agreements --accept-package-agreements; }} "
      "elseif (Get-Command choco -ErrorAction SilentlyContinue) {{ choco install {} -y; }} "
      "elseif (Get-Command scoop -ErrorAction SilentlyContinue) {{ scoop install {}; }} "
      "else {{ throw 'winget/choco/scoop not found'; }}",
      row->winget, row->choco, row->scoop);
}

std::optional<std::string> posix_install_command(std::string_view program) {
  const PosixPackages* row = row_of(kPosixPackages, program);
  if (row == nullptr) {
    return std::nullopt;
  }
  // Positional placeholders let one package name appear twice, once with sudo and once without;
  // sudo -n fails instead of prompting, apt-get updates its index before installing, and brew's
  // auto-update is switched off.
  return fmt::format(
      "if command -v brew >/dev/null 2>&1; then HOMEBREW_NO_AUTO_UPDATE=1 brew install {0}; "
      "elif command -v apt-get >/dev/null 2>&1; then if command -v sudo >/dev/null 2>&1; then "
      "sudo -n apt-get update && sudo -n apt-get install -y {1}; else apt-get update && apt-get "
      "install -y {1}; fi; elif command -v dnf >/dev/null 2>&1; then if command -v sudo "
      ">/dev/null 2>&1; then sudo -n dnf install -y {2}; else dnf install -y {2}; fi; elif "
      "command -v yum >/dev/null 2>&1; then if command -v sudo >/dev/null 2>&1; then sudo -n yum "
      "install -y {2}; else yum install -y {2}; fi; elif command -v pacman >/dev/null 2>&1; then "
      "if command -v sudo >/dev/null 2>&1; then sudo -n pacman -Sy --noconfirm {3}; else pacman "
      "-Sy --noconfirm {3}; fi; elif command -v apk >/dev/null 2>&1; then if command -v sudo "
      ">/dev/null 2>&1; then sudo -n apk add --no-cache {4}; else apk add --no-cache {4}; fi; "
      "else echo 'no supported package manager found' >&2; exit 1; fi",
      row->brew, row->apt, row->dnf_yum, row->pacman, row->apk);
}

}  // namespace studio::skills
