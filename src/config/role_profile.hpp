#pragma once

// The role of an instance's default agent as its persona files describe it: IDENTITY.md (labelled
// lines for the name and title), SOUL.md (heading sections for the traits and responsibilities)
// and AGENTS.md (the first lines, when SOUL.md gives no responsibilities), read from the agent
// workspace on this machine or on a remote host. English and Chinese labels are recognised.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "config/agent_records.hpp"
#include "records/shared.hpp"
#include "runtime/config_document.hpp"

namespace studio::config {

// The labels trimmed and ASCII lower-cased, in order.
std::vector<std::string> collect_trimmed_lowercase(std::span<const std::string_view> labels);

// The first non-empty value of a line (trimmed) that begins, ASCII case aside, with one of the
// labels followed by ":" or the full-width "：": the trimmed text after that colon.
std::optional<std::string> find_profile_field(std::string_view text,
                                              std::span<const std::string_view> labels);

// The body of the first heading ("#" line) whose text, stripped of "#", "*", "`" and white space
// at both ends and ASCII lower-cased, contains one of the labels: the lines up to the next "#"
// line, trimmed as a whole. Nothing when that body is empty (later headings are not looked at) or
// no heading matches.
std::optional<std::string> extract_profile_section(std::string_view text,
                                                   std::span<const std::string_view> labels);

// The trimmed text between the first "__BEGIN__<file name>" of a dump and the first
// "__END__<file name>" after it; nothing when a marker is missing or the text is blank.
std::optional<std::string> extract_marked_file_text(std::string_view dump,
                                                    std::string_view file_name);

// The profile the three texts (each absent when its file is) give; `found` when any field does.
records::RoleProfileResponse parse_role_profile(std::string source_path,
                                                const std::optional<std::string>& identity,
                                                const std::optional<std::string>& soul,
                                                const std::optional<std::string>& agents);

// The workspace folder this machine's persona files are read from: agent_workspace_dir, with a
// configured "~" or "~/..." meaning `home` (the remote dump reads it the same way).
std::filesystem::path local_role_workspace(const runtime::TessoranConfig& config,
                                           const std::filesystem::path& home);

// The workspace text a remote host's persona files are read from: the trimmed configured
// workspace, else "~/.tessoran/workspace".
std::string remote_role_workspace(const runtime::TessoranConfig& config);

// The shell command that prints each persona file of `workspace` that is a regular file between
// its markers. The workspace is one shell word whatever it holds, a leading "~" standing for the
// remote $HOME.
std::string role_profile_dump_command(std::string_view workspace);

// The profile of this machine's workspace. The configuration's read errors and "failed to resolve
// home directory: ..." end it; a persona file that is missing, unreadable or not UTF-8 is absent.
Result<records::RoleProfileResponse> load_local_role_profile();

// The profile of the remote host's workspace: the configuration read over a session of its own (a
// text that is neither JSON nor JSON5 counts as none), then the dump on a 40-second session. A
// non-zero exit fails with "failed to read remote role profile (exit code: N)[. <stderr>]".
Result<records::RoleProfileResponse> load_remote_role_profile(
    const records::RemoteTessoranConnectionRequest& connection);

}  // namespace studio::config
