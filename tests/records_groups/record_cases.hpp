#pragma once

// Table-driven record checks: each case is an invoke value and either the exact refusal text or
// the record written back, which shows every field's presence and default at once.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "records/record.hpp"

namespace studio::records::testing {

struct Case {
  const char* input;
  const char* expected;  // the failure text, or the record written back as compact JSON
};

template <class T>
std::string outcome(const char* input) {
  auto r = read<T>(nlohmann::json::parse(input));
  return r ? write(*r) : r.error();
}

template <class T>
void expect_cases(std::span<const Case> cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(outcome<T>(c.input), c.expected) << T::record_name << " <- " << c.input;
  }
}

// A connection of host "h" and user "u" with nothing else, as written inside a record.
inline constexpr const char* kBareRemote =
    R"({"host":"h","port":null,"username":"u","authMethod":null,"password":null,"sshPrivateKey":null})";

}  // namespace studio::records::testing
