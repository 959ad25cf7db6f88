/*
 * Maps studio-invoke's test options to in-process hooks. find_test_door looks an option up in a
 * fixed table, and the matching entry's function checks the value before passing it to the
 * release-check hooks.
 */
#include "studio_invoke_doors.hpp"

#include <array>
#include <filesystem>
#include <string>

#include "dashboard/release_check.hpp"

namespace studio::invoke {

namespace {

Result<void> open_release_api_base(std::string_view value) {
  // Only https addresses pass; anything else is refused with text that is shown with the usage.
  if (!value.starts_with("https://")) {
    return fail(std::string("the release API base must be an https:// address"));
  }
  dashboard::set_release_api_base_for_testing(std::string(value));
  return {};
}

Result<void> open_release_ca_file(std::string_view value) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(value, error)) {
    return fail("no such file: " + std::string(value));
  }
  dashboard::set_release_ca_file_for_testing(std::filesystem::path(value));
  return {};
}

// One row per door; each service's issue adds its own.
constexpr std::array<TestDoor, 2> kDoors{{
    {"--release-api-base", open_release_api_base},
    {"--release-ca-file", open_release_ca_file},
}};

}  // namespace

const TestDoor* find_test_door(std::string_view option) {
  for (const TestDoor& door : kDoors) {
    if (door.option == option) {
      return &door;
    }
  }
  // A null result means the option is not a door, so the caller goes on to its other option
  // checks.
  return nullptr;
}

}  // namespace studio::invoke
