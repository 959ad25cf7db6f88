// Lower-casing: the full Unicode mapping of the generated table, and the ASCII-only form.

#include "common/unicode_case.hpp"

#include <gtest/gtest.h>

namespace studio {
namespace {

TEST(UnicodeLower, MapsEveryCodePointByTheFullTable) {
  struct Case {
    const char* text;
    const char* lower;
  };
  const Case cases[] = {
      {"OpenAI", "openai"},
      {"ModelStudio/Qwen-Max", "modelstudio/qwen-max"},
      // U+0130 (capital I with dot above) becomes "i" and U+0307: longer than the input.
      {"\xc4\xb0stanbul", "i\xcc\x87stanbul"},
      // Capital sigma is always U+03C3, also at a word's end.
      {"\xce\xa3\xce\x91\xce\xa3", "\xcf\x83\xce\xb1\xcf\x83"},
      // Fullwidth A to Z.
      {"\xef\xbc\xa1\xef\xbc\xba", "\xef\xbd\x81\xef\xbd\x9a"},
      // Deseret (four-byte forms).
      {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},
      // Letters without a lower-case form, and lower-case ones, stay.
      {"\xc3\x9f\xe4\xb8\xad", "\xc3\x9f\xe4\xb8\xad"},
      // Ill-formed bytes are kept as they are; what follows is still lower-cased.
      {"A\xff"
       "B\xc3(C",
       "a\xff"
       "b\xc3(c"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode_lower(c.text), c.lower) << c.text;
  }
}

TEST(AsciiLower, TouchesOnlyAToZ) {
  EXPECT_EQ(ascii_lower(" API-Key "), " api-key ");
  EXPECT_EQ(ascii_lower("\xc3\x84\xce\xa3Z\xff"), "\xc3\x84\xce\xa3z\xff");
}

}  // namespace
}  // namespace studio
