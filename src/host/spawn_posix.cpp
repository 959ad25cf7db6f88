/*
 * Starts children with posix_spawn from a ProcessSpec. resolve_program finds the file in the PATH
 * the child will get, child_arguments and child_environment build argv and envp, and CStringList
 * keeps them alive in the pointer form the call takes. spawn_child adds the caller's stream
 * actions, the working folder, default signals and a new session or group. exit_code_of maps wait
 * statuses, and reap_in_background collects children nobody waits for.
 */
#include "host/spawn_posix.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <thread>

#include "host/files.hpp"

// POSIX provides environ but headers need not declare it.
extern char** environ;

namespace studio::host::detail {

namespace {

// The PATH the child will see: the ProcessSpec override when it sets one, else this process's.
std::string child_search_path(const ProcessSpec& spec) {
  std::optional<std::string> path;
  if (const char* inherited = std::getenv("PATH")) {
    path = inherited;
  }
  // Every PATH entry of the spec is applied in turn, so the last wins; an entry that unsets PATH
  // leaves the default below.
  for (const auto& [name, value] : spec.env) {
    if (name == "PATH") {
      path = value;
    }
  }
  return path.value_or("/usr/local/bin:/usr/bin:/bin");
}

// The argument vector or environment of a child as the C calls take it: the texts, and a
// null-terminated list of pointers into them.
class CStringList {
 public:
  explicit CStringList(std::vector<std::string> texts) : texts_(std::move(texts)) {
    // Reserving first, with copying forbidden, keeps the collected pointers aimed at texts_
    // strings that never move.
    pointers_.reserve(texts_.size() + 1);
    for (auto& text : texts_) {
      pointers_.push_back(text.data());
    }
    // The exec calls expect a null pointer after the last entry.
    pointers_.push_back(nullptr);
  }
  CStringList(const CStringList&) = delete;
  CStringList& operator=(const CStringList&) = delete;
  char* const* get() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

// This process's environment with the ProcessSpec's changes applied.
std::vector<std::string> child_environment(const ProcessSpec& spec) {
  std::vector<std::string> entries;
  // environ may itself be null, giving an empty environment.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    entries.emplace_back(*e);
  }
  for (const auto& [name, value] : spec.env) {
    // Every inherited "NAME=" entry is removed, duplicates included; the '=' check keeps "PATHX=1"
    // when the name is PATH.
    std::erase_if(entries, [&](const std::string& entry) {
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
             entry[name.size()] == '=';
    });
    // A name without a value is only removed, which unsets it.
    if (value) {
      entries.push_back(name + "=" + *value);
    }
  }
  return entries;
}

// The program's name followed by its arguments.
std::vector<std::string> child_arguments(const ProcessSpec& spec) {
  std::vector<std::string> argv;
  argv.reserve(spec.args.size() + 1);
  // argv[0] is the program as the spec gives it, not the resolved path.
  argv.push_back(spec.program);
  argv.insert(argv.end(), spec.args.begin(), spec.args.end());
  return argv;
}

}  // namespace

Result<std::string> resolve_program(const ProcessSpec& spec) {
  if (spec.program.empty()) {
    return fail(system_error_text(ENOENT));
  }
  if (spec.program.find('/') != std::string::npos) {
    return spec.program;
  }
  std::string search = child_search_path(spec);
  std::size_t start = 0;
  // The `<=` visits the segment after the last colon. Empty segments ("/usr/bin::" or a trailing
  // colon) are skipped rather than meaning the current folder.
  while (start <= search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string::npos) {
      end = search.size();
    }
    std::string dir = search.substr(start, end - start);
    if (!dir.empty()) {
      // A folder already ending in "/" gets no second slash.
      std::string candidate = dir + (dir.back() == '/' ? "" : "/") + spec.program;
      if (executable_file(candidate)) {
        return candidate;
      }
    }
    start = end + 1;
  }
  return fail(system_error_text(ENOENT));
}

bool executable_file(const std::string& path) {
  struct stat info {};
  // access checks execute permission for the real user id.
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::uint32_t exit_code_of(int status) {
  if (WIFEXITED(status)) {
    return static_cast<std::uint32_t>(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  }
  // A status that is neither an exit nor a signal (a stop) gives 128.
  return 128u;
}

Result<int> spawn_child(const ProcessSpec& spec, ChildGrouping grouping,
                        const std::function<void(posix_spawn_file_actions_t&)>& streams) {
  auto program = resolve_program(spec);
  if (!program) {
    return fail(program.error());
  }
  CStringList argv(child_arguments(spec));
  CStringList envp(child_environment(spec));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order added, so the stream opens happen before the chdir.
  streams(actions);
  if (spec.working_dir) {
    posix_spawn_file_actions_addchdir_np(&actions, spec.working_dir->c_str());
  }
  posix_spawnattr_t attrs;
  posix_spawnattr_init(&attrs);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  // Every signal returns to its default, since ignored dispositions would otherwise pass through
  // exec to the child.
  posix_spawnattr_setsigdefault(&attrs, &all);
  posix_spawnattr_setsigmask(&attrs, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (grouping == ChildGrouping::own_session) {
    flags |= POSIX_SPAWN_SETSID;
  } else {
    // Group 0 gives the child a new process group whose id is its own pid.
    posix_spawnattr_setpgroup(&attrs, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attrs, flags);
  pid_t pid = 0;
  int spawn_error = ::posix_spawn(&pid, program->c_str(), &actions, &attrs, argv.get(), envp.get());
  // Actions and attributes are released whether or not the spawn succeeded.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attrs);
  if (spawn_error != 0) {
    return fail(system_error_text(spawn_error));
  }
  return pid;
}

void reap_in_background(int pid) {
  std::thread([pid] {
    int status = 0;
    // Only EINTR retries; any other failure, such as the child being reaped elsewhere, ends the
    // thread.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace studio::host::detail
