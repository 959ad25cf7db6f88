/*
 * Runs the login command as a child process on this machine and turns each of its two output
 * streams into session lines through its own WeixinOutputReader. A helper thread polls the runtime
 * log while the child runs. The session's stop flag is handed to the process runner, which is how
 * a newer login can end this one. Once the run returns, the watcher is stopped and joined, the
 * readers' leftovers are recorded and the temporary files are removed. The result is then mapped
 * to an outcome in a fixed order: start failure, stop, timeout, then exit code.
 */
#include "channels/weixin_login_process.hpp"

#include <fmt/format.h>

#include <thread>

#include "channels/weixin_login_log.hpp"
#include "channels/weixin_login_text.hpp"
#include "common/utf8.hpp"
#include "host/host.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/program_location.hpp"

namespace studio::channels {

namespace {

// The largest amount of unended text, in bytes, that one reader keeps pending.
constexpr std::size_t kPendingLimit = 65536;

// For example, 600000 ms is 600 s, which gives "10 minutes"; 90 s gives "90 seconds"; 1500 ms
// truncates to "1 seconds".
std::string duration_text(std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  if (seconds >= 60 && seconds % 60 == 0) {
    return fmt::format("{} minutes", seconds / 60);
  }
  return fmt::format("{} seconds", seconds);
}

// Reads the runtime log every interval until it is told to stop, a link is known or the login
// has ended.
void watch_runtime_log(WeixinLoginSession& session, StopSignal& stop,
                       std::chrono::milliseconds interval) {
  while (!stop.raised()) {
    // The log is first read only after a full interval, and a wait that ends because of a stop
    // returns without reading.
    if (stop.wait_for(interval)) {
      return;
    }
    poll_weixin_login_log(session);
    auto done = session.with(
        [](WeixinLoginState& state) { return state.login_url.has_value() || state.finished; });
    // A session whose lock cannot be taken also ends the watch.
    if (!done || *done) {
      return;
    }
  }
}

}  // namespace

Result<LoginProcessCommand> weixin_login_local_command(const std::vector<std::string>& args) {
  auto cli = runtime::locate_tessoran_binary();
  if (!cli) {
    return fail(std::move(cli.error()));
  }
  // The local command has no temporary files, so the cleanup after the run removes nothing.
  return LoginProcessCommand{utf8_lossy(*cli), args, {}};
}

std::vector<std::string> WeixinOutputReader::feed(std::string_view text) {
  std::vector<std::string> out;
  const std::size_t before = pending_.size();
  pending_.append(text);
  // What is pending holds no line break, so only the new text is searched for one, and for the
  // beginning of an address or an escape sequence (from a little before it: one may straddle).
  const std::size_t overlap = before < 3 ? 0 : before - 3;
  // Both flags stay set until the pending text is cut below; the escape character is a single
  // byte, so it is searched only in the new text.
  address_seen_ = address_seen_ || pending_.find("http", overlap) != std::string::npos;
  escape_seen_ = escape_seen_ || pending_.find('\x1b', before) != std::string::npos;
  if (address_seen_) {
    // Without escape sequences, cleaning changes only white space, which ends a link anyway: the
    // text is then searched as it is.
    auto link = escape_seen_ ? extract_weixin_qr_url(runtime::normalize_cli_output(pending_))
                             : extract_weixin_qr_url(pending_);
    // last_link_ is never cleared, so the same link seen again on a later line is not sent a
    // second time.
    if (link && link != last_link_) {
      last_link_ = link;
      out.push_back(std::move(*link));
    }
  }
  std::size_t start = 0;
  // The search for the first break starts at `before`, because the earlier pending text held none.
  // A "\r\n" pair leaves an empty piece between the two characters, which is dropped.
  for (std::size_t end = pending_.find_first_of("\r\n", before); end != std::string::npos;
       end = pending_.find_first_of("\r\n", start)) {
    std::string line =
        runtime::normalize_cli_output(std::string_view(pending_).substr(start, end - start));
    if (!line.empty()) {
      out.push_back(std::move(line));
    }
    start = end + 1;
  }
  // After a cut, the flags are worked out again from the remainder alone.
  if (start > 0) {
    pending_.erase(0, start);
    address_seen_ = pending_.find("http") != std::string::npos;
    escape_seen_ = pending_.find('\x1b') != std::string::npos;
  }
  // The oversize text and both flags are dropped, but last_link_ is kept.
  if (pending_.size() > kPendingLimit) {
    pending_.clear();
    address_seen_ = escape_seen_ = false;
  }
  return out;
}

std::vector<std::string> WeixinOutputReader::finish() {
  std::string line = runtime::normalize_cli_output(pending_);
  pending_.clear();
  address_seen_ = escape_seen_ = false;
  if (line.empty()) {
    return {};
  }
  return {std::move(line)};
}

Result<void> run_weixin_login_process(const LoginProcessCommand& command,
                                      WeixinLoginSession& session,
                                      const WeixinLoginTiming& timing) {
  host::ProcessSpec spec;
  spec.program = command.program;
  spec.args = command.args;
  spec.env = {{"TERM", "xterm"}, {"NO_COLOR", "1"}};
  if (auto path = runtime::child_path_value()) {
    spec.env.emplace_back("PATH", std::move(*path));
  }
  spec.capture = false;
  spec.new_session = true;
  // The runner is given the session's own stop flag, and a stopped run below is read as a stop
  // asked for through request_stop.
  spec.stop = &session.stop_signal().flag();
  spec.timeout = timing.time_limit;
  WeixinOutputReader out_reader;
  WeixinOutputReader err_reader;
  // Each chunk's texts are recorded in the order the reader returned them.
  auto record = [&session](const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
      record_weixin_login_line(session, text);
    }
  };
  spec.on_text = [&](host::OutputStream stream, std::string_view text) {
    record((stream == host::OutputStream::standard_output ? out_reader : err_reader).feed(text));
  };

  StopSignal watcher_stop;
  std::optional<std::thread> watcher;
  try {
    // The watcher refers to this function's locals, so it has to be joined before they leave
    // scope, which happens straight after the run.
    watcher.emplace([&] { watch_runtime_log(session, watcher_stop, timing.watch_interval); });
  } catch (const std::system_error&) {
    // Without a watcher the status command still reads the log at every poll.
  }
  auto ran = host::current().run(spec);
  // The signal is raised before the join so that the watcher's loop can end instead of going on
  // polling.
  watcher_stop.raise();
  if (watcher) {
    watcher->join();
  }
  // The leftovers are recorded after the watcher has ended, standard output's first.
  record(out_reader.finish());
  record(err_reader.finish());
  // The files are removed before the outcome is checked, so every return below has already cleaned
  // up.
  runtime::remove_temp_files(command.temp_files);

  if (!ran) {
    return fail(
        fmt::format("failed to start login process '{}': {}", command.program, ran.error()));
  }
  if (ran->stopped) {
    // When no reason was stored, the replaced message is used.
    return fail(session.stop_reason().value_or(std::string(kWeixinReplacedMessage)));
  }
  if (ran->timed_out) {
    return fail(fmt::format("Weixin login timed out after {}.", duration_text(timing.time_limit)));
  }
  if (ran->exit_code != 0) {
    return fail(fmt::format("login process exited with code {}",
                            static_cast<std::int32_t>(ran->exit_code)));
  }
  return {};
}

}  // namespace studio::channels
