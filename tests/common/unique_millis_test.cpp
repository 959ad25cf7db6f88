#include "common/unique_millis.hpp"

#include <gtest/gtest.h>

namespace studio {
namespace {

TEST(UniqueMillis, TakesTheNextFreeMillisecond) {
  UniqueMillis stamps;
  EXPECT_EQ(stamps.take(1000), 1000u);
  EXPECT_EQ(stamps.take(1000), 1001u);
  EXPECT_EQ(stamps.take(1000), 1002u);
  EXPECT_EQ(stamps.take(1500), 1500u);
  EXPECT_EQ(stamps.take(900), 1501u);  // a clock set back never reissues a stamp
  UniqueMillis before_1970;
  EXPECT_EQ(before_1970.take(0), 0u);
  EXPECT_EQ(before_1970.take(0), 1u);
}

}  // namespace
}  // namespace studio
