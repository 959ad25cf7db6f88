/*
 * Finds this user's newest runtime log and reads from it, for one login session, only the complete
 * lines added since the session's stored position. The session keeps the file and offset it last
 * read, so when a newer file appears, reading restarts at zero. The text read is filtered by
 * collect_weixin_login_links, and each line kept is passed to record_weixin_login_line.
 */
#include "channels/weixin_login_log.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <tuple>

#include "channels/weixin_login_text.hpp"
#include "common/utf8.hpp"
#include "host/files.hpp"
#include "host/host.hpp"

namespace studio::channels {

namespace fs = std::filesystem;

fs::path runtime_log_dir() {
  const host::Host& h = host::current();
  if (auto local = h.env("LOCALAPPDATA"); local && !local->empty()) {
    return fs::path(*local) / "Temp" / "tessoran";
  }
  return h.temp_dir() / "tessoran";
}

std::optional<fs::path> latest_runtime_log_file() {
  std::error_code error;
  fs::directory_iterator entries(runtime_log_dir(), error);
  if (error) {
    return std::nullopt;
  }
  std::optional<fs::path> newest;
  std::int64_t newest_time = 0;
  // An entry whose status cannot be read is skipped like a foreign one.
  for (const fs::directory_entry& entry : entries) {
    const std::string name = utf8_lossy(entry.path().filename().string());
    if (!name.starts_with("tessoran-") || !name.ends_with(".log")) {
      continue;
    }
    auto status = host::file_status(entry.path());
    if (!status || !status->owned_by_current_user) {
      continue;
    }
    // The comparison is strict, so when two files have the same modified time, the one seen first
    // is kept.
    if (!newest || status->modified_ns > newest_time) {
      newest = entry.path();
      newest_time = status->modified_ns;
    }
  }
  return newest;
}

std::optional<LogPosition> current_runtime_log_end() {
  auto file = latest_runtime_log_file();
  if (!file) {
    return std::nullopt;
  }
  auto status = host::file_status(*file);
  if (!status) {
    return std::nullopt;
  }
  return LogPosition{*file, status->size};
}

void poll_weixin_login_log(WeixinLoginSession& session) {
  auto read_so_far = session.with([](WeixinLoginState& state) {
    return std::tuple(state.finished, state.log_offset, state.log_file);
  });
  if (!read_so_far || std::get<0>(*read_so_far)) {
    return;
  }
  auto file = latest_runtime_log_file();
  if (!file) {
    return;
  }
  const auto& [finished, offset, last_file] = *read_so_far;
  // A position belongs to the file it was taken in; another file is new and read from its start.
  std::uint64_t from = last_file == *file ? offset.value_or(0) : 0;

  auto opened = host::open_for_reading(*file);
  if (!opened) {
    return;
  }
  auto size = host::open_file_size(*opened);
  if (!size) {
    return;
  }
  // A file that is now shorter than the stored offset is clamped to its size: an offset of 800 on
  // a 300-byte file reads the empty range from 300 to 300.
  from = std::min(from, *size);
  auto bytes = host::read_range(*opened, from, *size);
  if (!bytes) {
    return;
  }
  // A line the runtime is still writing is read whole next time: half a link must never be taken
  // for the link.
  const std::size_t last_feed = bytes->rfind('\n');
  // For example, the bytes "a\nb\nhal" have their last feed at index 3, so complete is 4 and "hal"
  // is left for the next reading.
  const std::size_t complete = last_feed == std::string::npos ? 0 : last_feed + 1;
  const auto lines =
      collect_weixin_login_links(utf8_lossy(std::string_view(*bytes).substr(0, complete)));

  (void)session.with([&](WeixinLoginState& state) {
    // The offset moves forward only by the complete part, so the unfinished line is read again
    // from its start next time.
    state.log_offset = from + complete;
    state.log_file = *file;
  });
  for (const std::string& line : lines) {
    record_weixin_login_line(session, line);
  }
}

}  // namespace studio::channels
