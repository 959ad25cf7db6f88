/*
 * Reads the default agent's persona files and turns them into a role profile. Locally it resolves
 * the configuration, the home and the workspace, then reads the three files directly. Remotely it
 * reads the remote configuration, derives the workspace text, runs one shell command that prints
 * each file between markers, and cuts the texts back out with extract_marked_file_text. Both paths
 * hand the three optional texts, in IDENTITY, SOUL, AGENTS order, to parse_role_profile. That
 * function takes the name and title from labelled lines and the traits and responsibilities from
 * heading sections, falling back to the first lines of AGENTS.md.
 */
#include "config/role_profile.hpp"

#include <array>
#include <utility>

#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "host/files.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/remote_config.hpp"
#include "ssh/command.hpp"
#include "ssh/session.hpp"

namespace studio::config {

namespace {

// Labels are compared after trimming and ASCII lower-casing, which leaves the Chinese labels
// unchanged, so those must match byte for byte.
constexpr std::array<std::string_view, 3> kNameLabels{"name", "identity", "名字"};
constexpr std::array<std::string_view, 5> kTitleLabels{"essence", "title", "role", "身份", "角色"};
constexpr std::array<std::string_view, 6> kTraitsLabels{"vibe", "tone", "style",
                                                        "语气", "风格", "人格"};
constexpr std::array<std::string_view, 4> kBoundariesLabels{"boundaries", "boundary", "边界",
                                                            "职责"};
constexpr std::array<std::string_view, 4> kTruthsLabels{"core truths", "truths", "原则", "准则"};

constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";  // U+FF1A
// The array index is the argument position given to parse_role_profile (identity, soul, agents).
// role_profile_dump_command spells out the same three names in its own text.
constexpr std::array<std::string_view, 3> kPersonaFiles{"IDENTITY.md", "SOUL.md", "AGENTS.md"};

// Lines after the headings of AGENTS.md that stand in for missing responsibilities.
constexpr std::size_t kAgentsSummaryLines = 8;

// A line whose first non-space character is "#". Such a line also ends a section body.
bool is_heading(std::string_view line) {
  std::string_view trimmed = trim_white_space(line);
  return !trimmed.empty() && trimmed.front() == '#';
}

std::string_view strip_both_ends(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) {
    text.remove_prefix(1);
  }
  while (!text.empty() && text.back() == c) {
    text.remove_suffix(1);
  }
  return text;
}

// Each decoration is stripped in the order listed. "## **Core Truths**" loses "#", then "*", and
// becomes "core truths". "`**x**`" only loses its backticks and keeps "**x**".
std::string heading_text(std::string_view line) {
  std::string_view text = trim_white_space(line);
  for (char decoration : {'#', '*', '`'}) {
    text = strip_both_ends(text, decoration);
  }
  return ascii_lower(trim_white_space(text));
}

// With both sections present they are joined by a blank line. With one, that one is returned; with
// neither, nothing.
std::optional<std::string> join_sections(std::optional<std::string> first,
                                         std::optional<std::string> second) {
  if (first && second) {
    return *first + "\n\n" + *second;
  }
  return first ? std::move(first) : std::move(second);
}

// The persona file as UTF-8 text; nothing when it cannot be read whole or is not UTF-8.
std::optional<std::string> read_persona_file(const std::filesystem::path& path) {
  auto file = host::read_file(path);
  // A read error and an empty result both give nothing, the same as a file that is not UTF-8.
  if (!file || !file->has_value() || !is_valid_utf8((*file)->bytes)) {
    return std::nullopt;
  }
  return std::move((*file)->bytes);
}

}  // namespace

std::vector<std::string> collect_trimmed_lowercase(std::span<const std::string_view> labels) {
  std::vector<std::string> out;
  out.reserve(labels.size());
  for (std::string_view label : labels) {
    out.push_back(ascii_lower(trim_white_space(label)));
  }
  return out;
}

std::optional<std::string> find_profile_field(std::string_view text,
                                              std::span<const std::string_view> labels) {
  auto prepared = collect_trimmed_lowercase(labels);
  // Lines are the outer loop, so the first line that matches any label wins, whatever the label
  // order.
  for (std::string_view raw : collect_text_lines(text)) {
    std::string_view line = trim_white_space(raw);
    if (line.empty()) {
      continue;
    }
    // ASCII lower-casing keeps every byte where it was, so offsets carry over to `line`.
    std::string lower = ascii_lower(line);
    std::string_view lowered = lower;
    for (const auto& label : prepared) {
      // The colon must follow the label directly. "Name: Ada" gives "Ada", but "Name : Ada" and
      // "Named: x" do not match.
      if (!lowered.starts_with(label)) {
        continue;
      }
      std::string_view after_label = lowered.substr(label.size());
      std::size_t colon = 0;
      if (after_label.starts_with(':')) {
        colon = 1;
      } else if (after_label.starts_with(kFullWidthColon)) {
        colon = kFullWidthColon.size();
      } else {
        continue;
      }
      // The value follows the colon that ends the label, whichever of the two it is.
      std::string_view value = trim_white_space(line.substr(label.size() + colon));
      // A label with nothing after its colon is skipped, and the search goes on with the other
      // labels and lines.
      if (!value.empty()) {
        return std::string(value);
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> extract_profile_section(std::string_view text,
                                                   std::span<const std::string_view> labels) {
  auto prepared = collect_trimmed_lowercase(labels);
  if (prepared.empty()) {
    return std::nullopt;
  }
  auto lines = collect_text_lines(text);
  // Only the first matching heading is used. If its body is blank, the result is nothing even when
  // a later heading matches.
  for (std::size_t at = 0; at < lines.size(); ++at) {
    if (!is_heading(lines[at])) {
      continue;
    }
    std::string heading = heading_text(lines[at]);
    bool matches = false;
    for (const auto& label : prepared) {
      // Labels match as substrings of the heading, so "## My Vibe Check" matches "vibe".
      matches = matches || heading.find(label) != std::string::npos;
    }
    if (!matches) {
      continue;
    }
    std::string body;
    // Body lines are joined with "\n", keeping blank lines inside the section. Only the joined
    // text is trimmed.
    for (std::size_t line = at + 1; line < lines.size() && !is_heading(lines[line]); ++line) {
      if (line > at + 1) {
        body += '\n';
      }
      body += lines[line];
    }
    std::string_view trimmed = trim_white_space(body);
    if (trimmed.empty()) {
      return std::nullopt;
    }
    return std::string(trimmed);
  }
  return std::nullopt;
}

std::optional<std::string> extract_marked_file_text(std::string_view dump,
                                                    std::string_view file_name) {
  std::string begin_marker = "__BEGIN__" + std::string(file_name);
  std::string end_marker = "__END__" + std::string(file_name);
  auto begin = dump.find(begin_marker);
  if (begin == std::string_view::npos) {
    return std::nullopt;
  }
  // Searching for the end marker starts after the begin marker. Trimming drops the newline the
  // dump prints after each marker.
  begin += begin_marker.size();
  auto end = dump.find(end_marker, begin);
  if (end == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view text = trim_white_space(dump.substr(begin, end - begin));
  if (text.empty()) {
    return std::nullopt;
  }
  return std::string(text);
}

records::RoleProfileResponse parse_role_profile(std::string source_path,
                                                const std::optional<std::string>& identity,
                                                const std::optional<std::string>& soul,
                                                const std::optional<std::string>& agents) {
  records::RoleProfileResponse profile;
  profile.source_path = std::move(source_path);
  if (identity) {
    profile.name = find_profile_field(*identity, kNameLabels);
    profile.title = find_profile_field(*identity, kTitleLabels);
  }
  if (soul) {
    profile.traits = extract_profile_section(*soul, kTraitsLabels);
    profile.responsibilities = join_sections(extract_profile_section(*soul, kBoundariesLabels),
                                             extract_profile_section(*soul, kTruthsLabels));
  }
  // AGENTS.md is used only when SOUL.md is absent or gives neither boundaries nor truths. It
  // contributes at most kAgentsSummaryLines lines from collect_first_lines, joined with newlines.
  if (!profile.responsibilities && agents) {
    std::string summary;
    for (std::string_view line : collect_first_lines(*agents, kAgentsSummaryLines)) {
      summary += summary.empty() ? "" : "\n";
      summary += line;
    }
    if (!summary.empty()) {
      profile.responsibilities = std::move(summary);
    }
  }
  // `source_path` alone does not make the profile found; one of the four fields must be set.
  profile.found = profile.name || profile.title || profile.responsibilities || profile.traits;
  return profile;
}

std::filesystem::path local_role_workspace(const runtime::TessoranConfig& config,
                                           const std::filesystem::path& home) {
  auto workspace = runtime::agent_workspace_dir(config, home);
  const std::string& text = workspace.native();
  // Example: home "/home/a" and workspace "~/ws" give "/home/a/ws". A form such as "~user/x" is
  // kept as it is.
  if (text == "~" || text.starts_with("~/")) {
    // Joined as text, so that "~//x" stays below the home instead of becoming "/x".
    return std::filesystem::path(home.native() + text.substr(1));
  }
  return workspace;
}

std::string remote_role_workspace(const runtime::TessoranConfig& config) {
  // With "~" as the home, the fallback is the remote default text "~/.tessoran/workspace".
  return runtime::agent_workspace_dir(config, "~").string();
}

// Example: "~/my ws" becomes WS="$HOME" followed by the quoted "/my ws", and "~" alone becomes
// "$HOME". Any other workspace is quoted whole, so a "$" or a space in it is not expanded.
std::string role_profile_dump_command(std::string_view workspace) {
  std::string word;
  if (workspace == "~" || workspace.starts_with("~/")) {
    word = "\"$HOME\"";
    if (workspace.size() > 1) {
      word += ssh::shell_single_quote(workspace.substr(1));
    }
  } else {
    word = ssh::shell_single_quote(workspace);
  }
  // "--" keeps a workspace that begins with "-" from being read as options of cat.
  return "WS=" + word +
         "; for f in IDENTITY.md SOUL.md AGENTS.md; do if [ -f \"$WS/$f\" ]; then "
         "printf '__BEGIN__%s\\n' \"$f\"; cat -- \"$WS/$f\"; printf '__END__%s\\n' \"$f\"; fi; "
         "done";
}

// Steps run in order, so a configuration error is reported before a home error. A persona file
// that cannot be read never fails the call.
Result<records::RoleProfileResponse> load_local_role_profile() {
  auto config_path = runtime::local_config_path();
  if (!config_path) {
    return fail(std::move(config_path.error()));
  }
  auto config = runtime::read_local_config(*config_path);
  if (!config) {
    return fail(std::move(config.error()));
  }
  auto home = runtime::local_home_dir();
  if (!home) {
    return fail(std::move(home.error()));
  }
  auto workspace = local_role_workspace(*config, *home);
  std::array<std::optional<std::string>, kPersonaFiles.size()> texts;
  for (std::size_t i = 0; i < kPersonaFiles.size(); ++i) {
    texts[i] = read_persona_file(workspace / kPersonaFiles[i]);
  }
  // The source path is the workspace converted with utf8_lossy.
  return parse_role_profile(utf8_lossy(workspace.native()), texts[0], texts[1], texts[2]);
}

Result<records::RoleProfileResponse> load_remote_role_profile(
    const records::RemoteTessoranConnectionRequest& connection) {
  // A read failure ends the call. An absent text, or one that does not parse, leaves the empty
  // object, so the default workspace text is used.
  auto config_text = runtime::read_remote_config(connection);
  if (!config_text) {
    return fail(std::move(config_text.error()));
  }
  runtime::TessoranConfig config = runtime::TessoranConfig::object();
  if (*config_text) {
    if (auto parsed = runtime::parse_config_document(**config_text)) {
      config = std::move(*parsed);
    }
  }
  std::string workspace = remote_role_workspace(config);
  // The dump runs on a session opened here, apart from the configuration read.
  auto session = ssh::open_ssh_session(connection, ssh::kSshTimeout);
  if (!session) {
    return fail(std::move(session.error()));
  }
  auto output = ssh::run_remote_command(*session, role_profile_dump_command(workspace));
  if (!output) {
    return fail(std::move(output.error()));
  }
  // The error carries the exit status and the trimmed stderr.
  if (output->exit_status != 0) {
    return fail(runtime::exit_code_failure("failed to read remote role profile",
                                           output->exit_status,
                                           trim_white_space(output->stderr_text)));
  }
  // A file the command did not print, because it is not a regular file, has no markers and stays
  // absent.
  std::array<std::optional<std::string>, kPersonaFiles.size()> texts;
  for (std::size_t i = 0; i < kPersonaFiles.size(); ++i) {
    texts[i] = extract_marked_file_text(output->stdout_text, kPersonaFiles[i]);
  }
  // The source path is the unexpanded workspace text, for example "~/.tessoran/workspace".
  return parse_role_profile(std::move(workspace), texts[0], texts[1], texts[2]);
}

}  // namespace studio::config
