/*
 * Declares the request and response records of the skills commands as plain structs. Each struct
 * has a record_name and a fields() tuple that ties its JSON keys to its members. The two remote
 * status requests reuse the connection fields through tuple_cat, and optional remote members
 * switch a command to a remote host.
 */
#pragma once

// Records of the skills commands (runtime skill status, applying a skill, the skill registry's
// search, install and token) and the registry's search reply.
//
// LoadMossketTokenStatusRequest is the shared remote-only request (shared.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/result.hpp"
#include "records/record.hpp"
#include "records/shared.hpp"

namespace studio::records {

// A skill whose status the interface asks for.
struct TessoranSkillLookupItem {
  // Kept as given here; trimming happens when statuses are computed.
  std::string id;
  std::string name;
  // When non-blank after trimming, this is the lookup key instead of `name`.
  std::optional<std::string> skill_key;

  static constexpr std::string_view record_name = "TessoranSkillLookupItem";
  static constexpr auto fields() {
    using R = TessoranSkillLookupItem;
    return std::tuple{field("id", &R::id), field("name", &R::name),
                      field("skillKey", &R::skill_key)};
  }
};

// `includeAllRuntimeSkills` may be left out of the array form as well as the object form.
struct LoadTessoranSkillsStatusRequest {
  std::vector<TessoranSkillLookupItem> skills;
  // The loaders read an absent value as false, so only the requested items are answered.
  std::optional<bool> include_all_runtime_skills;

  static constexpr std::string_view record_name = "LoadTessoranSkillsStatusRequest";
  static constexpr auto fields() {
    using R = LoadTessoranSkillsStatusRequest;
    return std::tuple{
        field("skills", &R::skills),
        field("includeAllRuntimeSkills", &R::include_all_runtime_skills, absent_is_empty)};
  }
};

// The six connection fields at top level, then the two fields of the local status request.
struct LoadRemoteTessoranSkillsStatusRequest : RemoteTessoranConnectionRequest {
  // The loader hands the inherited connection part to the remote skills commands. These two
  // members then go through the same computation as the local request.
  std::vector<TessoranSkillLookupItem> skills;
  std::optional<bool> include_all_runtime_skills;

  static constexpr std::string_view record_name = "LoadRemoteTessoranSkillsStatusRequest";
  static constexpr auto fields() {
    using R = LoadRemoteTessoranSkillsStatusRequest;
    return std::tuple_cat(connection_fields(),
                          std::tuple{field("skills", &R::skills),
                                     field("includeAllRuntimeSkills",
                                           &R::include_all_runtime_skills, absent_is_empty)});
  }
};

// When `remote` is present, the skill is applied on that host instead of this machine.
struct ApplyTessoranSkillRequest {
  std::string id;
  std::string name;
  std::optional<std::string> skill_key;
  // apply_skill accepts only "install" or "remove" here; other texts are refused.
  std::string action;
  std::optional<std::string> install_id;
  std::optional<RemoteTessoranConnectionRequest> remote;

  static constexpr std::string_view record_name = "ApplyTessoranSkillRequest";
  static constexpr auto fields() {
    using R = ApplyTessoranSkillRequest;
    return std::tuple{field("id", &R::id),
                      field("name", &R::name),
                      field("skillKey", &R::skill_key),
                      field("action", &R::action),
                      field("installId", &R::install_id),
                      field("remote", &R::remote)};
  }
};

struct SearchMossketSkillsRequest {
  std::string query;
  // Left empty when absent.
  std::optional<Usize> limit;
  std::optional<RemoteTessoranConnectionRequest> remote;

  static constexpr std::string_view record_name = "SearchMossketSkillsRequest";
  static constexpr auto fields() {
    using R = SearchMossketSkillsRequest;
    return std::tuple{field("query", &R::query), field("limit", &R::limit),
                      field("remote", &R::remote)};
  }
};

struct InstallMossketSkillRequest {
  std::string slug;
  std::optional<std::string> display_name;
  std::optional<RemoteTessoranConnectionRequest> remote;

  static constexpr std::string_view record_name = "InstallMossketSkillRequest";
  static constexpr auto fields() {
    using R = InstallMossketSkillRequest;
    return std::tuple{field("slug", &R::slug), field("displayName", &R::display_name),
                      field("remote", &R::remote)};
  }
};

struct SaveMossketTokenRequest {
  std::string token;
  std::optional<RemoteTessoranConnectionRequest> remote;

  static constexpr std::string_view record_name = "SaveMossketTokenRequest";
  static constexpr auto fields() {
    using R = SaveMossketTokenRequest;
    // Only the token is wrapped in secret; no other field of these records is.
    return std::tuple{secret(field("token", &R::token)), field("remote", &R::remote)};
  }
};

// Built either from a runtime entry or, when the runtime has no match, as a "pending" placeholder
// with disabled true and no install id.
struct SkillStatusItem {
  std::string id;
  std::string name;
  std::string skill_key;
  // The word comes from the runtime's skill_status_word; placeholders use "pending".
  std::string status;
  bool installed = false;
  bool eligible = false;
  bool disabled = false;
  std::optional<std::string> recommended_install_id;
  // Optional in the record, though the status computation always fills it.
  std::optional<std::string> message;

  static constexpr std::string_view record_name = "SkillStatusItem";
  static constexpr auto fields() {
    using R = SkillStatusItem;
    return std::tuple{field("id", &R::id),
                      field("name", &R::name),
                      field("skillKey", &R::skill_key),
                      field("status", &R::status),
                      field("installed", &R::installed),
                      field("eligible", &R::eligible),
                      field("disabled", &R::disabled),
                      field("recommendedInstallId", &R::recommended_install_id),
                      field("message", &R::message)};
  }
};

struct SkillsStatusResponse {
  std::vector<SkillStatusItem> statuses;

  static constexpr std::string_view record_name = "SkillsStatusResponse";
  static constexpr auto fields() {
    return std::tuple{field("statuses", &SkillsStatusResponse::statuses)};
  }
};

// Unlike SkillStatusItem, `message` is always a text and `installExecuted` precedes
// `recommendedInstallId`.
struct ApplyTessoranSkillResponse {
  std::string id;
  std::string name;
  std::string skill_key;
  std::string action;
  std::string status;
  bool installed = false;
  bool eligible = false;
  bool disabled = false;
  // Separate from `installed`, which describes the skill's state rather than whether this request
  // ran an installer.
  bool install_executed = false;
  std::optional<std::string> recommended_install_id;
  std::string message;

  static constexpr std::string_view record_name = "ApplyTessoranSkillResponse";
  static constexpr auto fields() {
    using R = ApplyTessoranSkillResponse;
    return std::tuple{field("id", &R::id),
                      field("name", &R::name),
                      field("skillKey", &R::skill_key),
                      field("action", &R::action),
                      field("status", &R::status),
                      field("installed", &R::installed),
                      field("eligible", &R::eligible),
                      field("disabled", &R::disabled),
                      field("installExecuted", &R::install_executed),
                      field("recommendedInstallId", &R::recommended_install_id),
                      field("message", &R::message)};
  }
};

// One registry hit as the interface shows it.
struct MossketSkillSearchResult {
  std::string slug;
  std::string display_name;
  std::string summary;
  std::optional<std::string> version;
  // Uses a different key and member name from the registry item's updatedAt.
  std::optional<std::uint64_t> updated_at_ms;
  bool installed = false;

  static constexpr std::string_view record_name = "MossketSkillSearchResult";
  static constexpr auto fields() {
    using R = MossketSkillSearchResult;
    return std::tuple{field("slug", &R::slug),
                      field("displayName", &R::display_name),
                      field("summary", &R::summary),
                      field("version", &R::version),
                      field("updatedAtMs", &R::updated_at_ms),
                      field("installed", &R::installed)};
  }
};

struct SearchMossketSkillsResponse {
  std::string query;
  std::vector<MossketSkillSearchResult> results;

  static constexpr std::string_view record_name = "SearchMossketSkillsResponse";
  static constexpr auto fields() {
    using R = SearchMossketSkillsResponse;
    return std::tuple{field("query", &R::query), field("results", &R::results)};
  }
};

struct InstallMossketSkillResponse {
  std::string slug;
  std::string display_name;
  bool installed = false;
  std::string message;

  static constexpr std::string_view record_name = "InstallMossketSkillResponse";
  static constexpr auto fields() {
    using R = InstallMossketSkillResponse;
    return std::tuple{field("slug", &R::slug), field("displayName", &R::display_name),
                      field("installed", &R::installed), field("message", &R::message)};
  }
};

struct MossketTokenStatusResponse {
  bool cli_available = false;
  bool configured = false;
  std::optional<std::string> account_label;
  std::string message;

  static constexpr std::string_view record_name = "MossketTokenStatusResponse";
  static constexpr auto fields() {
    using R = MossketTokenStatusResponse;
    return std::tuple{field("cliAvailable", &R::cli_available), field("configured", &R::configured),
                      field("accountLabel", &R::account_label), field("message", &R::message)};
  }
};

struct SaveMossketTokenResponse {
  bool configured = false;
  std::optional<std::string> account_label;
  std::string message;

  static constexpr std::string_view record_name = "SaveMossketTokenResponse";
  static constexpr auto fields() {
    using R = SaveMossketTokenResponse;
    return std::tuple{field("configured", &R::configured), field("accountLabel", &R::account_label),
                      field("message", &R::message)};
  }
};

// One hit of the registry's search reply.
struct MossketSearchApiItem {
  // The only field a registry hit must carry; the others may be left out.
  std::string slug;
  std::optional<std::string> display_name;
  std::optional<std::string> summary;
  std::optional<std::string> version;
  std::optional<std::uint64_t> updated_at;

  static constexpr std::string_view record_name = "MossketSearchApiItem";
  static constexpr auto fields() {
    using R = MossketSearchApiItem;
    return std::tuple{field("slug", &R::slug), field("displayName", &R::display_name),
                      field("summary", &R::summary), field("version", &R::version),
                      field("updatedAt", &R::updated_at)};
  }
};

// The whole body of the registry's search reply.
struct MossketSearchApiResponse {
  // A body without this array, or with a malformed hit, makes read_registry_search_reply fail.
  std::vector<MossketSearchApiItem> results;

  static constexpr std::string_view record_name = "MossketSearchApiResponse";
  static constexpr auto fields() {
    return std::tuple{field("results", &MossketSearchApiResponse::results)};
  }
};

// Reads the body of a registry search reply as text: keys in text order, a field named twice in one
// object fails, unknown keys are skipped (their values must still be well-formed and at most 128
// levels deep), and only blanks may follow the document. Any failure fails the whole search; the
// text is for diagnostics and never reaches the user.
Result<MossketSearchApiResponse> read_registry_search_reply(std::string_view body);

}  // namespace studio::records
