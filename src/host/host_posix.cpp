// The host of a POSIX system: environment, file status and child processes started from an
// argument vector with posix_spawn.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "common/utf8_stream.hpp"
#include "host/host.hpp"

// The whole environment of this process, copied by child_environment.
extern char** environ;

namespace studio::host {

namespace {

std::string system_error_text(int code) {
  return std::strerror(code);
}

// Closes the descriptor it holds when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  // The old descriptor is closed before the new one is taken. reset() with no argument closes
  // early, which is how run drops the pipes' write ends after spawning.
  void reset(int fd = -1) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Copies this process's environment, then applies each change in order: it removes the variable's
// entries, then appends the new value if there is one. For example, {"LANG","C"} drops "LANG=en"
// and adds "LANG=C", and a later change to the same name wins.
std::vector<std::string> child_environment(const ProcessSpec& spec) {
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    entries.emplace_back(*e);
  }
  for (const auto& [name, value] : spec.env) {
    std::erase_if(entries, [&](const std::string& entry) {
      // Matches "NAME=" exactly, so changing PATH leaves an entry such as "PATHEXT=…" alone.
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
             entry[name.size()] == '=';
    });
    if (value) {
      entries.push_back(name + "=" + *value);
    }
  }
  return entries;
}

// The PATH the child will see: the ProcessSpec override when it sets one, else this process's.
std::string child_search_path(const ProcessSpec& spec) {
  std::optional<std::string> path;
  if (const char* inherited = std::getenv("PATH")) {
    path = inherited;
  }
  for (const auto& [name, value] : spec.env) {
    if (name == "PATH") {
      // The last change to PATH counts. A nullopt change removes PATH, so the default list below
      // is used.
      path = value;
    }
  }
  // Used when PATH is neither inherited nor set by the spec, or when the spec removes it.
  return path.value_or("/usr/local/bin:/usr/bin:/bin");
}

// stat follows links. A folder is excluded because a folder normally passes the X_OK check too.
bool executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// A bare program name is looked up in the PATH the child gets, not in this process's, so that a
// child PATH built from the candidate folders also decides which program starts.
Result<std::string> resolve_program(const ProcessSpec& spec) {
  // An empty program name is reported like a program that is not found.
  if (spec.program.empty()) {
    return fail(system_error_text(ENOENT));
  }
  // Any slash makes the name a path, used as given with no search.
  if (spec.program.find('/') != std::string::npos) {
    return spec.program;
  }
  std::string search = child_search_path(spec);
  std::size_t start = 0;
  // Using <= lets a trailing colon yield one last empty entry, and empty entries are skipped. For
  // example, "/usr/bin::/bin" tries /usr/bin/prog, then /bin/prog.
  while (start <= search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string::npos) {
      end = search.size();
    }
    std::string dir = search.substr(start, end - start);
    if (!dir.empty()) {
      // Adds a slash unless the folder ends in one, so "/opt/bin/" and "/opt/bin" both give
      // "/opt/bin/prog".
      std::string candidate = dir + (dir.back() == '/' ? "" : "/") + spec.program;
      if (executable_file(candidate)) {
        return candidate;
      }
    }
    start = end + 1;
  }
  return fail(system_error_text(ENOENT));
}

// exit(3) gives 3, and death by SIGKILL (9) gives 137. A status that is neither gives 128.
std::uint32_t exit_code_of(int status) {
  if (WIFEXITED(status)) {
    return static_cast<std::uint32_t>(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  }
  return 128u;
}

class PosixHost final : public Host {
 public:
  // The word is fixed when the code is compiled.
  std::string_view system_word() const override {
#if defined(__APPLE__)
    return "macos";
#else
    return "linux";
#endif
  }

  std::optional<std::string> env(std::string_view name) const override {
    // getenv needs a NUL-terminated name, which the view may lack, so the name is copied into a
    // string first.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) {
      return std::nullopt;
    }
    return std::string(value);
  }

  bool exists(const std::string& path) const override {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
  }

  bool is_executable_file(const std::string& path) const override {
    return executable_file(path);
  }

  std::optional<std::string> resolve(const std::string& path) const override {
    // With a null buffer, realpath allocates the result with malloc; it is copied and freed here.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
      return std::nullopt;
    }
    std::string text(resolved);
    std::free(resolved);
    return text;
  }

  Result<ProcessOutput> run(const ProcessSpec& spec) const override;
  Result<void> start_detached(const ProcessSpec& spec) const override;
};

Result<void> PosixHost::start_detached(const ProcessSpec& spec) const {
  auto program = resolve_program(spec);
  if (!program) {
    return fail(program.error());
  }
  // The child sees the name as given in argv[0], not the resolved path.
  std::vector<std::string> argv_text{spec.program};
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  std::vector<std::string> env_text = child_environment(spec);
  std::vector<char*> envp;
  for (auto& e : env_text) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // All three standard streams go to /dev/null, so the child can never write to this program's
  // terminal or pipes.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (spec.working_dir) {
    // Changes the folder only in the child, before the program starts.
    posix_spawn_file_actions_addchdir_np(&actions, spec.working_dir->c_str());
  }
  posix_spawnattr_t attrs;
  posix_spawnattr_init(&attrs);
  // A session of its own: the child outlives this program and none of its signals reach it.
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  // Every signal this process ignores goes back to its default in the child, and the child's mask
  // starts empty.
  posix_spawnattr_setsigdefault(&attrs, &all);
  posix_spawnattr_setsigmask(&attrs, &none);
  posix_spawnattr_setflags(&attrs,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  // The resolved path is what gets executed, while argv[0] keeps the name as given.
  int spawn_error =
      ::posix_spawn(&pid, program->c_str(), &actions, &attrs, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attrs);
  if (spawn_error != 0) {
    return fail(system_error_text(spawn_error));
  }
  // A detached thread reaps the child so it does not linger as a zombie. The thread holds only the
  // pid and ends once the child exits.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

Result<ProcessOutput> PosixHost::run(const ProcessSpec& spec) const {
  if (!spec.raw_command_line_tail.empty()) {
    // The raw command-line text has no meaning for posix_spawn, so such a spec is refused before
    // anything starts.
    return fail("raw command-line text can only be passed to a program on Windows");
  }
  auto program = resolve_program(spec);
  if (!program) {
    return fail(program.error());
  }

  std::vector<std::string> argv_text;
  argv_text.reserve(spec.args.size() + 1);
  argv_text.push_back(spec.program);
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  std::vector<std::string> env_text = child_environment(spec);
  std::vector<char*> envp;
  for (auto& e : env_text) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);

  std::array<int, 2> out_pipe{};
  std::array<int, 2> err_pipe{};
  // O_CLOEXEC keeps the read ends and this process's copies of the write ends out of the child.
  // The dup2 actions give the child plain descriptors 1 and 2.
  if (::pipe2(out_pipe.data(), O_CLOEXEC) != 0) {
    return fail(system_error_text(errno));
  }
  // Each end is wrapped at once, so every early return closes it.
  Fd out_read(out_pipe[0]);
  Fd out_write(out_pipe[1]);
  if (::pipe2(err_pipe.data(), O_CLOEXEC) != 0) {
    return fail(system_error_text(errno));
  }
  Fd err_read(err_pipe[0]);
  Fd err_write(err_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);
  if (spec.working_dir) {
    posix_spawn_file_actions_addchdir_np(&actions, spec.working_dir->c_str());
  }
  posix_spawnattr_t attrs;
  posix_spawnattr_init(&attrs);
  // Its own process group, so that a time-out ends what the child started as well; default
  // signal dispositions and an empty mask, whatever this process ignores or blocks.
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  // Group id 0 makes the child's group id equal its pid, which is why kill(-pid) reaches the whole
  // group.
  posix_spawnattr_setpgroup(&attrs, 0);
  posix_spawnattr_setsigdefault(&attrs, &all);
  posix_spawnattr_setsigmask(&attrs, &none);
  // A new session is a process group of its own as well (and a session leader may not change
  // groups), so the two are alternatives.
  posix_spawnattr_setflags(
      &attrs, static_cast<short>((spec.new_session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP) |
                                 POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
  pid_t pid = 0;
  int spawn_error =
      ::posix_spawn(&pid, program->c_str(), &actions, &attrs, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attrs);
  // The write ends are closed right after spawning. Otherwise this process would hold them open,
  // and the reads would never see the end of the pipe.
  out_write.reset();
  err_write.reset();
  if (spawn_error != 0) {
    return fail(system_error_text(spawn_error));
  }

  ProcessOutput output;
  ::fcntl(out_read.get(), F_SETFL, ::fcntl(out_read.get(), F_GETFL) | O_NONBLOCK);
  ::fcntl(err_read.get(), F_SETFL, ::fcntl(err_read.get(), F_GETFL) | O_NONBLOCK);
  // One decoder per stream, so a character split across two reads of the same stream is joined.
  Utf8StreamDecoder out_decoder;
  Utf8StreamDecoder err_decoder;

  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> deadline;
  if (spec.timeout) {
    deadline = Clock::now() + *spec.timeout;
  }
  // Set by the first kill so no further kills are tried.
  bool killed = false;
  // Ends the child and its group; `reason` notes why in the output.
  auto kill_child = [&](bool ProcessOutput::*reason) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    killed = true;
    // The member pointer sets either timed_out or stopped, whichever reason ended the child.
    output.*reason = true;
  };
  bool exited = false;
  Clock::time_point exited_at{};
  int status = 0;
  // WNOHANG never blocks. The first successful reap starts the drain clock in exited_at.
  auto try_reap = [&]() -> bool {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      exited = true;
      exited_at = Clock::now();
    }
    return exited;
  };

  std::exception_ptr callback_error;
  auto deliver = [&](OutputStream stream, std::string_view bytes) {
    if (spec.capture) {
      (stream == OutputStream::standard_output ? output.stdout_bytes : output.stderr_bytes)
          .append(bytes);
    }
    // After the first exception no more callbacks are made, but capture carries on.
    if (spec.on_text && !callback_error) {
      auto& decoder = stream == OutputStream::standard_output ? out_decoder : err_decoder;
      // Empty bytes mean the stream has ended. finish() flushes any incomplete character the
      // decoder still holds.
      std::string text = bytes.empty() ? decoder.finish() : decoder.feed(bytes);
      if (!text.empty()) {
        // A failing receiver must not leave the child blocked on a full pipe or unreaped: the
        // output is still drained, and the failure reaches the caller once the child is gone.
        try {
          spec.on_text(stream, text);
        } catch (...) {
          callback_error = std::current_exception();
        }
      }
    }
  };

  std::array<pollfd, 2> fds{pollfd{out_read.get(), POLLIN, 0}, pollfd{err_read.get(), POLLIN, 0}};
  std::array<OutputStream, 2> streams{OutputStream::standard_output, OutputStream::standard_error};
  std::vector<char> buffer(64 * 1024);
  // Counts the streams not yet at their end. An ended stream's fd becomes -1, which poll ignores.
  int open_count = 2;
  auto stop_requested = [&] {
    return spec.stop != nullptr && spec.stop->load(std::memory_order_acquire);
  };
  while (open_count > 0) {
    // The 100 ms wake-up keeps the stop flag checked at least that often while nothing arrives.
    int wait_ms = 100;
    if (!killed && stop_requested()) {
      kill_child(&ProcessOutput::stopped);
    }
    if (deadline && !killed) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) {
        kill_child(&ProcessOutput::timed_out);
      } else {
        // The wait never runs past the deadline; for example, with 40 ms left, poll waits 40 ms.
        wait_ms = static_cast<int>(std::min<long long>(left.count(), wait_ms));
      }
    }
    if (!exited) {
      try_reap();
    }
    // drain_limit counts from the reap; with the default, output is read for at most 3000 ms after
    // the exit.
    if (exited && Clock::now() - exited_at >= spec.drain_limit) {
      // Something the child left running still writes: its output is no longer this run's.
      output.drain_timed_out = true;
      break;
    }
    int ready = ::poll(fds.data(), fds.size(), wait_ms);
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      int error = errno;
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      // The group is killed and the child reaped before returning, so no child is left behind.
      return fail(system_error_text(error));
    }
    if (ready == 0) {
      // Nothing to read for a whole interval. Once the child itself is gone, a quiet pipe is
      // held open only by something it left running in the background: stop reading.
      if (exited) {
        break;
      }
      continue;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      // The read ends are non-blocking, so readiness that yields nothing gives EAGAIN and the
      // stream stays open.
      ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        deliver(streams[i], std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        deliver(streams[i], {});
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  // Streams still open when the loop stopped, because of the drain limit or a quiet pipe, get
  // their decoder flush here too.
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].fd >= 0) {
      deliver(streams[i], {});
    }
  }

  while (!exited) {
    if (deadline && !killed && Clock::now() >= *deadline) {
      kill_child(&ProcessOutput::timed_out);
    }
    if (!killed && stop_requested()) {
      kill_child(&ProcessOutput::stopped);
    }
    // Blocks only when nothing could need attention during the wait: no deadline and no stop flag,
    // or the child already killed. Otherwise it checks every 10 ms so the deadline and stop flag
    // are still honoured.
    if ((!deadline && spec.stop == nullptr) || killed) {
      pid_t done = ::waitpid(pid, &status, 0);
      if (done == pid) {
        exited = true;
      } else if (done < 0 && errno != EINTR) {
        return fail(system_error_text(errno));
      }
    } else if (!try_reap()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The receiver's exception is rethrown only after the child has been reaped; the pipes close as
  // the Fd objects unwind.
  if (callback_error) {
    std::rethrow_exception(callback_error);
  }
  // status comes from whichever waitpid reaped the child.
  output.exit_code = exit_code_of(status);
  return output;
}

// nullptr means no test host is in place.
std::atomic<const Host*> current_host{nullptr};

}  // namespace

std::optional<std::filesystem::path> Host::home_dir() const {
  auto home = env("HOME");
  if (!home || home->empty()) {
    return std::nullopt;
  }
  return std::filesystem::path(*home);
}

std::filesystem::path Host::temp_dir() const {
  auto temp = env("TMPDIR");
  if (!temp || temp->empty()) {
    return "/tmp";
  }
  return std::filesystem::path(*temp);
}

Result<void> Host::start_detached(const ProcessSpec&) const {
  return fail("this host cannot start detached processes");
}

// Created once and never destroyed, so it stays usable during static destruction. The static
// initialisation itself runs only once, even with several threads.
const Host& native() {
  static const Host* const instance = new PosixHost();
  return *instance;
}

const Host& current() {
  const Host* current = current_host.load(std::memory_order_acquire);
  return current != nullptr ? *current : native();
}

ScopedHostForTesting::ScopedHostForTesting(const Host& fake)
    : previous_(current_host.exchange(&fake, std::memory_order_acq_rel)) {}

ScopedHostForTesting::~ScopedHostForTesting() {
  current_host.store(previous_, std::memory_order_release);
}

}  // namespace studio::host
