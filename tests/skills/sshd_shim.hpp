/*
 * Supplies the remote fixtures with the test sshd's details. SshdTest::SetUp reads the host, the
 * port and the "min" user's name, password and home from files in a directory: STUDIO_SSHD_DIR, or
 * the environment variable of that name when it is set and non-empty. The test is skipped when the
 * port file is missing or an "unavailable" file exists. password_login turns a user into a
 * password connection request, and open() opens a session or throws, so a test stops on a
 * connection failure.
 */
#pragma once

// Temporary: the part of tests/support/sshd.hpp the remote skill tests use, until the shared
// support lands.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "records/shared.hpp"
#include "ssh/session.hpp"
#include "support/tessoran_double.hpp"

namespace studio::testing {

inline std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct TestUser {
  std::string name;
  std::string password;
  std::string home;
};

struct Sshd {
  std::string host;
  std::uint16_t port = 0;
  TestUser min;
};

inline records::RemoteTessoranConnectionRequest password_login(const Sshd& sshd,
                                                               const TestUser& user) {
  records::RemoteTessoranConnectionRequest c;
  c.host = sshd.host;
  c.port = sshd.port;
  c.username = user.name;
  c.auth_method = "password";
  c.password = user.password;
  return c;
}

class SshdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::path dir = STUDIO_SSHD_DIR;
    if (const char* env = std::getenv("STUDIO_SSHD_DIR"); env != nullptr && *env != '\0') {
      dir = env;
    }
    if (!std::filesystem::exists(dir / "port") || std::filesystem::exists(dir / "unavailable")) {
      GTEST_SKIP() << "no test sshd";
    }
    auto folder = dir / "users" / "min";
    // read_text returns each file's bytes as they are, so host, name, password and home keep any
    // trailing newline. std::stoi stops at the first character that is not a digit.
    sshd = Sshd{read_text(dir / "host"),
                static_cast<std::uint16_t>(std::stoi(read_text(dir / "port"))),
                TestUser{read_text(folder / "name"), read_text(folder / "password"),
                         read_text(folder / "home")}};
  }

  ssh::SshSession open(const records::RemoteTessoranConnectionRequest& c) {
    auto session = ssh::open_ssh_session(c, ssh::kSshTimeout);
    if (!session) {
      throw std::runtime_error(session.error());
    }
    return *session;
  }

  Sshd sshd;
  DoubleHome private_home{false};
};

}  // namespace studio::testing
