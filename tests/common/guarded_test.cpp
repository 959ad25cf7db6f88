/*
 * Checks that Guarded<int> returns each with() callback's result, and that a throwing callback
 * poisons the store: later calls return the construction's error text until reset_for_testing sets
 * a new value.
 */
#include "common/guarded.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace studio {
namespace {

TEST(Guarded, HolderThatThrowsBreaksTheStoreUntilReset) {
  Guarded<int> store("failed to lock session registry", 1);
  EXPECT_EQ(store.with([](int& v) { return ++v; }), 2);

  EXPECT_THROW(static_cast<void>(store.with([](int& v) -> int {
                 v = 99;
                 throw std::runtime_error("half-done update");
               })),
               std::runtime_error);
  auto after = store.with([](int& v) { return v; });
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error(), "failed to lock session registry");
  EXPECT_TRUE(store.poisoned());

  store.reset_for_testing(5);
  EXPECT_EQ(store.with([](int& v) { return v; }), 5);
}

}  // namespace
}  // namespace studio
