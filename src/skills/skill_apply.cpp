/*
 * Turns a runtime skill on or off in the runtime's configuration, locally or on a remote host,
 * first installing what it lacks when it is being turned on. plan_of validates and trims the
 * request; the apply path then lists the runtime's skills, finds the entry, runs the install steps
 * for "install", writes skills.entries.<key>.enabled through one config edit and lists the skills
 * again to report the state after the change. Both sides share the plan, the switch edit and
 * needs_no_install, but differ in the installers used, in how a gap of credentials only is treated
 * and in how the final message is built.
 */
#include "skills/skill_apply.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>

#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "runtime/config_write.hpp"
#include "runtime/instance.hpp"
#include "runtime/skill_reports.hpp"
#include "skills/skill_installers.hpp"
#include "skills/skill_status.hpp"

namespace studio::skills {

namespace {

using records::ApplyTessoranSkillResponse;
using runtime::RuntimeSkillEntry;

// The request as the apply sequence uses it, every text trimmed.
struct ApplyPlan {
  // Required: plan_of fails when this or name is blank after trimming.
  std::string id;
  std::string name;
  // The configuration key written by the switch; it falls back to name when the request's
  // skill_key is absent or blank.
  std::string key;
  std::string action;  // "install" or "remove"
  // Absent when the request gave none or only white space; it then takes precedence over nothing
  // and the entry's recommendation is used.
  std::optional<std::string> install_id;
};

std::optional<std::string> non_blank(const std::optional<std::string>& text) {
  if (!text) {
    return std::nullopt;
  }
  // A text of only white space gives nothing, the same as an absent one.
  std::string_view trimmed = trim_white_space(*text);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

Result<ApplyPlan> plan_of(const records::ApplyTessoranSkillRequest& request) {
  ApplyPlan plan;
  plan.id = std::string(trim_white_space(request.id));
  if (plan.id.empty()) {
    return fail("id is required");
  }
  plan.name = std::string(trim_white_space(request.name));
  if (plan.name.empty()) {
    return fail("name is required");
  }
  // With skill_key "  " and name "web", key becomes "web".
  plan.key = non_blank(request.skill_key).value_or(plan.name);
  // Lowered after trimming, so " Install " is accepted as "install".
  plan.action = ascii_lower(trim_white_space(request.action));
  if (plan.action != "install" && plan.action != "remove") {
    return fail("action must be install or remove");
  }
  plan.install_id = non_blank(request.install_id);
  return plan;
}

runtime::ConfigEdit switch_edit(std::string_view skill_key, bool enabled) {
  // Creates skills, entries and the key as objects where they are absent, then sets enabled. For
  // key "web" and true the config gains {"skills":{"entries":{"web":{"enabled":true}}}}.
  return runtime::infallible_edit(
      [key = std::string(skill_key), enabled](runtime::TessoranConfig& config) {
        auto& entries =
            runtime::ensure_object_entry(runtime::ensure_object_entry(config, "skills"), "entries");
        runtime::ensure_object_entry(entries, key)["enabled"] = enabled;
      });
}

// Nothing needs installing for a skill the runtime reports eligible, nor for one that is only
// switched off: the switch alone makes it usable again.
bool needs_no_install(const RuntimeSkillEntry& entry) {
  // A disabled skill with something missing still needs installing, because switching it on would
  // leave it unusable.
  return entry.eligible || (entry.disabled && entry.missing.empty());
}

ApplyTessoranSkillResponse answer_base(const ApplyPlan& plan, bool install_executed) {
  ApplyTessoranSkillResponse answer;
  answer.id = plan.id;
  answer.name = plan.name;
  answer.skill_key = plan.key;
  answer.action = plan.action;
  answer.install_executed = install_executed;
  return answer;
}

// The "install" steps on this machine before the switch; true when something was installed.
Result<bool> make_usable_locally(const ApplyPlan& plan, const RuntimeSkillEntry& entry) {
  if (needs_no_install(entry)) {
    return false;
  }
  // An installer id from the request takes precedence over the runtime's recommendation.
  if (auto installer = plan.install_id ? plan.install_id : entry.recommended_install_id) {
    if (auto installed = install_skill_via_runtime_module(entry.name, *installer); !installed) {
      return fail(installed.error());
    }
    return true;
  }
  // A gap of credentials only cannot be installed here, so nothing runs and the switch is still
  // written; the message then asks for the credentials.
  if (runtime::missing_only_credentials(entry.missing)) {
    return false;
  }
  auto programs = install_skill_bins_local(entry.missing);
  if (!programs) {
    return fail(programs.error());
  }
  // An empty list means no missing requirement had a program to install, which ends the apply with
  // the missing list, or a note that no installer exists, before the switch is written.
  if (programs->empty()) {
    std::string reason = entry.missing.empty() ? "this skill does not expose an automatic installer"
                                               : fmt::format("missing requirements: {}",
                                                             fmt::join(entry.missing, "; "));
    return fail(fmt::format("Skill '{}' cannot be auto-installed: {}.", entry.name, reason));
  }
  return true;
}

Result<ApplyTessoranSkillResponse> apply_locally(const ApplyPlan& plan) {
  auto entries = runtime::run_local_skills_check(false);
  if (!entries) {
    return fail(entries.error());
  }
  const RuntimeSkillEntry* entry = runtime::find_skill_status_entry(*entries, plan.key, plan.name);
  if (entry == nullptr) {
    return fail(fmt::format("Skill '{}' not found in Tessoran runtime.", plan.name));
  }
  // "remove" skips every install step and only writes the switch as false.
  const bool enable = plan.action == "install";
  bool install_executed = false;
  if (enable) {
    auto installed = make_usable_locally(plan, *entry);
    if (!installed) {
      return fail(installed.error());
    }
    install_executed = *installed;
  }
  // The switch is written even when nothing was installed, which is how a skill that was only
  // disabled becomes usable.
  if (auto written = write_skill_enabled_local(plan.key, enable); !written) {
    return fail(written.error());
  }

  // The skills are listed again so the answer reports the state after the write, not the one read
  // before it.
  auto fresh = runtime::run_local_skills_check(false);
  if (!fresh) {
    return fail(fresh.error());
  }
  ApplyTessoranSkillResponse answer = answer_base(plan, install_executed);
  const RuntimeSkillEntry* now = runtime::find_skill_status_entry(*fresh, plan.key, plan.name);
  // The entry can vanish from the fresh list; the answer then reports a pending, disabled state
  // instead of failing, since the write already happened.
  if (now == nullptr) {
    answer.status = "pending";
    answer.installed = false;
    answer.eligible = false;
    answer.disabled = true;
    answer.message = "Skill state updated, but latest status could not be found.";
    return answer;
  }
  auto word = runtime::skill_status_word(*now);
  answer.name = now->name;
  answer.status = std::string(word.status);
  answer.installed = word.installed;
  answer.eligible = now->eligible;
  answer.disabled = now->disabled;
  answer.recommended_install_id = now->recommended_install_id;
  // The message is chosen in this order: removal, credentials only, installed, a list of what is
  // missing, then a generic sentence.
  if (!enable) {
    answer.message = "Skill disabled.";
  } else if (runtime::missing_only_credentials(now->missing)) {
    answer.message = fmt::format("Skill enabled. Please provide credentials/configuration: {}",
                                 fmt::join(now->missing, "; "));
  } else if (word.installed) {
    answer.message = install_executed ? "Skill installed and enabled." : "Skill enabled.";
  } else if (!now->missing.empty()) {
    answer.message = fmt::format("Missing requirements: {}", fmt::join(now->missing, "; "));
  } else {
    answer.message = "Skill is not ready yet.";
  }
  return answer;
}

// The "install" steps on a remote host before the switch; true when something was installed.
Result<bool> make_usable_remotely(const records::RemoteTessoranConnectionRequest& connection,
                                  const ApplyPlan& plan, const RuntimeSkillEntry& entry) {
  if (needs_no_install(entry)) {
    return false;
  }
  if (auto installer = plan.install_id ? plan.install_id : entry.recommended_install_id) {
    if (auto installed = install_skill_remote_via_registry(connection, *installer); !installed) {
      return fail(installed.error());
    }
    return true;
  }
  // Unlike the local path, a gap of credentials only is refused here, so no switch is written for
  // it.
  const std::string refused =
      fmt::format("Skill '{}' cannot be auto-installed remotely.", entry.name);
  if (runtime::missing_only_credentials(entry.missing)) {
    return fail(refused);
  }
  auto programs = install_skill_bins_remote(connection, entry.missing);
  if (!programs) {
    return fail(programs.error());
  }
  if (programs->empty()) {
    return fail(refused);
  }
  return true;
}

Result<ApplyTessoranSkillResponse> apply_remotely(
    const records::RemoteTessoranConnectionRequest& connection, const ApplyPlan& plan) {
  auto entries = runtime::run_remote_skills_commands(connection);
  if (!entries) {
    return fail(entries.error());
  }
  const RuntimeSkillEntry* entry = runtime::find_skill_status_entry(*entries, plan.key, plan.name);
  if (entry == nullptr) {
    return fail(fmt::format("Skill '{}' not found in remote Tessoran runtime.", plan.name));
  }
  const bool enable = plan.action == "install";
  bool install_executed = false;
  if (enable) {
    auto installed = make_usable_remotely(connection, plan, *entry);
    if (!installed) {
      return fail(installed.error());
    }
    install_executed = *installed;
  }
  if (auto written = write_skill_enabled_remote(connection, plan.key, enable); !written) {
    return fail(written.error());
  }

  auto fresh = runtime::run_remote_skills_commands(connection);
  if (!fresh) {
    return fail(fresh.error());
  }
  // The answer takes its fields from the status computed for this one plan against the fresh list,
  // so its message covers cases the local path spells out itself.
  auto statuses = compute_skill_statuses(
      *fresh, {records::TessoranSkillLookupItem{plan.id, plan.name, plan.key}}, false);
  const records::SkillStatusItem& status = statuses.front();
  ApplyTessoranSkillResponse answer = answer_base(plan, install_executed);
  answer.name = status.name;
  answer.skill_key = status.skill_key;
  answer.status = status.status;
  answer.installed = status.installed;
  answer.eligible = status.eligible;
  answer.disabled = status.disabled;
  answer.recommended_install_id = status.recommended_install_id;
  if (!enable) {
    answer.message = "Skill disabled on remote host.";
  } else if (!status.installed) {
    // A skill that is not installed yet reports the computed status's message, or an empty one
    // when it has none.
    answer.message = status.message.value_or("");
  } else {
    answer.message = install_executed ? "Skill installed and enabled on remote host."
                                      : "Skill enabled on remote host.";
  }
  return answer;
}

}  // namespace

Result<void> write_skill_enabled_local(std::string_view skill_key, bool enabled) {
  // Failing to resolve the local configuration path fails the write before any file is touched.
  auto path = runtime::local_config_path();
  if (!path) {
    return fail(path.error());
  }
  auto written = runtime::write_local_config_file(*path, switch_edit(skill_key, enabled),
                                                  runtime::kSkillSwitchWriteRule);
  if (!written) {
    return fail(written.error());
  }
  return {};
}

Result<void> write_skill_enabled_remote(const records::RemoteTessoranConnectionRequest& connection,
                                        std::string_view skill_key, bool enabled) {
  // The same edit and write rule as the local write, applied to the remote host's configuration
  // document.
  auto written = runtime::write_remote_config_document(connection, switch_edit(skill_key, enabled),
                                                       runtime::kSkillSwitchWriteRule);
  if (!written) {
    return fail(written.error());
  }
  return {};
}

Result<ApplyTessoranSkillResponse> apply_skill(records::ApplyTessoranSkillRequest request) {
  // The plan is checked before any runtime call, so an invalid request never reaches the instance.
  auto plan = plan_of(request);
  if (!plan) {
    return fail(plan.error());
  }
  return runtime::Instance::of(request.remote)
      .choose([&] { return apply_locally(*plan); },
              [&](const records::RemoteTessoranConnectionRequest& connection) {
                return apply_remotely(connection, *plan);
              });
}

}  // namespace studio::skills
