#pragma once

// How a remote step's output becomes log lines, and when a silent step earns a heartbeat line.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "install/install_reporter.hpp"

namespace studio::install {

// One output stream of a remote step. Pieces arrive as read from the channel; complete lines go
// through the reporter's output relay as soon as their line feed arrives.
class RemoteOutputRelay {
 public:
  RemoteOutputRelay(const InstallReporter& reporter, std::string_view stream)
      : reporter_(reporter), stream_(stream) {}

  // Decodes `bytes` as UTF-8 (ill-formed sequences become U+FFFD; a character cut by the end of
  // the piece waits for the next one) and relays every completed line, carriage returns at its
  // end removed.
  void relay_chunk(std::string_view bytes, bool& already_installed);
  // Relays what is left once the output has ended, trimmed of white space at both ends.
  void relay_rest(bool& already_installed);

 private:
  const InstallReporter& reporter_;
  std::string_view stream_;
  std::string pending_;
  std::string cut_bytes_;
};

inline constexpr std::chrono::seconds kRemoteHeartbeatInterval{25};

// Tells when a step has been silent long enough for a heartbeat line: at least the interval since
// its last output and since the last heartbeat, both counted in whole seconds.
class SilenceWatch {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SilenceWatch(Clock::time_point start,
                        std::chrono::seconds interval = kRemoteHeartbeatInterval)
      : interval_(interval), last_output_(start), last_beat_(start) {}

  void note_output(Clock::time_point now) { last_output_ = now; }
  // The whole seconds of silence when a heartbeat is due at `now` (and notes it), else nothing.
  std::optional<std::chrono::seconds> heartbeat_due(Clock::time_point now);

 private:
  std::chrono::seconds interval_;
  Clock::time_point last_output_;
  Clock::time_point last_beat_;
};

// "[installer] Remote step is still running with no new output (<n>s elapsed)."
std::string remote_heartbeat_line(std::chrono::seconds silent_for);

}  // namespace studio::install
