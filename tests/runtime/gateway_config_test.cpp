// The configuration edits shared by the local and remote preparation.

#include "runtime/gateway_config.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace studio::runtime {
namespace {

using nlohmann::json;

// Checks the configuration edits: apply_gateway_defaults makes the gateway member an object with
// mode "local" and fills in a missing bind or port, and normalize_config_document also strips the
// onboarding keys. Each edit returns whether it changed anything, so a document that is already in
// shape reports false. Each table case holds the document before, the document after, and the
// expected flag.
TEST(GatewayDefaults, EditTheGatewayMemberOnlyWhereNeeded) {
  struct Case {
    json before;
    json after;
    bool changed;
  };
  const json complete = {{"bind", "loopback"}, {"mode", "local"}, {"port", 18789}};
  // A gateway member that is not an object is replaced whole, the mode comparison is
  // case-sensitive so LOCAL is rewritten, and a document that is not an object is left alone.
  const Case cases[] = {
      {json::object(), {{"gateway", complete}}, true},
      {{{"gateway", "on"}, {"x", 1}}, {{"gateway", complete}, {"x", 1}}, true},
      // Mode is forced; an existing bind and a port of any type stay.
      {{{"gateway", {{"mode", "remote"}, {"bind", "lan"}, {"port", "9000"}}}},
       {{"gateway", {{"bind", "lan"}, {"mode", "local"}, {"port", "9000"}}}},
       true},
      {{{"gateway", {{"mode", "local"}, {"bind", nullptr}, {"port", 1}, {"extra", true}}}},
       {{"gateway", {{"mode", "local"}, {"bind", nullptr}, {"port", 1}, {"extra", true}}}},
       false},
      {{{"gateway", {{"mode", "LOCAL"}, {"bind", "lan"}, {"port", 1}}}},
       {{"gateway", {{"mode", "local"}, {"bind", "lan"}, {"port", 1}}}},
       true},
      {json::array({1, 2}), json::array({1, 2}), false},
  };
  for (const auto& c : cases) {
    json config = c.before;
    // The before document is printed on failure, so a failing case can be found.
    EXPECT_EQ(apply_gateway_defaults(config), c.changed) << c.before;
    EXPECT_EQ(config, c.after) << c.before;
  }
}

TEST(GatewayDefaults, OnboardingKeysAreRemovedAndCountAsAChange) {
  json config = {{"accept_tos", true},
                 {"skip_onboarding", true},
                 {"gateway", {{"mode", "local"}, {"bind", "lan"}, {"port", 1}}}};
  EXPECT_TRUE(normalize_config_document(config));
  EXPECT_EQ(config, (json{{"gateway", {{"mode", "local"}, {"bind", "lan"}, {"port", 1}}}}));
  // A second pass finds nothing left to do.
  EXPECT_FALSE(normalize_config_document(config));

  json only_second = {{"skip_onboarding", false}};
  // The key is removed whatever its value, false included, and the removal counts as a change.
  EXPECT_TRUE(remove_onboarding_keys(only_second));
  EXPECT_EQ(only_second, json::object());
}

}  // namespace
}  // namespace studio::runtime
