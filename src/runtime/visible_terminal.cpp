/*
 * Turns a remote connection request into a system `ssh` login, either as shell text for a visible
 * terminal window or as a program and arguments for a pseudo-terminal, and opens such windows on
 * this machine. prepare_login checks the request, then the key, password and expect script are
 * written to temporary files held by a TempFiles. Each builder releases those files to the command
 * or caller only after every step has succeeded, so an earlier failure removes them when the
 * TempFiles leaves scope.
 */
#include "runtime/visible_terminal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "common/text.hpp"
#include "host/host.hpp"
#include "runtime/program_location.hpp"
#include "ssh/secret_files.hpp"

namespace studio::runtime {

namespace {

// Lowers ASCII letters before comparing, so "Password" matches "password"; strings of different
// length never match.
bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// An absent value reads as empty, so a missing field and a blank one are tested alike; the view
// points into `text`.
std::string_view trimmed(const std::optional<std::string>& text) {
  return text ? trim_white_space(*text) : std::string_view();
}

// Removes the files it holds when it goes out of scope, unless they were handed on.
class TempFiles {
 public:
  TempFiles() = default;
  TempFiles(const TempFiles&) = delete;
  TempFiles& operator=(const TempFiles&) = delete;
  ~TempFiles() { remove_temp_files(files_); }
  const std::string& add(const std::filesystem::path& file) {
    return files_.emplace_back(file.string());
  }
  // Empties the holder so the destructor removes nothing; the caller now owns removing the
  // returned paths.
  std::vector<std::string> release() { return std::exchange(files_, {}); }

 private:
  std::vector<std::string> files_;
};

// The parts both login forms share, checked and written in the order of their failures.
struct PreparedLogin {
  SshTerminalTarget target;
  bool password_login = false;
  std::string password;
};

// Checks run in a fixed order (local `ssh`, host, user), so the first failing one is reported; the
// password is only copied here, and its blankness is judged by the callers.
Result<PreparedLogin> prepare_login(const records::RemoteTessoranConnectionRequest& connection,
                                    std::string_view remote_command,
                                    std::optional<std::uint16_t> tunnel_port,
                                    std::string_view missing_ssh_text) {
  if (!local_command_exists("ssh")) {
    return fail(std::string(missing_ssh_text));
  }
  PreparedLogin login;
  login.target.host = std::string(trim_white_space(connection.host));
  login.target.user = std::string(trim_white_space(connection.username));
  if (login.target.host.empty()) {
    return fail("remote host is required");
  }
  if (login.target.user.empty()) {
    return fail("remote username is required");
  }
  login.target.port = connection.port_or_default();
  login.target.tunnel_port = tunnel_port;
  login.target.remote_command = std::string(remote_command);
  std::string_view method = trimmed(connection.auth_method);
  // "password" in any letter case selects the expect route; any other method, or none, leaves
  // `ssh` to authenticate itself.
  login.password_login = ascii_iequals(method, "password");
  login.password = std::string(trimmed(connection.password));
  return login;
}

// Needs both the "ssh" method and a non-blank key; an "ssh" method without a key gets plain `ssh`
// with no -i.
bool key_login(const records::RemoteTessoranConnectionRequest& connection) {
  return ascii_iequals(trimmed(connection.auth_method), "ssh") &&
         !trimmed(connection.ssh_private_key).empty();
}

Result<void> write_key_file(const records::RemoteTessoranConnectionRequest& connection,
                            PreparedLogin& login, TempFiles& files) {
  if (!key_login(connection)) {
    return {};
  }
  // The key is written as stored; the trimming in key_login only decides whether one exists.
  auto key = ssh::write_temp_ssh_key_file(*connection.ssh_private_key);
  if (!key) {
    return fail(key.error());
  }
  login.target.key_path = files.add(*key);
  return {};
}

// The text must suit the shell that reads it: PowerShell in the Windows window, a POSIX shell
// elsewhere.
std::string run_then_remove(const std::vector<std::string>& words,
                            const std::vector<std::string>& remove_after) {
  return host::current().system_word() == "windows"
             ? powershell_run_then_remove(words, remove_after)
             : posix_run_then_remove(words, remove_after);
}

constexpr std::string_view kMissingExpect =
    "local 'expect' command is required to auto-fill the configured SSH password";

// Writes the password file and the script; answers (script, password file).
Result<std::pair<std::string, std::string>> write_password_files(
    ExpectScriptKind kind, const std::vector<std::string>& spawn_words, const PreparedLogin& login,
    TempFiles& files) {
  // The file holds the password and a newline; the expect script trims both away when it reads the
  // file.
  auto password_file = ssh::write_temp_file("ssh-password", ".txt", login.password + "\n");
  if (!password_file) {
    return fail(password_file.error());
  }
  // Added before the script is written, so a failed script write still removes the password file
  // when the caller's TempFiles goes away.
  files.add(*password_file);
  auto script = write_ssh_password_expect_script(kind, spawn_words, *password_file,
                                                 login.target.user, login.target.host);
  if (!script) {
    return fail(script.error());
  }
  files.add(*script);
  return std::pair{script->string(), password_file->string()};
}

}  // namespace

std::string ssh_password_required_error() {
  return "ssh password is required for password auth";
}

// The error_code overload reports failures instead of throwing, so one missing or locked file does
// not stop the rest from being removed.
void remove_temp_files(const std::vector<std::string>& files) {
  for (const auto& file : files) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
}

Result<std::filesystem::path> write_ssh_password_expect_script(
    ExpectScriptKind kind, const std::vector<std::string>& spawn_words,
    const std::filesystem::path& password_file, std::string_view user, std::string_view host) {
  std::string_view label = kind == ExpectScriptKind::terminal ? "remote-ssh" : "remote-ssh-inline";
  return ssh::write_temp_file(
      label, ".expect",
      ssh_password_expect_script(kind, spawn_words, password_file.string(), user, host));
}

namespace {

// The terminal command with the files it removes once `ssh` (or `expect`) has ended.
struct SshTerminalCommand {
  std::string text;
  std::vector<std::string> temp_files;
};

// Keeping the file list beside the text lets the window opener remove the files itself when the
// window never starts.
Result<SshTerminalCommand> ssh_terminal_command(
    const records::RemoteTessoranConnectionRequest& connection, std::string_view remote_command,
    std::optional<std::uint16_t> tunnel_port) {
  auto login = prepare_login(connection, remote_command, tunnel_port,
                             "local 'ssh' command is required for remote OAuth tunnel login");
  if (!login) {
    return fail(login.error());
  }
  TempFiles files;
  if (auto written = write_key_file(connection, *login, files); !written) {
    return fail(written.error());
  }
  std::vector<std::string> words = ssh_terminal_words(login->target);
  // A blank password fails before `expect` is looked for; the pseudo-terminal builder checks in
  // the other order.
  if (login->password_login) {
    if (login->password.empty()) {
      return fail(ssh_password_required_error());
    }
    if (!local_command_exists("expect")) {
      return fail(std::string(kMissingExpect));
    }
    auto written = write_password_files(ExpectScriptKind::terminal, words, *login, files);
    if (!written) {
      return fail(written.error());
    }
    // A password login never writes a key file (the two methods exclude each other), so the
    // released files are just the password file and the script.
    auto removed = files.release();
    // The text runs expect on the script, then removes the script and the password file, quoted
    // for this machine's shell.
    return SshTerminalCommand{
        run_then_remove({"expect", written->first}, {written->first, written->second}),
        std::move(removed)};
  }
  auto removed = files.release();
  // Here the files are the key file or nothing; with nothing, no removal step is appended.
  return SshTerminalCommand{run_then_remove(words, removed), std::move(removed)};
}

}  // namespace

Result<std::string> build_ssh_terminal_command(
    const records::RemoteTessoranConnectionRequest& connection, std::string_view remote_command,
    std::optional<std::uint16_t> tunnel_port) {
  auto command = ssh_terminal_command(connection, remote_command, tunnel_port);
  if (!command) {
    return fail(command.error());
  }
  return std::move(command->text);
}

Result<void> open_ssh_terminal_window(const records::RemoteTessoranConnectionRequest& connection,
                                      std::string_view remote_command,
                                      std::optional<std::uint16_t> tunnel_port) {
  auto command = ssh_terminal_command(connection, remote_command, tunnel_port);
  if (!command) {
    return fail(command.error());
  }
  // On success the files belong to the command in the window, which removes them once it ends.
  auto opened = open_terminal_window(command->text);
  if (!opened) {
    // The command that would have removed them never runs.
    remove_temp_files(command->temp_files);
  }
  return opened;
}

Result<SshPtyCommand> build_ssh_pty_command(
    const records::RemoteTessoranConnectionRequest& connection, std::string_view remote_command,
    std::optional<std::uint16_t> tunnel_port) {
  auto login = prepare_login(connection, remote_command, tunnel_port,
                             "local 'ssh' command is required for remote login");
  if (!login) {
    return fail(login.error());
  }
  TempFiles files;
  if (auto written = write_key_file(connection, *login, files); !written) {
    return fail(written.error());
  }
  std::vector<std::string> words = ssh_terminal_words(login->target);
  if (login->password_login) {
    if (!local_command_exists("expect")) {
      return fail(std::string(kMissingExpect));
    }
    if (login->password.empty()) {
      return fail(ssh_password_required_error());
    }
    auto written = write_password_files(ExpectScriptKind::pseudo_terminal, words, *login, files);
    if (!written) {
      return fail(written.error());
    }
    // The released list is dropped because the returned list names the same two files, script
    // first.
    files.release();
    return SshPtyCommand{"expect", {written->first}, {written->first, written->second}};
  }
  // The first word is "ssh" itself, which becomes the program, so only the words after it are
  // arguments.
  return SshPtyCommand{"ssh", std::vector<std::string>(words.begin() + 1, words.end()),
                       files.release()};
}

Result<std::string> build_powershell_cli_invocation(const std::vector<std::string>& args) {
  auto cli = locate_tessoran_binary();
  if (!cli) {
    return fail(cli.error());
  }
  return powershell_cli_invocation_text(*cli, args);
}

Result<std::string> build_terminal_cli_command(const std::vector<std::string>& args) {
  if (host::current().system_word() == "windows") {
    return build_powershell_cli_invocation(args);
  }
  auto cli = locate_tessoran_binary();
  if (!cli) {
    return fail(cli.error());
  }
  std::vector<std::string> words{*cli};
  words.insert(words.end(), args.begin(), args.end());
  return posix_command_text(words);
}

Result<void> open_powershell_window(std::string_view command) {
  // In `start`, the empty argument is the window title, so the next word is taken as the program
  // rather than as the title.
  auto started = host::current().start_detached(
      host::ProcessSpec{.program = "cmd", .args = powershell_window_args(command)});
  if (!started) {
    return fail(fmt::format("failed to open PowerShell for OAuth login: {}", started.error()));
  }
  return {};
}

Result<void> open_terminal_window(std::string_view command) {
  if (host::current().system_word() == "windows") {
    return open_powershell_window(command);
  }
  // bash takes "tessoran-studio" as $0 and the command as $1, evals it, then replaces itself with
  // an interactive shell from $SHELL or bash.
  std::string program = "x-terminal-emulator";
  if (auto chosen = host::current().env(kTerminalEnvVar);
      chosen && !trim_white_space(*chosen).empty()) {
    program = std::string(trim_white_space(*chosen));
  }
  // The command arrives as an argument of its own; an interactive shell keeps the window open
  // afterwards so that its last words can be read.
  auto started = host::current().start_detached(
      host::ProcessSpec{.program = program,
                        .args = {"-e", "bash", "-c", "eval \"$1\"; exec \"${SHELL:-bash}\" -i",
                                 "tessoran-studio", std::string(command)}});
  if (!started) {
    return fail(fmt::format("failed to open a terminal for OAuth login: {}", started.error()));
  }
  return {};
}

}  // namespace studio::runtime
