/*
 * Installs a registry skill into this machine's instance or a remote one through the runtime's
 * CLI. install_registry_skill trims the slug and display name, and Instance::choose runs the local
 * branch or the remote branch with its connection. Both hand a CLI runner to run_attempts, which
 * tries `skills install <slug>` and, only when that fails with an already-installed text, retries
 * with --force and then --update. answer_for then reads the instance's installed-skill list to set
 * the answer's installed flag and message.
 */
#include "skills/registry_install.hpp"

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "runtime/instance.hpp"
#include "runtime/local_runners.hpp"
#include "runtime/remote_cli.hpp"
#include "runtime/skill_reports.hpp"
#include "ssh/session.hpp"

namespace studio::skills {

namespace {

using CliRunner = std::function<Result<std::string>(const std::vector<std::string>&)>;

// The three attempts; true when one succeeded, else attempt 1's failure text.
Result<void> run_attempts(const CliRunner& run, const std::string& slug) {
  const std::vector<std::string> base = {"skills", "install", slug};
  auto first = run(base);
  if (first) {
    return {};
  }
  // Any other failure is returned at once, without retries.
  if (!is_already_installed_output(first.error())) {
    return fail(first.error());
  }
  // Each retry is the base command plus one flag; the first success ends the loop, and retry
  // failures are discarded, e.g. "already installed" then two failed retries answers attempt 1's
  // text.
  for (const char* extra : {"--force", "--update"}) {
    std::vector<std::string> args = base;
    args.emplace_back(extra);
    if (run(args)) {
      return {};
    }
  }
  return fail(first.error());
}

records::InstallMossketSkillResponse answer_for(
    const std::string& slug, const std::string& display_name,
    const Result<runtime::RuntimeSkillEntries>& installed_list) {
  // When the list cannot be loaded the answer says installed.
  bool installed = true;
  if (installed_list) {
    const runtime::RuntimeSkillEntry* entry =
        runtime::find_skill_status_entry(*installed_list, slug, display_name);
    // A slug missing from the list also counts as installed; only an entry whose status word says
    // not installed gives false and the second message.
    installed = entry == nullptr || runtime::skill_status_word(*entry).installed;
  }
  return records::InstallMossketSkillResponse{
      .slug = slug,
      .display_name = display_name,
      .installed = installed,
      .message = installed ? "Skill installed on the selected instance. Start a new Tessoran "
                             "session if needed."
                           : "Install command completed. Start a new Tessoran session to refresh "
                             "the skill list if needed.",
  };
}

}  // namespace

bool is_already_installed_output(std::string_view text) {
  // Lowercasing first lets the lowercase markers match any ASCII case.
  const std::string lower = ascii_lower(text);
  for (std::string_view marker : {"already exists", "already installed", "exists at"}) {
    if (lower.find(marker) != std::string::npos) {
      return true;
    }
  }
  return false;
}

Result<records::InstallMossketSkillResponse> install_registry_skill(
    records::InstallMossketSkillRequest request) {
  const std::string slug(trim_white_space(request.slug));
  if (slug.empty()) {
    return fail("skill slug is required");
  }
  // An absent or blank display name falls back to the slug.
  std::string display_name(trim_white_space(request.display_name.value_or("")));
  if (display_name.empty()) {
    display_name = slug;
  }
  return runtime::Instance::of(request.remote)
      .choose(
          [&]() -> Result<records::InstallMossketSkillResponse> {
            auto done = run_attempts(runtime::run_local_tessoran_cli, slug);
            // A skill folder the runtime left in the workspace is as good as a success.
            if (!done && !runtime::workspace_has_skill_folder(slug)) {
              return fail(done.error());
            }
            return answer_for(slug, display_name, runtime::load_local_skills_json());
          },
          [&](const records::RemoteTessoranConnectionRequest& connection)
              -> Result<records::InstallMossketSkillResponse> {
            // One session serves all attempts; the remote branch has no folder fallback.
            auto session = ssh::open_ssh_session(connection, ssh::kSshTimeout);
            if (!session) {
              return fail(session.error());
            }
            auto done = run_attempts(
                [&](const std::vector<std::string>& args) {
                  return runtime::run_remote_tessoran_cli(*session, args);
                },
                slug);
            if (!done) {
              return fail(done.error());
            }
            // The list is loaded through the connection, not through the session above.
            return answer_for(slug, display_name, runtime::load_remote_skills_json(connection));
          });
}

}  // namespace studio::skills
