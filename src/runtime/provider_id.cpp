/*
 * Trims provider ids from requests: required_provider_id refuses blanks, and checked_provider_id
 * also refuses ids that is_well_formed_provider_id rejects.
 */
#include "runtime/provider_id.hpp"

#include "common/text.hpp"

namespace studio::runtime {

bool is_well_formed_provider_id(std::string_view id) {
  return !id.empty() && is_plain_request_id(id);
}

Result<std::string> required_provider_id(std::string_view raw) {
  const std::string_view id = trim_white_space(raw);
  if (id.empty()) {
    return fail("providerId is required");
  }
  return std::string(id);
}

// A failure from required_provider_id passes through unchanged; the character check runs only on a
// trimmed, non-blank id.
Result<std::string> checked_provider_id(std::string_view raw) {
  auto id = required_provider_id(raw);
  if (id && !is_well_formed_provider_id(*id)) {
    return fail("providerId contains unsupported characters");
  }
  return id;
}

}  // namespace studio::runtime
