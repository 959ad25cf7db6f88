/*
 * Parses a registry search body with the shared reply reader.
 */
#include "skills/skill_records.hpp"

namespace studio::records {

Result<MossketSearchApiResponse> read_registry_search_reply(std::string_view body) {
  return read_reply<MossketSearchApiResponse>(body);
}

}  // namespace studio::records
