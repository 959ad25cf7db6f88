#include "studio_invoke_doors.hpp"

#include <array>

namespace studio::invoke {

namespace {

// One row per door; each service's issue adds its own.
constexpr std::array<TestDoor, 0> kDoors{};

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
