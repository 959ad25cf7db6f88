#pragma once

// A TCP port on 127.0.0.1 that the system has just handed out and taken back: free at the moment,
// so that tests running at the same time do not meet on it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

#include "host/network.hpp"

namespace studio::auth {

inline std::uint16_t free_loopback_port() {
  auto listener = host::listen_on_loopback(0);
  EXPECT_TRUE(listener) << listener.error();
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(listener->get(), reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

}  // namespace studio::auth
