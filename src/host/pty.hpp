#pragma once

// A child process on a pseudo-terminal of its own, for programs that behave differently when a
// person sits at a terminal (interactive logins): Host::open_pty opens the terminal, and
// PseudoTerminal::start starts the child on it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "common/result.hpp"

namespace studio::host {

struct TerminalSize {
  std::uint16_t rows = 24;
  std::uint16_t columns = 80;
};

// The terminal and the child started on it. The child leads a session of its own with the
// terminal as its controlling terminal and as its standard input, output and error; no other
// process of this program holds the terminal. One thread may read while others write, poll, kill
// or wait. Letting go of the last holder closes the terminal (the child's session gets a hang-up)
// and the host reaps a child that was never waited for.
class PtyProcess {
 public:
  virtual ~PtyProcess() = default;

  // The child's process id.
  virtual std::int64_t pid() const = 0;

  // Blocks until the child prints something and answers how many bytes were read (at least 1),
  // or answers 0 at the end of the output: every holder of the terminal is gone, or end_output
  // ended it. The system's error text for a real read failure.
  virtual Result<std::size_t> read(std::span<char> buffer) = 0;

  // Writes every byte to the child's input, as if typed (the terminal's line rules apply: a
  // carriage return reaches a program reading lines as a line feed).
  virtual Result<void> write(std::string_view bytes) = 0;

  // The child's exit code when it has ended (128 + the signal number for a signal), nothing while
  // it runs; never blocks.
  virtual Result<std::optional<std::uint32_t>> try_wait() = 0;

  // Waits for the child to end and answers its exit code as try_wait does.
  virtual Result<std::uint32_t> wait() = 0;

  // Waits until the child ends, wake_waiter is called, or `limit` passes, whichever comes first,
  // for a caller that also watches other things (the output it is handed, a user's input). A
  // wake that comes while nobody waits ends the next wait at once, so none is lost.
  virtual void wait_for_exit(std::chrono::milliseconds limit) = 0;

  // Ends the wait_for_exit in progress, or the next one. Any thread; never blocks.
  virtual void wake_waiter() = 0;

  // Kills the child's whole process group at once (SIGKILL); a child already gone is no error.
  virtual Result<void> kill() = 0;

  // Ends the output even while something the child left running still holds the terminal: a
  // read answers end of output once nothing arrived for `quiet` (at once for zero), or once
  // `limit` has passed since this call, whichever comes first. Output that arrives before then is
  // still read. A blocked read is woken to apply it.
  virtual void end_output(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) = 0;
};

struct ProcessSpec;

// An open terminal without a child yet.
class PseudoTerminal {
 public:
  virtual ~PseudoTerminal() = default;

  // Starts the child on the terminal, which becomes its standard input, output and error; the
  // terminal then belongs to the answered process. Only the program, arguments, environment
  // changes and working folder of the ProcessSpec apply. One start per terminal. Fails with the
  // system's error text.
  virtual Result<std::shared_ptr<PtyProcess>> start(const ProcessSpec& spec) = 0;
};

}  // namespace studio::host
