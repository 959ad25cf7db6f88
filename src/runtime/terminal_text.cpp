#include "runtime/terminal_text.hpp"

#include <fmt/format.h>

#include <cctype>

#include "ssh/command.hpp"

namespace studio::runtime {

namespace {

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) {
    if (!out.empty()) {
      out += ' ';
    }
    out += word;
  }
  return out;
}

// Braces give a word back unchanged only without backslashes, with balanced braces and without
// carriage returns (a script file is read with its line ends translated).
bool braces_are_exact(std::string_view text) {
  int depth = 0;
  for (char c : text) {
    if (c == '\\' || c == '\r') {
      return false;
    }
    if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth < 0) {
      return false;
    }
  }
  return depth == 0;
}

// A regular expression matching `text` literally: ASCII punctuation is escaped (a backslash
// before a letter or digit would start an escape; before other bytes it means the byte itself).
std::string regex_literal(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80 && !std::isalnum(c) && c > ' ') {
      out += '\\';
    }
    out += static_cast<char>(c);
  }
  return out;
}

// The phrases the remote side prints once a channel login or the runtime itself is running; the
// visible terminal stops waiting for a password prompt when it sees one.
constexpr std::string_view kLoggedInPattern =
    "等待连接结果|使用微信扫描以下二维码|如果二维码未能成功展示|Tessoran 20[0-9]{2}\\.";

// The longest wait for `ssh`'s prompt before the terminal is handed over as it is.
constexpr int kPromptWaitSeconds = 60;

}  // namespace

std::string powershell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += '\'';
    }
    out += c;
  }
  out += '\'';
  return out;
}

std::vector<std::string> powershell_quote_args(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (const auto& arg : args) {
    out.push_back(powershell_quote(arg));
  }
  return out;
}

std::string powershell_cli_invocation_text(std::string_view cli_path,
                                           const std::vector<std::string>& args) {
  std::vector<std::string> words{powershell_quote(cli_path)};
  for (auto& quoted : powershell_quote_args(args)) {
    words.push_back(std::move(quoted));
  }
  return "& " + join(words);
}

std::vector<std::string> powershell_window_args(std::string_view command) {
  return {"/C",     "start",   "",         "powershell",        "-NoProfile", "-ExecutionPolicy",
          "Bypass", "-NoExit", "-Command", std::string(command)};
}

std::string powershell_run_then_remove(const std::vector<std::string>& words,
                                       const std::vector<std::string>& remove_after) {
  std::string out = "& " + join(powershell_quote_args(words));
  for (const auto& file : remove_after) {
    out += "; Remove-Item -LiteralPath " + powershell_quote(file) +
           " -Force -ErrorAction SilentlyContinue";
  }
  return out;
}

std::vector<std::string> ssh_terminal_words(const SshTerminalTarget& target) {
  std::vector<std::string> words{
      "ssh", "-t", "-o", "StrictHostKeyChecking=accept-new", "-p", std::to_string(target.port)};
  if (target.tunnel_port && *target.tunnel_port != 0) {
    words.insert(words.end(), {"-o", "ExitOnForwardFailure=yes", "-L",
                               fmt::format("{0}:127.0.0.1:{0}", *target.tunnel_port)});
  }
  if (target.key_path) {
    words.insert(words.end(), {"-i", *target.key_path});
  }
  words.push_back(fmt::format("{}@{}", target.user, target.host));
  words.push_back(target.remote_command);
  return words;
}

std::string posix_command_text(const std::vector<std::string>& words) {
  return join(ssh::shell_quote_args(words));
}

std::string posix_run_then_remove(const std::vector<std::string>& words,
                                  const std::vector<std::string>& remove_after) {
  std::string out = posix_command_text(words);
  if (!remove_after.empty()) {
    out += "; rm -f " + posix_command_text(remove_after);
  }
  return out;
}

std::string tcl_word(std::string_view text) {
  if (braces_are_exact(text)) {
    return fmt::format("{{{}}}", text);
  }
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\\':
      case '{':
      case '}':
      case '[':
      case ']':
      case '$':
      case '"':
      case ';':
      case ' ':
        out += '\\';
        break;
      default:
        break;
    }
    out += c;
  }
  return out;
}

std::string tcl_brace_quote(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) {
    if (!out.empty()) {
      out += ' ';
    }
    out += tcl_word(word);
  }
  return out;
}

std::string ssh_password_prompt_pattern(std::string_view user, std::string_view host) {
  std::string who = regex_literal(user) + "@" + regex_literal(host);
  return fmt::format("(?i)(?:^|[\\r\\n])(?:{0}'s password|\\({0}\\) password): $", who);
}

std::string ssh_password_expect_script(ExpectScriptKind kind,
                                       const std::vector<std::string>& spawn_words,
                                       std::string_view password_file, std::string_view user,
                                       std::string_view host) {
  std::string prompt = ssh_password_prompt_pattern(user, host);
  std::string out;
  auto line = [&](std::string_view text) {
    out += text;
    out += '\n';
  };
  line("#!/usr/bin/expect -f");
  line(fmt::format("set timeout {}", kPromptWaitSeconds));
  line("match_max 100000");
  line("set passwordFile " + tcl_word(password_file));
  line("set passwordChannel [open $passwordFile r]");
  line("set password [string trim [read $passwordChannel]]");
  line("close $passwordChannel");
  // The password lives in this process alone from here on, and nothing is left behind even when
  // the window is closed before the command that removes the files gets to run.
  line("file delete -- $passwordFile");
  line("file delete -- [info script]");
  line("proc exit_like_ssh {} {");
  line("  set status [wait]");
  line("  if {[lindex $status 4] eq \"CHILDKILLED\"} {");
  line("    exit 1");
  line("  }");
  line("  exit [lindex $status 3]");
  line("}");
  // The application reads a pseudo-terminal run's output as the login's own: no echo of the
  // spawn command line there.
  line(std::string(kind == ExpectScriptKind::pseudo_terminal ? "spawn -noecho" : "spawn") +
       " {*}[list " + tcl_brace_quote(spawn_words) + "]");
  line("expect {");
  line("  -re " + tcl_word(prompt) + " {");
  line("    send -- \"$password\\r\"");
  line("  }");
  if (kind == ExpectScriptKind::terminal) {
    line("  -re " + tcl_word(kLoggedInPattern) + " {");
    line("  }");
  }
  line("  timeout {");
  line("  }");
  line("  eof {");
  line("    exit_like_ssh");
  line("  }");
  line("}");
  line("unset password");
  if (kind == ExpectScriptKind::terminal) {
    line("interact");
  } else {
    // With no terminal of its own (standard input is empty), `interact` would return at once and
    // lose everything said after the login; the output is relayed to its end instead.
    line("set timeout -1");
    line("expect {");
    line("  full_buffer {");
    line("    exp_continue");
    line("  }");
    line("  eof {");
    line("  }");
    line("}");
  }
  line("exit_like_ssh");
  return out;
}

}  // namespace studio::runtime
