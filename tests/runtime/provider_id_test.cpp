// The id rules the savers, reports and channel commands share.

#include "runtime/provider_id.hpp"

#include <gtest/gtest.h>

namespace studio::runtime {
namespace {

// Surrounding whitespace is trimmed first, so " signal " gives "signal". Blankness is checked
// before characters, so "  " gets the required message from both functions.
TEST(ProviderId, ChecksBlanknessThenCharacters) {
  struct Case {
    const char* raw;
    const char* required;  // answer of required_provider_id
    const char* checked;   // answer of checked_provider_id
  };
  // checked_provider_id accepts ASCII letters, digits, '.', '_' and '-', as in a.b_C-9, and
  // refuses spaces, '/', quotes and non-ASCII bytes. required_provider_id lets them all through.
  const Case cases[] = {
      {" signal ", "signal", "signal"},
      {"synology-chat", "synology-chat", "synology-chat"},
      {"a.b_C-9", "a.b_C-9", "a.b_C-9"},
      {"  ", "providerId is required", "providerId is required"},
      {"", "providerId is required", "providerId is required"},
      {"my tool", "my tool", "providerId contains unsupported characters"},
      {"a/b", "a/b", "providerId contains unsupported characters"},
      {"it's", "it's", "providerId contains unsupported characters"},
      {"caf\xc3\xa9", "caf\xc3\xa9", "providerId contains unsupported characters"},
  };
  for (const auto& c : cases) {
    auto required = required_provider_id(c.raw);
    EXPECT_EQ(required ? *required : required.error(), c.required) << c.raw;
    auto checked = checked_provider_id(c.raw);
    EXPECT_EQ(checked ? *checked : checked.error(), c.checked) << c.raw;
  }
}

}  // namespace
}  // namespace studio::runtime
