/*
 * Pure text functions for Windows path lists, path comparison and command-line quoting. Paths are
 * compared by cutting both into a prefix, a root flag and names; candidate_bin_dirs uses that
 * comparison to drop duplicate folders gathered from PATH and from usual install folders named by
 * environment variables. Arguments bound for cmd go through quote_cmd_arg, and its refusal passes
 * unchanged through quote_cmd_args, cli_command_text and cli_invocation. Arguments for a direct
 * process start go through quote_process_arg and are joined by process_command_line.
 */
#include "host/windows_text.hpp"

#include <cctype>

#include "common/text.hpp"
#include "common/utf8.hpp"

namespace studio::host::windows {

namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// Any letter followed by a colon counts; the character after the colon is not checked, so "C:x"
// also starts with a drive.
bool is_drive(std::string_view text) {
  return text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
}

// Assumes len came from utf8_sequence_length for this position and is between 1 and 4; it is not
// checked again. For example, bytes E2 80 83 with len 3 give (2<<12)|(0<<6)|3 = 0x2003.
char32_t code_point_at(std::string_view text, std::size_t at, std::size_t len) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  switch (len) {
    case 1:
      return byte(0);
    case 2:
      return ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
    case 3:
      return ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    default:
      return ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) |
             (byte(3) & 0x3Fu);
  }
}

// Bytes that do not start a valid sequence are skipped one at a time, so broken UTF-8 does not
// stop the scan. Each decoded code point is tested, not only ASCII blanks.
bool holds_white_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = utf8_sequence_length(text, i);
    if (len == 0) {
      ++i;
      continue;
    }
    if (is_unicode_white_space(code_point_at(text, i, len))) {
      return true;
    }
    i += len;
  }
  return false;
}

// A path cut into what the equality compares: the prefix (drive letter upper-cased, or the
// text before the root for other prefixes), whether a root separator follows, and the names.
struct PathParts {
  std::string prefix;
  bool root = false;
  std::vector<std::string_view> names;
  bool operator==(const PathParts&) const = default;
};

PathParts parts_of(std::string_view path) {
  PathParts parts;
  std::string_view rest = path;
  if (rest.size() >= 2 && is_separator(rest[0]) && is_separator(rest[1])) {
    // \\server\share or \\?\…: the prefix runs to the separator after its second name.
    std::size_t at = 2;
    // Trace for \\server\share\x: the first name scan stops at the backslash after "server" and
    // steps past it, and the second stops after "share". This leaves prefix \\server\share and
    // rest \x. For \\?\C:\x the prefix is \\?\C: in the same way.
    for (int names = 0; names < 2 && at <= rest.size(); ++names) {
      while (at < rest.size() && !is_separator(rest[at])) {
        ++at;
      }
      if (names == 0 && at < rest.size()) {
        ++at;
      }
    }
    parts.prefix = std::string(rest.substr(0, at));
    rest.remove_prefix(at);
    // A double-separator prefix always counts as rooted, whatever follows it.
    parts.root = true;
  } else if (is_drive(rest)) {
    // Only a drive letter is upper-cased, so c: and C: match; a double-separator prefix keeps its
    // case and compares exactly.
    parts.prefix = std::string(1, static_cast<char>(std::toupper(rest[0]))) + ":";
    rest.remove_prefix(2);
  }
  if (!rest.empty() && is_separator(rest[0])) {
    parts.root = true;
  }
  std::size_t at = 0;
  while (at < rest.size()) {
    while (at < rest.size() && is_separator(rest[at])) {
      ++at;
    }
    std::size_t end = at;
    while (end < rest.size() && !is_separator(rest[end])) {
      ++end;
    }
    if (end > at) {
      std::string_view name = rest.substr(at, end - at);
      // "." is kept only as the first name of a path with no prefix and no root, so ".\a" and "a"
      // stay different while "C:\.\a" equals "C:\a". ".." is kept as a plain name and never
      // resolved.
      bool leading = parts.prefix.empty() && !parts.root && parts.names.empty() && at == 0;
      if (name != "." || leading) {
        parts.names.push_back(name);
      }
    }
    at = end;
  }
  return parts;
}

}  // namespace

std::vector<std::string> split_path_list(std::string_view value) {
  std::vector<std::string> entries;
  std::string current;
  bool quoted = false;
  // A quote toggles grouping wherever it stands and is dropped, and an unclosed quote groups to
  // the end. For example a;"b;c";d gives a, b;c and d. An empty value gives one empty entry.
  for (char c : value) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      entries.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  entries.push_back(std::move(current));
  return entries;
}

std::optional<std::string> join_path_list(const std::vector<std::string>& entries) {
  std::string joined;
  // For example {"a","b;c"} gives a;"b;c", which split_path_list turns back into the same two
  // entries. An empty list gives an empty string.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& entry = entries[i];
    if (entry.find('"') != std::string::npos) {
      return std::nullopt;
    }
    if (i > 0) {
      joined.push_back(';');
    }
    if (entry.find(';') != std::string::npos) {
      joined += "\"" + entry + "\"";
    } else {
      joined += entry;
    }
  }
  return joined;
}

bool paths_equal(std::string_view a, std::string_view b) {
  return parts_of(a) == parts_of(b);
}

std::string join_path(std::string_view folder, std::string_view name) {
  if (folder.empty()) {
    return std::string(name);
  }
  // A bare drive gets no separator, so "C:" and "x" give "C:x", while "C:\Tools" and "x" give
  // "C:\Tools\x".
  if (is_separator(folder.back()) || (folder.size() == 2 && is_drive(folder))) {
    return std::string(folder) + std::string(name);
  }
  return std::string(folder) + "\\" + std::string(name);
}

std::string strip_verbatim_prefix(std::string_view path) {
  constexpr std::string_view unc = "\\\\?\\UNC\\";
  constexpr std::string_view verbatim = "\\\\?\\";
  // The UNC form is tested first because it also starts with the plain verbatim prefix.
  if (path.starts_with(unc)) {
    return "\\\\" + std::string(path.substr(unc.size()));
  }
  if (path.starts_with(verbatim)) {
    return std::string(path.substr(verbatim.size()));
  }
  return std::string(path);
}

std::vector<std::string> candidate_bin_dirs(
    const std::function<std::optional<std::string>(std::string_view)>& env) {
  std::vector<std::string> dirs;
  // Keeps the first of any folders that paths_equal treats as the same, so PATH entries win over
  // the fixed folders. Each push compares the new folder against every folder already kept.
  auto push = [&](std::string dir) {
    for (const auto& known : dirs) {
      if (paths_equal(known, dir)) {
        return;
      }
    }
    dirs.push_back(std::move(dir));
  };
  // An unset variable adds nothing, and empty PATH entries are skipped.
  if (auto path = env("PATH")) {
    for (auto& entry : split_path_list(*path)) {
      if (!entry.empty()) {
        push(std::move(entry));
      }
    }
  }
  if (auto local = env("LOCALAPPDATA")) {
    push(join_path(join_path(*local, "Programs"), "Tessoran"));
    push(join_path(join_path(*local, "Programs"), "nodejs"));
  }
  if (auto appdata = env("APPDATA")) {
    push(join_path(*appdata, "npm"));
  }
  if (auto files = env("ProgramFiles")) {
    push(join_path(*files, "nodejs"));
  }
  if (auto files_x86 = env("ProgramFiles(x86)")) {
    push(join_path(*files_x86, "nodejs"));
  }
  if (auto nvm = env("NVM_HOME")) {
    // Added as it stands, unlike the variables above, which each get a subfolder.
    push(*nvm);
  }
  return dirs;
}

Result<std::string> quote_cmd_arg(std::string_view text) {
  // Checked before the empty case and before quoting, so a refused text never reaches any output.
  if (text.find_first_of("%!\r\n") != std::string_view::npos) {
    return fail(std::string(kCmdArgRefused));
  }
  if (text.empty()) {
    return std::string("\"\"");
  }
  // For example, C:\Tools\x.cmd passes unchanged; a b becomes "a b"; and a"b becomes "a""b"
  // because its quote triggers quoting and is doubled.
  if (!holds_white_space(text) && text.find_first_of("\"&()<>^|") == std::string_view::npos) {
    return std::string(text);
  }
  std::string quoted = "\"";
  for (char c : text) {
    quoted.push_back(c);
    if (c == '"') {
      quoted.push_back('"');
    }
  }
  quoted.push_back('"');
  return quoted;
}

Result<std::vector<std::string>> quote_cmd_args(const std::vector<std::string>& texts) {
  std::vector<std::string> quoted;
  quoted.reserve(texts.size());
  for (const auto& text : texts) {
    auto one = quote_cmd_arg(text);
    if (!one) {
      return fail(one.error());
    }
    quoted.push_back(std::move(*one));
  }
  return quoted;
}

Result<std::string> cli_command_text(std::string_view cli_path,
                                     const std::vector<std::string>& args) {
  // Both the path and the arguments go through quote_cmd_arg, and the first refusal ends the call
  // with that refusal's text.
  auto path = quote_cmd_arg(utf8_lossy(cli_path));
  if (!path) {
    return fail(path.error());
  }
  auto quoted = quote_cmd_args(args);
  if (!quoted) {
    return fail(quoted.error());
  }
  std::string text = *path;
  for (const auto& arg : *quoted) {
    text += " " + arg;
  }
  return text;
}

Result<CmdInvocation> cli_invocation(std::string_view cli_path,
                                     const std::vector<std::string>& args) {
  auto text = cli_command_text(cli_path, args);
  if (!text) {
    return fail(text.error());
  }
  // The whole command text gets one extra pair of quotes. /s makes cmd strip that outer pair, so
  // the inner quoting reaches cmd as quote_cmd_arg wrote it; /d turns off cmd's AutoRun commands.
  return CmdInvocation{"cmd", {"/d", "/s", "/c"}, "\"" + *text + "\""};
}

std::string quote_process_arg(std::string_view arg) {
  // A text holding a double quote but no blank is escaped but not wrapped in quotes.
  bool quote = arg.empty() || arg.find_first_of(" \t\n\v") != std::string_view::npos;
  std::string out;
  if (quote) {
    out.push_back('"');
  }
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
    } else {
      if (c == '"') {
        out.append(backslashes + 1, '\\');
      }
      backslashes = 0;
    }
    out.push_back(c);
  }
  if (quote) {
    out.append(backslashes, '\\');
    out.push_back('"');
  }
  return out;
}

std::string process_command_line(std::string_view program, const std::vector<std::string>& args,
                                 std::string_view raw_tail) {
  std::string line = quote_process_arg(program);
  for (const auto& arg : args) {
    line += " " + quote_process_arg(arg);
  }
  // Appended exactly as given, so text already quoted for cmd, such as a CmdInvocation raw_tail,
  // is not escaped again.
  if (!raw_tail.empty()) {
    line += " ";
    line += raw_tail;
  }
  return line;
}

std::vector<std::string> powershell_command_args(std::string_view script) {
  return {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", std::string(script)};
}

PseudoConsoleCommand pseudo_console_cli_command(std::string_view cli_path,
                                                const std::vector<std::string>& args) {
  // Nothing is checked or quoted here, unlike in cli_invocation; the path and each argument stay
  // separate entries.
  PseudoConsoleCommand command{"cmd.exe", {"/d", "/s", "/c", "call", std::string(cli_path)}};
  command.args.insert(command.args.end(), args.begin(), args.end());
  return command;
}

std::optional<std::vector<std::string>> where_command_args(std::string_view name) {
  if (name.empty()) {
    return std::nullopt;
  }
  // Checked byte by byte with isalnum. For example, "node" gives /C and "where node >nul 2>nul",
  // while "a b" gives nullopt.
  for (char c : name) {
    bool plain =
        std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '+';
    if (!plain) {
      return std::nullopt;
    }
  }
  return std::vector<std::string>{"/C", "where " + std::string(name) + " >nul 2>nul"};
}

}  // namespace studio::host::windows
