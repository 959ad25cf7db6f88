// Pseudo-terminals of a POSIX system. The parent side is opened close-on-exec and the child side
// only inside the child, so that no other child this program starts at the same time inherits
// either: a stray holder of the child side would keep the output from ever ending.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "host/files.hpp"
#include "host/spawn_posix.hpp"

namespace studio::host::detail {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait for the child's exit looks again where the system gives no exit handle.
constexpr long long kExitLookMs = 10;

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// A pipe whose ends never block: used only to wake a poll.
Result<Pipe> make_pipe() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    return fail(system_error_text(errno));
  }
  return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

void drain(const UniqueFd& pipe_end) {
  std::array<char, 64> bytes{};
  while (::read(pipe_end.get(), bytes.data(), bytes.size()) > 0) {
  }
}

// A descriptor that becomes readable when the child ends, without reaping it; none where the
// system has no such thing.
UniqueFd open_exit_watch([[maybe_unused]] pid_t pid) {
#ifdef SYS_pidfd_open
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
  return UniqueFd();
#endif
}

class PosixPtyProcess final : public PtyProcess {
 public:
  PosixPtyProcess(UniqueFd terminal, Pipe wake, Pipe waiter, pid_t pid)
      : terminal_(std::move(terminal)),
        wake_read_(std::move(wake.read)),
        wake_write_(std::move(wake.write)),
        waiter_read_(std::move(waiter.read)),
        waiter_write_(std::move(waiter.write)),
        exit_(open_exit_watch(pid)),
        pid_(pid) {}

  ~PosixPtyProcess() override {
    std::lock_guard lock(wait_mutex_);
    if (!reaped_) {
      reap_in_background(pid_);
    }
  }

  std::int64_t pid() const override { return pid_; }

  Result<std::size_t> read(std::span<char> buffer) override {
    for (;;) {
      int timeout_ms = -1;
      long long quiet = quiet_ms_.load(std::memory_order_acquire);
      if (quiet >= 0) {
        if (quiet == 0) {
          return 0;
        }
        auto since = Clock::now() - Clock::time_point(Clock::duration(ended_at_.load()));
        auto left = std::chrono::milliseconds(limit_ms_.load()) -
                    std::chrono::duration_cast<std::chrono::milliseconds>(since);
        if (left.count() <= 0) {
          return 0;
        }
        timeout_ms = static_cast<int>(std::min<long long>(quiet, left.count()));
      }
      std::array<pollfd, 2> fds{pollfd{terminal_.get(), POLLIN, 0},
                                pollfd{wake_read_.get(), POLLIN, 0}};
      int ready = ::poll(fds.data(), fds.size(), timeout_ms);
      if (ready < 0) {
        if (errno == EINTR) {
          continue;
        }
        return fail(system_error_text(errno));
      }
      if (ready == 0) {
        return 0;  // quiet for the whole period after end_output
      }
      if (fds[1].revents != 0) {
        drain(wake_read_);
        continue;  // the end rule changed: look again with it
      }
      ssize_t n = ::read(terminal_.get(), buffer.data(), buffer.size());
      if (n >= 0) {
        return static_cast<std::size_t>(n);
      }
      // Linux reports the end of a terminal's output, once every holder of the child side is
      // gone, as EIO.
      if (errno == EIO) {
        return 0;
      }
      if (errno != EINTR && errno != EAGAIN) {
        return fail(system_error_text(errno));
      }
    }
  }

  Result<void> write(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::write(terminal_.get(), bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0 && errno == EAGAIN) {
        pollfd fd{terminal_.get(), POLLOUT, 0};
        ::poll(&fd, 1, 100);
        continue;
      }
      return fail(system_error_text(n < 0 ? errno : EIO));
    }
    return {};
  }

  Result<std::optional<std::uint32_t>> try_wait() override {
    std::lock_guard lock(wait_mutex_);
    if (reaped_) {
      return exit_code_;
    }
    for (;;) {
      int status = 0;
      pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        reaped_ = true;
        exit_code_ = exit_code_of(status);
        return exit_code_;
      }
      if (done == 0) {
        return std::nullopt;
      }
      if (errno != EINTR) {
        return fail(system_error_text(errno));
      }
    }
  }

  Result<std::uint32_t> wait() override {
    std::lock_guard lock(wait_mutex_);
    while (!reaped_) {
      int status = 0;
      pid_t done = ::waitpid(pid_, &status, 0);
      if (done == pid_) {
        reaped_ = true;
        exit_code_ = exit_code_of(status);
      } else if (errno != EINTR) {
        return fail(system_error_text(errno));
      }
    }
    return exit_code_;
  }

  void wait_for_exit(std::chrono::milliseconds limit) override {
    // Without a handle on the child's exit, the wait is cut short so that an exit is still seen
    // soon.
    auto ms = std::clamp<long long>(limit.count(), 0, exit_ ? (1LL << 30) : kExitLookMs);
    std::array<pollfd, 2> fds{pollfd{waiter_read_.get(), POLLIN, 0},
                              pollfd{exit_ ? exit_.get() : -1, POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), static_cast<int>(ms)) > 0 && fds[0].revents != 0) {
      drain(waiter_read_);
    }
  }

  void wake_waiter() override {
    char wake = 1;
    (void)!::write(waiter_write_.get(), &wake, 1);  // a full pipe already holds a wake
  }

  Result<void> kill() override {
    std::lock_guard lock(wait_mutex_);
    if (reaped_) {
      return {};
    }
    // The child leads its own session, so its process group is its own id.
    int group = ::kill(-pid_, SIGKILL) == 0 ? 0 : errno;
    int child = ::kill(pid_, SIGKILL) == 0 ? 0 : errno;
    if (group != 0 && group != ESRCH && child != 0 && child != ESRCH) {
      return fail(system_error_text(child));
    }
    return {};
  }

  void end_output(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) override {
    ended_at_.store(Clock::now().time_since_epoch().count());
    limit_ms_.store(limit.count());
    quiet_ms_.store(std::max<long long>(quiet.count(), 0), std::memory_order_release);
    char wake = 1;
    (void)!::write(wake_write_.get(), &wake, 1);
  }

 private:
  UniqueFd terminal_;
  // A blocked read also waits on this pipe, so that end_output reaches it at once.
  UniqueFd wake_read_;
  UniqueFd wake_write_;
  // A waiter for the child's exit also waits on this pipe, so that wake_waiter reaches it.
  UniqueFd waiter_read_;
  UniqueFd waiter_write_;
  // Readable once the child has ended (a process descriptor), where the system has one.
  UniqueFd exit_;
  const pid_t pid_;

  std::mutex wait_mutex_;
  bool reaped_ = false;
  std::uint32_t exit_code_ = 0;

  std::atomic<long long> quiet_ms_{-1};  // -1: the output ends only by itself
  std::atomic<long long> limit_ms_{0};
  std::atomic<Clock::rep> ended_at_{0};
};

class PosixPseudoTerminal final : public PseudoTerminal {
 public:
  PosixPseudoTerminal(UniqueFd terminal, std::string child_side)
      : terminal_(std::move(terminal)), child_side_(std::move(child_side)) {}

  Result<std::shared_ptr<PtyProcess>> start(const ProcessSpec& spec) override {
    if (!terminal_) {
      return fail("the terminal already has a child");
    }
    if (!spec.raw_command_line_tail.empty()) {
      return fail("raw command-line text can only be passed to a program on Windows");
    }
    auto wake = make_pipe();
    auto waiter = make_pipe();
    if (!wake || !waiter) {
      return fail(wake ? waiter.error() : wake.error());
    }

    // Opened after the child has become a session leader and without O_NOCTTY, the terminal
    // becomes the child's controlling terminal.
    auto pid = spawn_child(spec, ChildGrouping::own_session, [&](auto& actions) {
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, child_side_.c_str(), O_RDWR, 0);
      posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
      posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
    });
    if (!pid) {
      return fail(pid.error());
    }
    return std::make_shared<PosixPtyProcess>(std::move(terminal_), std::move(*wake),
                                             std::move(*waiter), *pid);
  }

 private:
  UniqueFd terminal_;
  std::string child_side_;
};

}  // namespace

Result<std::unique_ptr<PseudoTerminal>> open_posix_pty(TerminalSize size) {
  // Only the parent side is opened here: the child side is opened by the child alone.
  UniqueFd terminal(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!terminal) {
    return fail(system_error_text(errno));
  }
  std::array<char, 128> child_side{};
  if (::grantpt(terminal.get()) != 0 || ::unlockpt(terminal.get()) != 0) {
    return fail(system_error_text(errno));
  }
  if (int error = ::ptsname_r(terminal.get(), child_side.data(), child_side.size()); error != 0) {
    return fail(system_error_text(error));
  }
  winsize window{};
  window.ws_row = size.rows;
  window.ws_col = size.columns;
  if (::ioctl(terminal.get(), TIOCSWINSZ, &window) != 0) {
    return fail(system_error_text(errno));
  }
  return std::make_unique<PosixPseudoTerminal>(std::move(terminal), std::string(child_side.data()));
}

}  // namespace studio::host::detail
