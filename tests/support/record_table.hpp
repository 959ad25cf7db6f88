#pragma once

// Table-driven record checks. A read either fails with a text or gives a record; each case holds
// an invoke value and either the exact refusal text or the record written back as compact JSON,
// which shows every field's presence and default at once.

#include <gtest/gtest.h>

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "records/record.hpp"

namespace studio::testing {

struct RecordCase {
  std::string input;
  std::string expected;  // the failure text, or the record written back as compact JSON
};

template <class T>
std::string outcome(std::string_view input) {
  auto r = records::read<T>(nlohmann::json::parse(input));
  return r ? records::write(*r) : r.error();
}

template <class T>
void expect_table(std::span<const RecordCase> cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(outcome<T>(c.input), c.expected) << T::record_name << " <- " << c.input;
  }
}

template <class T>
void expect_table(std::initializer_list<RecordCase> cases) {
  expect_table<T>(std::span<const RecordCase>(cases.begin(), cases.size()));
}

// A connection of host "h" and user "u" with nothing else, as written inside a record.
inline constexpr const char* kBareRemote =
    R"({"host":"h","port":null,"username":"u","authMethod":null,"password":null,"sshPrivateKey":null})";

}  // namespace studio::testing
