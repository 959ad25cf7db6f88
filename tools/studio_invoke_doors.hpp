#pragma once

// Test doors of studio-invoke: options that point an outside service (an HTTPS endpoint, its
// certificate authority) at a local stand-in through the in-process test hooks. The installed
// program has none of them; the window has its own automation-only equivalents.

#include <string_view>

#include "common/result.hpp"

namespace studio::invoke {

struct TestDoor {
  std::string_view option;  // e.g. "--release-api-base"
  // Applies the option's value; a refusal is the text shown with the usage.
  Result<void> (*open)(std::string_view value);
};

// The door of that option name, or nothing.
const TestDoor* find_test_door(std::string_view option);

}  // namespace studio::invoke
