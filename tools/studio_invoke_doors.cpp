#include "studio_invoke_doors.hpp"

#include <array>
#include <filesystem>
#include <string>

#include "dashboard/release_check.hpp"
#include "skills/registry_search.hpp"

namespace studio::invoke {

namespace {

// Every door that points a service elsewhere takes an https address and a CA file that exists,
// checked alike, so a typo fails the invocation instead of quietly asking the real service.
Result<void> check_https_base(std::string_view value) {
  if (!value.starts_with("https://")) {
    return fail("not an https:// address: " + std::string(value));
  }
  return {};
}

Result<std::filesystem::path> check_ca_file(std::string_view value) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(value, error)) {
    return fail("no such file: " + std::string(value));
  }
  return std::filesystem::path(value);
}

Result<void> open_release_api_base(std::string_view value) {
  if (auto checked = check_https_base(value); !checked) {
    return checked;
  }
  dashboard::set_release_api_base_for_testing(std::string(value));
  return {};
}

Result<void> open_release_ca_file(std::string_view value) {
  auto file = check_ca_file(value);
  if (!file) {
    return fail(file.error());
  }
  dashboard::set_release_ca_file_for_testing(*file);
  return {};
}

Result<void> open_registry_base(std::string_view value) {
  if (auto checked = check_https_base(value); !checked) {
    return checked;
  }
  skills::set_registry_base_for_testing(std::string(value));
  return {};
}

Result<void> open_registry_ca_file(std::string_view value) {
  auto file = check_ca_file(value);
  if (!file) {
    return fail(file.error());
  }
  skills::set_registry_ca_file_for_testing(*file);
  return {};
}

// One row per door; each service's issue adds its own.
constexpr std::array<TestDoor, 4> kDoors{{
    {"--release-api-base", open_release_api_base},
    {"--release-ca-file", open_release_ca_file},
    {"--registry-base", open_registry_base},
    {"--registry-ca-file", open_registry_ca_file},
}};

}  // namespace

const TestDoor* find_test_door(std::string_view option) {
  for (const TestDoor& door : kDoors) {
    if (door.option == option) {
      return &door;
    }
  }
  return nullptr;
}

}  // namespace studio::invoke
