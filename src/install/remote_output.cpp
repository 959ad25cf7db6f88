/*
 * Turns raw output pieces from a remote step into log lines, and decides when silence calls for a
 * heartbeat. RemoteOutputRelay keeps two buffers between calls: bytes of an unfinished UTF-8
 * character, and decoded text of an unfinished line. relay_chunk fills and drains both buffers,
 * and relay_rest flushes them once output ends. SilenceWatch checks both the time since the last
 * output and the time since the last heartbeat against one interval.
 */
#include "install/remote_output.hpp"

#include <fmt/format.h>

#include "common/utf8.hpp"
#include "exec/text_helpers.hpp"

namespace studio::install {

void RemoteOutputRelay::relay_chunk(std::string_view bytes, bool& already_installed) {
  std::string raw = std::move(cut_bytes_);
  cut_bytes_.clear();
  raw.append(bytes);
  // A character split between two reads is one character, not two replacement marks.
  std::size_t keep = raw.size();
  // Looks back at most three bytes for the lead byte of the last character. A piece ending in two
  // bytes of a three-byte character keeps them for the next call, while a complete or ill-formed
  // tail is decoded now.
  for (std::size_t back = 1; back <= 3 && back <= raw.size(); ++back) {
    const std::size_t at = raw.size() - back;
    if ((static_cast<unsigned char>(raw[at]) & 0xC0) != 0x80) {
      if (utf8_incomplete_tail(raw, at))
        keep = at;
      break;
    }
  }
  cut_bytes_ = raw.substr(keep);
  raw.resize(keep);
  pending_ += utf8_lossy(raw);

  std::size_t start = 0;
  // Each line feed ends one line. Text after the last line feed stays in pending_ for the next
  // piece.
  for (std::size_t lf = pending_.find('\n', start); lf != std::string::npos;
       lf = pending_.find('\n', start)) {
    std::string_view line(pending_.data() + start, lf - start);
    while (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    reporter_.relay_output_line(stream_, line, already_installed);
    start = lf + 1;
  }
  pending_.erase(0, start);
}

void RemoteOutputRelay::relay_rest(bool& already_installed) {
  if (!cut_bytes_.empty()) {
    pending_ += utf8_lossy(cut_bytes_);
    cut_bytes_.clear();
  }
  std::string rest = std::move(pending_);
  pending_.clear();
  // The leftover text is relayed even when it is empty after trimming.
  reporter_.relay_output_line(stream_, exec::trim_white_space(rest), already_installed);
}

std::optional<std::chrono::seconds> SilenceWatch::heartbeat_due(Clock::time_point now) {
  using std::chrono::duration_cast;
  const auto silent = duration_cast<std::chrono::seconds>(now - last_output_);
  const auto since_beat = duration_cast<std::chrono::seconds>(now - last_beat_);
  // Both spans must reach the interval. With 25 s, 60 s of silence and a beat 10 s ago means
  // nothing is due. Fifteen seconds later one is due and reports 75 s.
  if (silent < interval_ || since_beat < interval_)
    return std::nullopt;
  last_beat_ = now;
  return silent;
}

std::string remote_heartbeat_line(std::chrono::seconds silent_for) {
  return fmt::format("[installer] Remote step is still running with no new output ({}s elapsed).",
                     silent_for.count());
}

}  // namespace studio::install
