#include "auth/local_login.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <utility>
#include <vector>

#include "auth/login_output.hpp"
#include "auth/login_request.hpp"
#include "auth/login_terminal_reader.hpp"
#include "auth/stale_login.hpp"
#include "common/guarded.hpp"
#include "host/host.hpp"
#include "host/threads.hpp"
#include "host/windows_text.hpp"
#include "runtime/program_location.hpp"

namespace studio::auth {

namespace {

using namespace std::chrono_literals;

// One pass of the runner: the longest it waits before it looks at the session again. Output, input
// and the CLI's exit end a wait at once; a session that a command marks finished is seen within a
// pass.
constexpr auto kPass = 120ms;
// After the CLI has ended, what it left running may hold the terminal open: its output is read
// on only until it has been quiet this long, and not past the limit.
constexpr auto kQuietAfterExit = 300ms;
constexpr auto kDrainLimit = 3s;

// The terminal's input side, shared by the runner (the user's input) and the reader (answers to
// cursor queries).
struct TerminalWriter {
  std::shared_ptr<host::PtyProcess> pty;
};
using SharedWriter = std::shared_ptr<Guarded<TerminalWriter>>;

host::ProcessSpec login_process_spec(const std::string& cli, const std::vector<std::string>& args) {
  host::ProcessSpec spec;
  if (host::current().system_word() == "windows") {
    auto command = host::windows::pseudo_console_cli_command(cli, args);
    spec.program = std::move(command.program);
    spec.args = std::move(command.args);
  } else {
    spec.program = cli;
    spec.args = args;
  }
  if (auto path = runtime::child_path_value()) {
    spec.env.emplace_back("PATH", std::move(*path));
  }
  spec.env.emplace_back("TERM", "xterm-256color");
  spec.env.emplace_back("NO_COLOR", "1");
  return spec;
}

// The reader thread: reads the terminal until its output ends, handing notes and lines to the
// runner. A read error ends it without the unfinished line.
void read_login_terminal(const std::shared_ptr<host::PtyProcess>& pty, const TextSender& out,
                         const SharedWriter& writer) {
  // What one read gives goes to the runner at once, so that it wakes once a read, not once a line.
  std::vector<std::string> texts;
  LoginTerminalReader reader(
      [&](std::string text) { texts.push_back(std::move(text)); },
      [&] { (void)writer->with([](TerminalWriter& w) { (void)w.pty->write("\x1b[1;1R"); }); });
  std::array<char, 8192> buffer{};
  for (;;) {
    auto read = pty->read(buffer);
    if (!read) {
      return;
    }
    if (*read == 0) {
      reader.finish();
    } else {
      reader.feed(std::string_view(buffer.data(), *read));
    }
    (void)out.send_all(std::exchange(texts, {}));
    if (*read == 0) {
      return;
    }
  }
}

// Stops and waits for the reader on every way out of the runner, so that no thread of the login
// outlives it.
class ReaderThread {
 public:
  ReaderThread(std::shared_ptr<host::PtyProcess> pty, host::NativeThread thread)
      : pty_(std::move(pty)), thread_(std::move(thread)) {}
  ReaderThread(const ReaderThread&) = delete;
  ReaderThread& operator=(const ReaderThread&) = delete;
  ~ReaderThread() { finish(0ms, 0ms); }

  // Lets the reader take what is still coming until the output has been quiet for `quiet` (or
  // `limit` passed), then waits for it.
  void finish(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    pty_->end_output(quiet, limit);
    thread_.join();
  }

 private:
  std::shared_ptr<host::PtyProcess> pty_;
  host::NativeThread thread_;
};

}  // namespace

Result<void> run_local_login_in_pty(const std::vector<std::string>& args,
                                    const SharedLoginSession& session,
                                    std::optional<TextReceiver> input) {
  auto terminal = host::current().open_pty(host::TerminalSize{
      static_cast<std::uint16_t>(kLocalLoginRows), static_cast<std::uint16_t>(kLocalLoginColumns)});
  if (!terminal) {
    return fail(fmt::format("failed to open Windows PTY for auth login: {}", terminal.error()));
  }
  auto mode = session->with([](const ModelAuthLoginSession& s) { return s.login_mode; });
  if (!mode || *mode == kProviderLoginMode) {
    release_stale_local_logins(kLoginCallbackPort);
  }
  auto cli = runtime::locate_tessoran_binary();
  if (!cli) {
    return fail(cli.error());
  }
  auto started = (*terminal)->start(login_process_spec(*cli, args));
  if (!started) {
    return fail(fmt::format("failed to start local auth login session with Windows PTY: {}",
                            started.error()));
  }
  std::shared_ptr<host::PtyProcess> pty = std::move(*started);
  auto writer = std::make_shared<Guarded<TerminalWriter>>("failed to lock Windows PTY writer",
                                                          TerminalWriter{pty});
  auto [out_sender, output] = make_text_channel();
  auto thread = host::NativeThread::spawn(
      "", [pty, writer, out = std::move(out_sender)] { read_login_terminal(pty, out, writer); });
  if (!thread) {
    (void)pty->kill();
    (void)pty->wait();
    return fail(fmt::format("failed to start local auth login output reader: {}", thread.error()));
  }
  ReaderThread reader(pty, std::move(*thread));

  output.on_arrival([pty] { pty->wake_waiter(); });
  if (input) {
    input->on_arrival([pty] { pty->wake_waiter(); });
  }
  auto apply_waiting_output = [&] {
    while (auto text = output.try_receive()) {
      apply_login_output(*session, *text);
    }
  };
  auto apply_remaining_output = [&] {
    reader.finish(kQuietAfterExit, kDrainLimit);
    apply_waiting_output();
  };

  for (;;) {
    apply_waiting_output();
    auto succeeded =
        session->with([](const ModelAuthLoginSession& s) { return s.finished && s.success; });
    if (succeeded && *succeeded) {
      (void)pty->kill();
      (void)pty->wait();
      apply_remaining_output();
      return {};
    }
    auto exited = pty->try_wait();
    if (!exited) {
      return fail(fmt::format("failed to poll local auth login PTY process: {}", exited.error()));
    }
    if (*exited) {
      apply_remaining_output();
      if (**exited == 0) {
        return {};
      }
      return fail(fmt::format("local auth login failed (exit code: {})", **exited));
    }
    auto text = input ? input->try_receive() : std::nullopt;
    if (!text) {
      pty->wait_for_exit(kPass);
      continue;
    }
    auto delivered = writer->with([&](TerminalWriter& w) -> Result<void> {
      if (auto written = w.pty->write(*text); !written) {
        return fail(fmt::format("failed to write local auth login input: {}", written.error()));
      }
      if (auto written = w.pty->write("\r"); !written) {
        return fail(
            fmt::format("failed to write local auth login carriage return: {}", written.error()));
      }
      mark_login_input_delivered(*session);
      return {};
    });
    if (!delivered) {
      return fail(delivered.error());
    }
    if (!*delivered) {
      return fail(delivered->error());
    }
  }
}

}  // namespace studio::auth
