/*
 * Parses the release reply body through the shared read_reply reader.
 */
#include "dashboard/dashboard_records.hpp"

namespace studio::records {

Result<GitHubReleaseResponse> read_release_reply(std::string_view body) {
  return read_reply<GitHubReleaseResponse>(body);
}

}  // namespace studio::records
