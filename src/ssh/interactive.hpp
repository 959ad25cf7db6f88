#pragma once

// A command on a pseudo-terminal of the remote host that the caller talks with while it runs: it
// reads what the command prints as it comes and types into it, as a person at the terminal would.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "common/result.hpp"
#include "ssh/session.hpp"

namespace studio::ssh {

namespace detail {
class Channel;
}

class InteractiveCommand {
 public:
  // Opens a channel, merges standard error into standard output, asks for an "xterm" terminal of
  // 240 by 80 without modes and starts `command` exactly as written. Other commands may run on
  // the session meanwhile. Failure
  // texts: "failed to open ssh channel: ", "failed to configure ssh extended data handling: ",
  // "failed to request ssh pty: " with the cause, or `start_failure_prefix` with the cause.
  static Result<InteractiveCommand> start(const SshSession& session, std::string_view command,
                                          std::string_view start_failure_prefix);

  InteractiveCommand(InteractiveCommand&&) noexcept;
  InteractiveCommand& operator=(InteractiveCommand&&) = delete;
  ~InteractiveCommand();

  // What the command printed and is there now, at most `buffer.size()` bytes, without waiting: 0
  // when nothing is there. The cause when reading fails, or when the link has answered nothing,
  // keepalives included, for the session time-out.
  Result<std::size_t> read_available(std::span<char> buffer);

  // Whether the command's output has ended.
  bool at_end_of_output();

  // Hands every byte to the command. A write that would block waits on the socket and is tried
  // again, at most the session's time-out in all; nothing is ever discarded. The cause when it
  // fails.
  Result<void> write(std::string_view bytes);

  // Waits, at most the session time-out, for the server to close the channel; the cause when it
  // fails.
  Result<void> wait_closed();

  // The command's exit status (128 + the signal's number for a signal); the cause when the
  // server's report cannot be read.
  Result<std::int32_t> exit_status();

 private:
  explicit InteractiveCommand(std::unique_ptr<detail::Channel> channel);

  std::unique_ptr<detail::Channel> channel_;
};

}  // namespace studio::ssh
