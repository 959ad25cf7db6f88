/*
 * Checks how a host and port become a known-hosts entry name: bare on port 22, bracketed with the
 * port elsewhere.
 */
#include "ssh/known_hosts.hpp"

#include <gtest/gtest.h>

namespace studio::ssh {
namespace {

TEST(KnownHostName, BareOnPort22BracketsElsewhere) {
  EXPECT_EQ(detail::known_host_name("example.org", 22), "example.org");
  EXPECT_EQ(detail::known_host_name("127.0.0.1", 2222), "[127.0.0.1]:2222");
}

}  // namespace
}  // namespace studio::ssh
