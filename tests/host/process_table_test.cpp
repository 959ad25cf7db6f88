/*
 * Checks tcp_listening_processes by opening an IPv6 loopback listener in this process. It must be
 * found by port, and be the only one found, with this process's id, user id and command line; once
 * it is closed, nothing is found.
 */
#include "host/process_table.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace studio::host {
namespace {

TEST(ProcessTable, FindsThisProcessListeningAndNothingOnAFreePort) {
  int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  // The port is left at 0 so bind picks a free one; getsockname reads it back into address.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  std::uint16_t port = ntohs(address.sin6_port);

  auto found = tcp_listening_processes(port);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, ::getpid());
  EXPECT_EQ(found[0].user_id, current_user_id());
  EXPECT_NE(found[0].command_line.find("host_test"), std::string::npos) << found[0].command_line;

  ::close(fd);
  EXPECT_TRUE(tcp_listening_processes(port).empty());
}

}  // namespace
}  // namespace studio::host
