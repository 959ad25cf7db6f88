#pragma once

// A read either fails with a text or gives a record; tables compare both as one string: the failure
// text, or the record written back as compact JSON.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "records/record.hpp"

namespace studio::records::testing {

struct Case {
  std::string input;
  std::string expected;
};

template <class T>
std::string outcome(std::string_view input) {
  auto r = read<T>(nlohmann::json::parse(input));
  return r ? write(*r) : r.error();
}

template <class T>
void expect_table(std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(outcome<T>(c.input), c.expected) << T::record_name << " <- " << c.input;
  }
}

}  // namespace studio::records::testing
