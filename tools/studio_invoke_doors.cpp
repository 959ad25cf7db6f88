#include "studio_invoke_doors.hpp"

#include <array>
#include <filesystem>
#include <string>

#include "skills/registry_search.hpp"

namespace studio::invoke {

namespace {

Result<void> open_registry_base(std::string_view value) {
  if (!value.starts_with("https://")) {
    return fail(std::string("the registry base must be an https:// address"));
  }
  skills::set_registry_base_for_testing(std::string(value));
  return {};
}

Result<void> open_registry_ca_file(std::string_view value) {
  if (value.empty()) {
    return fail(std::string("the registry CA file must be named"));
  }
  skills::set_registry_ca_file_for_testing(std::filesystem::path(value));
  return {};
}

// One row per door; each service's issue adds its own.
constexpr std::array<TestDoor, 2> kDoors{{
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
