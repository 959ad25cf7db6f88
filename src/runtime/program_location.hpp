#pragma once

// Finding the outside programs the backend drives on this machine, and the PATH their children
// get. The program cannot count on its inherited PATH (a desktop launcher's PATH often lacks the
// user's shell additions), so a fixed, ordered list of folders is searched and each hit is kept
// for the life of the process.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace studio::runtime {

enum class Program { tessoran, node, npm, mossket };

// The folders searched for programs, in order, without duplicates, built anew on every call from
// the environment. On Windows: PATH, then %LOCALAPPDATA%\Programs\Tessoran and \nodejs,
// %APPDATA%\npm, %ProgramFiles%\nodejs, %ProgramFiles(x86)%\nodejs, %NVM_HOME%. Elsewhere: PATH,
// then ~/.local/bin, ~/.npm-global/bin, /usr/local/bin, /opt/homebrew/bin and $NVM_BIN.
std::vector<std::string> candidate_bin_dirs();

// Appends `dir` unless an equal path (compared by components, the host's rules) is in `dirs`.
void push_unique_dir(std::vector<std::string>& dirs, std::string dir);

// The host's PATH rule: folders joined by ";" on Windows (see windows::join_path_list), by ":"
// elsewhere. nullopt when a folder cannot be written into a PATH value (a ":" here, a double
// quote on Windows).
std::optional<std::string> join_path_value(const std::vector<std::string>& dirs);

// The file names tried in each folder for a program on the given system, in order.
std::vector<std::string> program_file_names(Program program, std::string_view system_word);

// The text answered when a program is found in none of the folders.
std::string_view locate_error_text(Program program);

// The program's path, resolved to its final target: the cached hit while it still exists, else
// the first folder of candidate_bin_dirs() holding one of its file names (folder order first).
// On Windows any existing entry of that name counts; elsewhere only an executable file does.
Result<std::string> locate_program(Program program);
inline Result<std::string> locate_tessoran_binary() {
  return locate_program(Program::tessoran);
}
inline Result<std::string> locate_node_binary() {
  return locate_program(Program::node);
}
inline Result<std::string> locate_npm_binary() {
  return locate_program(Program::npm);
}
inline Result<std::string> locate_mossket_binary() {
  return locate_program(Program::mossket);
}

// Whether a program of that name can be run from the candidate folders. Only plain program names
// are looked up ("ssh", "expect", a package manager); anything else answers false.
bool local_command_exists(std::string_view name);

// The candidate folders plus the located runtime CLI's folder as a PATH value for children;
// nullopt when the CLI is not found or the folders cannot be joined (the child then inherits the
// program's PATH).
std::optional<std::string> child_path_value();

// Tests only: empty every located-program cache and mend a broken one.
void reset_located_binary_caches_for_testing();
// Tests only: break a cache's lock as a failing holder would.
void poison_located_binary_cache_for_testing(Program program);

}  // namespace studio::runtime
