#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace studio::host {

enum class OutputStream { standard_output, standard_error };

// One child process to start. The program is started from its argument vector, never through a
// shell, with standard input reading /dev/null (a prompt in the child sees end of input at once).
struct ProcessSpec {
  // A path, or a bare name looked up in the child's PATH (the override below when given).
  std::string program;
  // The arguments after the program name, passed byte for byte.
  std::vector<std::string> args;
  // Changes to the inherited environment: a value sets the variable, nullopt removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // Working folder of the child; the program's own when absent.
  std::optional<std::string> working_dir;
  // Kill the child (and what it started in its process group) after this long.
  std::optional<std::chrono::milliseconds> timeout;
  // Once the child has exited, its output is read on only this long: something it left running
  // in the background may hold the pipes open and keep writing.
  std::chrono::milliseconds drain_limit{3000};
  // Windows only: text appended to the command line verbatim, outside the platform's argument
  // quoting (the `cmd /s /c "…"` form). A host that cannot honour it refuses such a ProcessSpec.
  std::string raw_command_line_tail;
  // Keep the complete output bytes in ProcessOutput.
  bool capture = true;
  // Called on the calling thread with each piece of output decoded as UTF-8; a character split
  // across reads arrives whole, ill-formed bytes arrive as U+FFFD.
  std::function<void(OutputStream, std::string_view)> on_text;
  // Start the child in a session of its own, with no controlling terminal: a program that would
  // ask on the terminal (a password, a host key) fails instead of stopping for ever.
  bool new_session = false;
  // When it reads true, the child (and what it started in its process group) is killed, as by
  // the time-out; checked at least every 100 ms while the child runs.
  const std::atomic<bool>* stop = nullptr;
};

struct ProcessOutput {
  // The child's exit code, or 128 + the signal number when a signal ended it.
  std::uint32_t exit_code = 0;
  std::string stdout_bytes;
  std::string stderr_bytes;
  // True when the ProcessSpec time-out ended the child.
  bool timed_out = false;
  // True when the ProcessSpec stop flag ended the child.
  bool stopped = false;
  // True when output still arrived when the drain limit ended the reading.
  bool drain_timed_out = false;
};

// What differs between the systems the program runs on. The program uses one host for its whole
// life; tests put a fake in its place where a real process or file is not the point.
class Host {
 public:
  virtual ~Host() = default;

  // "windows", "macos" or "linux": this machine's system word.
  virtual std::string_view system_word() const = 0;

  // The variable's value (set but empty gives ""), or nullopt when it is not set.
  virtual std::optional<std::string> env(std::string_view name) const = 0;

  // This user's home folder: $HOME when it is set and not empty; nothing otherwise.
  virtual std::optional<std::filesystem::path> home_dir() const;

  // The temporary folder: $TMPDIR when it is set and not empty, else /tmp.
  virtual std::filesystem::path temp_dir() const;

  // Whether a status query on the path succeeds, links followed (a folder counts).
  virtual bool exists(const std::string& path) const = 0;

  // Whether the path names something this user may execute that is not a folder.
  virtual bool is_executable_file(const std::string& path) const = 0;

  // The path with links and relative parts resolved, or nullopt when that fails.
  virtual std::optional<std::string> resolve(const std::string& path) const = 0;

  // Starts the child, drains both of its output pipes together and waits for it to exit. Fails
  // with the system's error text when the child cannot be started or waited for.
  virtual Result<ProcessOutput> run(const ProcessSpec& spec) const = 0;

  // Starts the child in a session of its own with its standard streams on /dev/null and returns
  // at once; the child is never waited for by the caller (the host reaps it). Only the program,
  // arguments, environment changes and working folder of the ProcessSpec apply. Fails with the
  // system's error text when the child cannot be started.
  virtual Result<void> start_detached(const ProcessSpec& spec) const;
};

// The host of this process: the real one of this system unless a test has put another in place.
const Host& current();

// The real host of this system, whatever is in place.
const Host& native();

// Tests only: puts `fake` in place of the host for the scope's life. Not for concurrent use with
// code that is reading the host on other threads.
class ScopedHostForTesting {
 public:
  explicit ScopedHostForTesting(const Host& fake);
  ~ScopedHostForTesting();
  ScopedHostForTesting(const ScopedHostForTesting&) = delete;
  ScopedHostForTesting& operator=(const ScopedHostForTesting&) = delete;

 private:
  const Host* previous_;
};

}  // namespace studio::host
