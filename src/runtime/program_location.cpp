/*
 * Finds the outside programs the backend runs by searching an ordered folder list, and builds the
 * PATH value handed to children. candidate_bin_dirs gives the folders, push_unique_dir keeps equal
 * paths out, and locate_program tries each folder with each name from program_file_names, storing
 * the first hit. Each Program has its own locked single-path cache shared by all threads, and a
 * stored path is reused only while it still exists. child_path_value adds the located CLI's folder
 * to the candidates and joins them by the host's PATH rule.
 */
#include "runtime/program_location.hpp"

#include <array>
#include <stdexcept>

#include "common/guarded.hpp"
#include "host/host.hpp"
#include "host/windows_text.hpp"

namespace studio::runtime {

namespace {

bool on_windows() {
  return host::current().system_word() == "windows";
}

// Component-wise equality of POSIX paths: repeated and trailing "/" and "." components after the
// first do not matter, names compare exactly.
bool posix_paths_equal(std::string_view a, std::string_view b) {
  // Splits a path into its root flag and its names. Empty names from repeated or trailing slashes
  // drop out, and "." is kept only as the very first name of a relative path. So "/usr//bin/" and
  // "/usr/bin" both give (true, {usr, bin}), while "./bin" gives (false, {., bin}) and differs
  // from "bin".
  auto parts = [](std::string_view path) {
    std::vector<std::string_view> names;
    bool root = !path.empty() && path[0] == '/';
    std::size_t at = 0;
    while (at < path.size()) {
      std::size_t end = path.find('/', at);
      if (end == std::string_view::npos) {
        end = path.size();
      }
      std::string_view name = path.substr(at, end - at);
      if (!name.empty() && (name != "." || (!root && names.empty() && at == 0))) {
        names.push_back(name);
      }
      at = end + 1;
    }
    return std::pair{root, names};
  };
  return parts(a) == parts(b);
}

std::string posix_join(std::string_view folder, std::string_view name) {
  if (folder.empty()) {
    return std::string(name);
  }
  // A slash is added only when the folder lacks one: ("/x/", "node") and ("/x", "node") both give
  // "/x/node"; an empty folder leaves the bare name.
  return std::string(folder) + (folder.back() == '/' ? "" : "/") + std::string(name);
}

std::vector<std::string> posix_candidate_bin_dirs() {
  const host::Host& h = host::current();
  std::vector<std::string> dirs;
  if (auto path = h.env("PATH")) {
    std::size_t at = 0;
    // Using <= lets the segment after the final ':' be read; empty segments such as the one in
    // "/a::/b" are skipped, giving "/a" and "/b".
    while (at <= path->size()) {
      std::size_t end = path->find(':', at);
      if (end == std::string::npos) {
        end = path->size();
      }
      if (end > at) {
        push_unique_dir(dirs, path->substr(at, end - at));
      }
      at = end + 1;
    }
  }
  // An empty HOME is ignored, since posix_join would otherwise give the relative folders
  // ".local/bin" and ".npm-global/bin".
  if (auto home = h.env("HOME"); home && !home->empty()) {
    push_unique_dir(dirs, posix_join(*home, ".local/bin"));
    push_unique_dir(dirs, posix_join(*home, ".npm-global/bin"));
  }
  push_unique_dir(dirs, "/usr/local/bin");
  push_unique_dir(dirs, "/opt/homebrew/bin");
  if (auto nvm = h.env("NVM_BIN"); nvm && !nvm->empty()) {
    push_unique_dir(dirs, *nvm);
  }
  return dirs;
}

std::string parent_folder(const std::string& path) {
  // Windows paths may use either slash. A path with no separator lies in ".", and one whose only
  // separator is its first character lies in that root, so "/tessoran" gives "/".
  std::size_t cut = on_windows() ? path.find_last_of("\\/") : path.rfind('/');
  if (cut == std::string::npos) {
    return ".";
  }
  if (cut == 0) {
    return path.substr(0, 1);
  }
  return path.substr(0, cut);
}

using LocatedBinaryCache = Guarded<std::optional<std::string>>;

LocatedBinaryCache& cache_of(Program program) {
  // Created on first use and never destroyed: worker threads may still locate programs while
  // the process is ending.
  static const std::array<LocatedBinaryCache*, 4> caches{
      new LocatedBinaryCache("failed to lock located tessoran binary cache"),
      new LocatedBinaryCache("failed to lock located node binary cache"),
      new LocatedBinaryCache("failed to lock located npm binary cache"),
      new LocatedBinaryCache("failed to lock located mossket binary cache")};
  // The array's order follows the enumerators tessoran, node, npm, mossket, so each Program's
  // underlying value indexes its own cache.
  return *caches[static_cast<std::size_t>(program)];
}

}  // namespace

std::vector<std::string> candidate_bin_dirs() {
  if (on_windows()) {
    const host::Host& h = host::current();
    return host::windows::candidate_bin_dirs([&h](std::string_view name) { return h.env(name); });
  }
  return posix_candidate_bin_dirs();
}

void push_unique_dir(std::vector<std::string>& dirs, std::string dir) {
  bool windows_rules = on_windows();
  for (const auto& known : dirs) {
    // The first spelling of a folder wins: "/usr/local/bin/" after "/usr/local/bin" is dropped,
    // keeping the order of first appearance.
    if (windows_rules ? host::windows::paths_equal(known, dir) : posix_paths_equal(known, dir)) {
      return;
    }
  }
  dirs.push_back(std::move(dir));
}

std::optional<std::string> join_path_value(const std::vector<std::string>& dirs) {
  if (on_windows()) {
    return host::windows::join_path_list(dirs);
  }
  std::string joined;
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    // A ':' inside a folder would split it into two PATH entries, so the whole value is refused.
    if (dirs[i].find(':') != std::string::npos) {
      return std::nullopt;
    }
    if (i > 0) {
      joined.push_back(':');
    }
    joined += dirs[i];
  }
  return joined;
}

std::vector<std::string> program_file_names(Program program, std::string_view system_word) {
  if (system_word == "windows") {
    switch (program) {
      case Program::tessoran:
        return {"tessoran.cmd", "tessoran.exe", "tessoran.bat"};
      case Program::node:
        return {"node.exe", "node.cmd", "node.bat"};
      case Program::npm:
        return {"npm.cmd", "npm.exe", "npm.bat"};
      case Program::mossket:
        return {"mossket.cmd", "mossket.exe", "mossket.bat"};
    }
  }
  switch (program) {
    case Program::tessoran:
      return {"tessoran"};
    case Program::node:
      return {"node"};
    case Program::npm:
      return {"npm"};
    case Program::mossket:
      return {"mossket"};
  }
  return {};
}

std::string_view locate_error_text(Program program) {
  switch (program) {
    case Program::tessoran:
      return "failed to locate local tessoran binary. The packaged app may not inherit your shell "
             "PATH; please ensure Tessoran is installed in a standard location such as "
             "/opt/homebrew/bin or /usr/local/bin.";
    case Program::node:
      return "failed to locate local node binary. The packaged app may not inherit your shell "
             "PATH; please ensure Node.js is installed in a standard location.";
    case Program::npm:
      return "failed to locate local npm binary. Please ensure Node.js/npm is installed in a "
             "standard location.";
    case Program::mossket:
      return "failed to locate local mossket binary. Mossket token auth is optional and only "
             "works when the mossket CLI is installed in a standard location.";
  }
  return {};
}

Result<std::string> locate_program(Program program) {
  const host::Host& h = host::current();
  bool windows_rules = h.system_word() == "windows";
  LocatedBinaryCache& cache = cache_of(program);

  // A broken cache is not reported: the search runs as if the cache were empty and keeps its hit
  // to itself.
  auto cached = cache.with([&](std::optional<std::string>& path) -> std::optional<std::string> {
    // A stored path that no longer exists counts as a miss, and a fresh search runs.
    if (path && h.exists(*path)) {
      return path;
    }
    return std::nullopt;
  });
  if (cached && *cached) {
    return **cached;
  }
  bool cache_usable = cached.has_value();

  std::vector<std::string> names = program_file_names(program, h.system_word());
  // Folders form the outer loop, so a tessoran.bat in an earlier folder wins over a tessoran.cmd
  // in a later one.
  for (const auto& dir : candidate_bin_dirs()) {
    for (const auto& name : names) {
      std::string candidate =
          windows_rules ? host::windows::join_path(dir, name) : posix_join(dir, name);
      bool hit = windows_rules ? h.exists(candidate) : h.is_executable_file(candidate);
      if (!hit) {
        continue;
      }
      std::string found =
          host::windows::strip_verbatim_prefix(h.resolve(candidate).value_or(candidate));
      if (cache_usable) {
        static_cast<void>(cache.with([&](std::optional<std::string>& path) { path = found; }));
      }
      return found;
    }
  }
  return fail(std::string(locate_error_text(program)));
}

bool local_command_exists(std::string_view name) {
  const host::Host& h = host::current();
  if (h.system_word() == "windows") {
    auto args = host::windows::where_command_args(name);
    if (!args) {
      return false;
    }
    // On Windows the lookup goes to cmd with the arguments where_command_args builds, under the
    // candidate PATH. Exit code 0 means found; a refused name or a failed run answers false.
    host::ProcessSpec spec{.program = "cmd", .args = std::move(*args)};
    if (auto path = join_path_value(candidate_bin_dirs())) {
      spec.env.emplace_back("PATH", std::move(*path));
    }
    auto ran = h.run(spec);
    return ran && ran->exit_code == 0;
  }
  // Only a bare name is joined to each folder; a name with '/', or "." and "..", would denote a
  // path rather than a program file in that folder.
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
    return false;
  }
  for (const auto& dir : candidate_bin_dirs()) {
    if (h.is_executable_file(posix_join(dir, name))) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> child_path_value() {
  std::vector<std::string> dirs = candidate_bin_dirs();
  auto cli = locate_tessoran_binary();
  if (!cli) {
    return std::nullopt;
  }
  // The CLI's folder goes last, and only when no equal folder is already listed, so children can
  // also find programs installed beside the CLI.
  push_unique_dir(dirs, parent_folder(*cli));
  return join_path_value(dirs);
}

void reset_located_binary_caches_for_testing() {
  for (Program p : {Program::tessoran, Program::node, Program::npm, Program::mossket}) {
    cache_of(p).reset_for_testing();
  }
}

void poison_located_binary_cache_for_testing(Program program) {
  try {
    // The holder throws while the lock is held, leaving the cache in its broken state; the
    // exception is caught here so that only that state remains.
    static_cast<void>(cache_of(program).with(
        [](std::optional<std::string>&) -> int { throw std::runtime_error("holder failed"); }));
  } catch (const std::runtime_error&) {
  }
}

}  // namespace studio::runtime
