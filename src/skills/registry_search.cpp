/*
 * Searches the skill registry over HTTPS and marks each hit as installed or not on the chosen
 * instance. search_registry_skills sends a GET to /api/v1/search with the form-encoded query and
 * clamped limit, using the shared endpoint's base and CA file; a non-2xx status or an unparsable
 * body fails with a text. Each parsed hit goes through registry_hit_to_result against one
 * installed-skill list loaded for the whole search. The testing setters change the shared
 * endpoint, which each later search reads afresh.
 */
#include "skills/registry_search.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "host/https.hpp"
#include "host/https_endpoint.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/instance.hpp"

namespace studio::skills {

namespace {

// Per-request timeout handed to https_get.
constexpr std::chrono::seconds kSearchTimeout{20};

// One endpoint for the process; current() is read on each search, so a testing override applies to
// the next one.
host::HttpsEndpoint& endpoint() {
  // Never destroyed: pool threads outlive main.
  static auto* const where = new host::HttpsEndpoint(std::string(kRegistryBase));
  return *where;
}

std::string trimmed(const std::optional<std::string>& text) {
  return text ? std::string(trim_white_space(*text)) : std::string();
}

}  // namespace

// E.g. absent gives 24, 0 gives 1, 100 gives 50.
std::uint64_t registry_search_limit(std::optional<std::uint64_t> limit) {
  return std::clamp<std::uint64_t>(limit.value_or(24), 1, 50);
}

// Encodes byte by byte: letters, digits and * - . _ stay, a space becomes +, any other byte
// becomes %XX in uppercase hex, e.g. "a b&c" gives "a+b%26c"; pairs join with & in order, and an
// empty list gives an empty string.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  auto encode = [](std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
          c == '-' || c == '.' || c == '_') {
        out.push_back(static_cast<char>(c));
      } else if (c == ' ') {
        out.push_back('+');
      } else {
        out += fmt::format("%{:02X}", c);
      }
    }
    return out;
  };
  std::string query;
  for (const auto& [key, value] : pairs) {
    if (!query.empty()) {
      query.push_back('&');
    }
    query += encode(key) + "=" + encode(value);
  }
  return query;
}

// The base goes in parentheses after the fixed product word.
std::string registry_user_agent(std::string_view base) {
  return fmt::format("tessoran-studio/1.0.1 (+{})", base);
}

std::optional<records::MossketSkillSearchResult> registry_hit_to_result(
    const records::MossketSearchApiItem& hit, const runtime::RuntimeSkillEntries& installed,
    bool remote) {
  std::string slug(trim_white_space(hit.slug));
  // Hits with a blank slug are dropped from the results.
  if (slug.empty()) {
    return std::nullopt;
  }
  // Only an absent display name falls back to the slug; a present one is trimmed, even to empty.
  std::string display_name = hit.display_name ? trimmed(hit.display_name) : slug;
  const runtime::RuntimeSkillEntry* entry =
      runtime::find_skill_status_entry(installed, slug, display_name);
  bool is_installed = entry != nullptr && runtime::skill_status_word(*entry).installed;
  // The workspace folder test runs only for this machine's instance and only when the list did not
  // already show the skill installed.
  if (!is_installed && !remote) {
    is_installed = runtime::workspace_has_skill_folder(slug);
  }
  // A blank version becomes an absent one in the result.
  std::string version = trimmed(hit.version);
  return records::MossketSkillSearchResult{
      .slug = std::move(slug),
      .display_name = std::move(display_name),
      .summary = trimmed(hit.summary),
      .version = version.empty() ? std::nullopt : std::optional<std::string>(std::move(version)),
      .updated_at_ms = hit.updated_at,
      .installed = is_installed,
  };
}

Result<records::SearchMossketSkillsResponse> search_registry_skills(
    records::SearchMossketSkillsRequest request) {
  std::string query(trim_white_space(request.query));
  if (query.empty()) {
    // A blank query answers an empty response without sending any request.
    return records::SearchMossketSkillsResponse{};
  }
  const std::optional<std::uint64_t> limit =
      request.limit ? std::optional<std::uint64_t>(request.limit->value) : std::nullopt;
  const host::HttpsEndpoint::Target where = endpoint().current();
  host::HttpsRequest get{
      .url = where.base + "/api/v1/search?" +
             form_encode({{"q", query}, {"limit", std::to_string(registry_search_limit(limit))}}),
      .headers = {{"User-Agent", registry_user_agent(where.base)}},
      .timeout = kSearchTimeout,
      .ca_file = where.ca_file,
  };
  auto reply = host::https_get(get);
  if (!reply) {
    return fail(fmt::format("failed to search Mossket: {}", reply.error()));
  }
  // E.g. a 404 with an empty body gives "Mossket search failed with status " followed by the
  // status text, with no trailing body.
  if (reply->status < 200 || reply->status > 299) {
    std::string body = runtime::normalize_cli_output(utf8_lossy(reply->body));
    std::string status = host::http_status_text(reply->status);
    if (body.empty()) {
      return fail(fmt::format("Mossket search failed with status {}", status));
    }
    return fail(fmt::format("Mossket search failed with status {}. {}", status, body));
  }
  auto hits = records::read_registry_search_reply(reply->body);
  if (!hits) {
    return fail(fmt::format("failed to parse Mossket search response: {}", hits.error()));
  }
  // The installed list is loaded after the registry answered, once for all hits; without one
  // every hit is judged by the folder test alone.
  auto installed = runtime::Instance::of(request.remote)
                       .choose([] { return runtime::load_local_skills_json(); },
                               [](const records::RemoteTessoranConnectionRequest& connection) {
                                 return runtime::load_remote_skills_json(connection);
                               });
  const runtime::RuntimeSkillEntries none;
  // A failed list load becomes an empty list, not an error.
  const runtime::RuntimeSkillEntries& list = installed ? *installed : none;
  records::SearchMossketSkillsResponse answer{.query = std::move(query), .results = {}};
  for (const records::MossketSearchApiItem& hit : hits->results) {
    // The remote flag comes from whether the request names a remote instance.
    if (auto result = registry_hit_to_result(hit, list, request.remote.has_value())) {
      answer.results.push_back(std::move(*result));
    }
  }
  return answer;
}

void set_registry_base_for_testing(std::string base) {
  endpoint().set_base_for_testing(std::move(base));
}

void set_registry_ca_file_for_testing(std::optional<std::filesystem::path> ca_file) {
  endpoint().set_ca_file_for_testing(std::move(ca_file));
}

}  // namespace studio::skills
