#pragma once

// The Weixin login command run as a child with piped output: its output turned into lines and
// links for the session as it arrives, and the runtime's log watched while it runs.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channels/weixin_login_session.hpp"
#include "common/result.hpp"
#include "runtime/visible_terminal.hpp"

namespace studio::channels {

// A program, its arguments and the temporary files to remove once it has ended.
using LoginProcessCommand = runtime::SshPtyCommand;

// The located runtime CLI with `args`; the locator's text when there is none.
Result<LoginProcessCommand> weixin_login_local_command(const std::vector<std::string>& args);

// What one output stream of the login becomes: texts for the session, in order. Each piece read
// is added to what is pending; a QR link in the whole pending text (cleaned) is sent by itself as
// soon as it is seen, again whenever it reads differently (it grows as the rest of its line
// arrives); every piece ended by a line feed or a carriage return is sent cleaned (escapes
// removed, trimmed; blank ones dropped). An unended piece longer than 65,536 bytes is dropped.
class WeixinOutputReader {
 public:
  std::vector<std::string> feed(std::string_view text);
  // The end of the stream: what is still pending, cleaned.
  std::vector<std::string> finish();

 private:
  std::string pending_;
  std::optional<std::string> last_link_;
  // Whether what is pending holds "http" (it can hold a link only then) or an escape character.
  bool address_seen_ = false;
  bool escape_seen_ = false;
};

inline constexpr std::chrono::minutes kWeixinLoginTimeLimit{10};
inline constexpr std::chrono::seconds kWeixinLogWatchInterval{2};

struct WeixinLoginTiming {
  std::chrono::milliseconds time_limit = kWeixinLoginTimeLimit;
  std::chrono::milliseconds watch_interval = kWeixinLogWatchInterval;
};

// Runs the command on this machine (standard input empty, TERM=xterm, NO_COLOR=1, PATH from
// child_path_value, a session of its own without a controlling terminal) and records every text
// its two readers make in the session; meanwhile reads the runtime log every watch interval
// until a link is known or the session is finished. Removes the command's temporary files
// whatever happens. Fails with "failed to start login process '{program}': {cause}", "login
// process exited with code {code}", "Weixin login timed out after 10 minutes." when the time
// limit ended it, or the session's stop reason when a stop was asked for.
Result<void> run_weixin_login_process(const LoginProcessCommand& command,
                                      WeixinLoginSession& session,
                                      const WeixinLoginTiming& timing = {});

}  // namespace studio::channels
