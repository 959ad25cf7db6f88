// The host of a POSIX system: environment, file status and child processes started from an
// argument vector with posix_spawn.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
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
#include "host/spawn_posix.hpp"

namespace studio::host {

namespace {

using detail::executable_file;
using detail::exit_code_of;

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
  void reset(int fd = -1) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Writes a child's standard input through a non-blocking pipe, piece by piece as the pipe takes
// it, and closes the pipe once everything is written or the child stopped reading. A write to a
// pipe nobody reads raises SIGPIPE in the writing thread; it is held back for the write and
// swallowed, so the program's own disposition never matters.
class StdinFeeder {
 public:
  StdinFeeder(Fd& pipe, std::string_view text) : pipe_(pipe), left_(text) {
    if (pipe_.get() >= 0) {
      ::fcntl(pipe_.get(), F_SETFL, ::fcntl(pipe_.get(), F_GETFL) | O_NONBLOCK);
    }
  }

  bool done() const { return pipe_.get() < 0; }

  void feed() {
    while (!done()) {
      if (left_.empty()) {
        pipe_.reset();
        return;
      }
      ssize_t n = write_without_sigpipe(left_.substr(0, 64 * 1024));
      if (n > 0) {
        left_.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
      }
      pipe_.reset();  // EPIPE: the child closed its input or is gone
    }
  }

 private:
  ssize_t write_without_sigpipe(std::string_view piece) {
    sigset_t pipe_only;
    sigset_t previous;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
    sigset_t pending;
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    ssize_t n = ::write(pipe_.get(), piece.data(), piece.size());
    const int error = errno;
    if (n < 0 && error == EPIPE && !was_pending) {
      timespec none{};
      while (::sigtimedwait(&pipe_only, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return n;
  }

  Fd& pipe_;
  std::string_view left_;
};

class PosixHost final : public Host {
 public:
  std::string_view system_word() const override {
#if defined(__APPLE__)
    return "macos";
#else
    return "linux";
#endif
  }

  std::optional<std::string> env(std::string_view name) const override {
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
  Result<std::unique_ptr<PseudoTerminal>> open_pty(TerminalSize size) const override {
    return detail::open_posix_pty(size);
  }
};

Result<void> PosixHost::start_detached(const ProcessSpec& spec) const {
  // A session of its own: the child outlives this program and none of its signals reach it.
  auto pid = detail::spawn_child(spec, detail::ChildGrouping::own_session, [](auto& actions) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  });
  if (!pid) {
    return fail(pid.error());
  }
  detail::reap_in_background(*pid);
  return {};
}

Result<ProcessOutput> PosixHost::run(const ProcessSpec& spec) const {
  if (!spec.raw_command_line_tail.empty()) {
    return fail("raw command-line text can only be passed to a program on Windows");
  }
  std::array<int, 2> out_pipe{};
  std::array<int, 2> err_pipe{};
  if (::pipe2(out_pipe.data(), O_CLOEXEC) != 0) {
    return fail(system_error_text(errno));
  }
  Fd out_read(out_pipe[0]);
  Fd out_write(out_pipe[1]);
  if (::pipe2(err_pipe.data(), O_CLOEXEC) != 0) {
    return fail(system_error_text(errno));
  }
  Fd err_read(err_pipe[0]);
  Fd err_write(err_pipe[1]);

  Fd in_read;
  Fd in_write;
  if (spec.stdin_text) {
    std::array<int, 2> in_pipe{};
    if (::pipe2(in_pipe.data(), O_CLOEXEC) != 0) {
      return fail(system_error_text(errno));
    }
    in_read.reset(in_pipe[0]);
    in_write.reset(in_pipe[1]);
  }

  // Its own process group, so that a time-out ends what the child started as well; a new session
  // is a process group of its own too.
  const auto grouping = spec.new_session ? detail::ChildGrouping::own_session
                                         : detail::ChildGrouping::own_process_group;
  auto spawned = detail::spawn_child(spec, grouping, [&](auto& actions) {
    if (spec.stdin_text) {
      posix_spawn_file_actions_adddup2(&actions, in_read.get(), STDIN_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);
  });
  out_write.reset();
  err_write.reset();
  in_read.reset();
  if (!spawned) {
    return fail(spawned.error());
  }
  const pid_t pid = *spawned;

  ProcessOutput output;
  StdinFeeder feeder(in_write, spec.stdin_text ? std::string_view(*spec.stdin_text) : "");
  ::fcntl(out_read.get(), F_SETFL, ::fcntl(out_read.get(), F_GETFL) | O_NONBLOCK);
  ::fcntl(err_read.get(), F_SETFL, ::fcntl(err_read.get(), F_GETFL) | O_NONBLOCK);
  Utf8StreamDecoder out_decoder;
  Utf8StreamDecoder err_decoder;

  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> deadline;
  if (spec.timeout) {
    deadline = Clock::now() + *spec.timeout;
  }
  bool killed = false;
  // Ends the child and its group; `reason` notes why in the output.
  auto kill_child = [&](bool ProcessOutput::*reason) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    killed = true;
    output.*reason = true;
  };
  bool exited = false;
  Clock::time_point exited_at{};
  int status = 0;
  auto try_reap = [&]() -> bool {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      exited = true;
      exited_at = Clock::now();
    }
    return exited;
  };

  // Set when `stop_when` had what it needed: the reading ends with it.
  bool ended_early = false;
  std::exception_ptr callback_error;
  auto deliver = [&](OutputStream stream, std::string_view bytes) {
    if (spec.capture) {
      (stream == OutputStream::standard_output ? output.stdout_bytes : output.stderr_bytes)
          .append(bytes);
      if (spec.stop_when && !bytes.empty() && !ended_early && spec.stop_when(output)) {
        if (!exited && !killed) {
          kill_child(&ProcessOutput::stopped);
        }
        output.stopped = true;
        ended_early = true;
      }
    }
    if (spec.on_text && !callback_error) {
      auto& decoder = stream == OutputStream::standard_output ? out_decoder : err_decoder;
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

  // The two output pipes, then the input pipe while there is input left to write.
  std::array<pollfd, 3> fds{pollfd{out_read.get(), POLLIN, 0}, pollfd{err_read.get(), POLLIN, 0},
                            pollfd{in_write.get(), POLLOUT, 0}};
  std::array<OutputStream, 2> streams{OutputStream::standard_output, OutputStream::standard_error};
  std::vector<char> buffer(64 * 1024);
  int open_count = 2;
  auto stop_requested = [&] {
    return spec.stop != nullptr && spec.stop->load(std::memory_order_acquire);
  };
  feeder.feed();
  while (open_count > 0 && !ended_early) {
    fds[2].fd = feeder.done() ? -1 : in_write.get();
    int wait_ms = 100;
    if (!killed && stop_requested()) {
      kill_child(&ProcessOutput::stopped);
    }
    if (deadline && !killed) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) {
        kill_child(&ProcessOutput::timed_out);
      } else {
        wait_ms = static_cast<int>(std::min<long long>(left.count(), wait_ms));
      }
    }
    if (!exited) {
      try_reap();
    }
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
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      feeder.feed();
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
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
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (fds[i].fd >= 0) {
      deliver(streams[i], {});
    }
  }
  // Output has ended: the child reads no more of its input, and must not wait for it.
  in_write.reset();

  while (!exited) {
    if (deadline && !killed && Clock::now() >= *deadline) {
      kill_child(&ProcessOutput::timed_out);
    }
    if (!killed && stop_requested()) {
      kill_child(&ProcessOutput::stopped);
    }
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
  if (callback_error) {
    std::rethrow_exception(callback_error);
  }
  output.exit_code = exit_code_of(status);
  return output;
}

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

Result<std::unique_ptr<PseudoTerminal>> Host::open_pty(TerminalSize) const {
  return fail("this host has no pseudo-terminals");
}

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
