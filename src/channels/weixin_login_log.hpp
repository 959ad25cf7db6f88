#pragma once

// The runtime's own log files on this machine, which the Weixin plugin may write its QR link and
// its login result to: finding the newest, and reading for one login what it gained since.

#include <filesystem>
#include <optional>

#include "channels/weixin_login_session.hpp"

namespace studio::channels {

// $LOCALAPPDATA/Temp/tessoran when LOCALAPPDATA is set, else ${TMPDIR:-/tmp}/tessoran.
std::filesystem::path runtime_log_dir();

// The newest runtime log file: of the folder's entries named "tessoran-<…>.log" (letter case
// counts) that belong to this user (the folder may be shared with other users, whose files could
// carry a QR link of theirs), the one written last; nothing when there is none.
std::optional<std::filesystem::path> latest_runtime_log_file();

// Where a new login starts reading: the newest log file and its size (nothing without one).
struct LogPosition {
  std::filesystem::path file;
  std::uint64_t offset = 0;
};
std::optional<LogPosition> current_runtime_log_end();

// Reads what the newest log file gained since the session's last reading (from its start when
// it is not the file the session last read) and records the lines that concern the login. The
// text is decoded with bad bytes replaced, and an unfinished last line is left for the next
// reading. A finished session's log is not read; nothing here fails, and no lock is held while
// the file is read.
void poll_weixin_login_log(WeixinLoginSession& session);

}  // namespace studio::channels
