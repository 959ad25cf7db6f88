/*
 * Checks mask_secret, which replaces each occurrence of the secret with three stars, matching left
 * to right without overlap, so "aaa" with "aa" gives "***a"; an empty secret changes nothing.
 */
#include "common/secret_text.hpp"

#include <gtest/gtest.h>

namespace studio {
namespace {

TEST(MaskSecret, EveryOccurrenceBecomesStars) {
  struct Case {
    const char* text;
    const char* secret;
    const char* masked;
  };
  const Case cases[] = {
      {"login --token a b'c --no-browser", "a b'c", "login --token *** --no-browser"},
      {"tok tok", "tok", "*** ***"},
      {"aaaa", "aa", "******"},
      {"aaa", "aa", "***a"},
      {"nothing here", "tok", "nothing here"},
      {"unchanged", "", "unchanged"},
      {"", "x", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mask_secret(c.text, c.secret), c.masked) << c.text;
  }
}

}  // namespace
}  // namespace studio
