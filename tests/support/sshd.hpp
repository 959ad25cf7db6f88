#pragma once

// What the remote tests know about the OpenSSH server that dev/sshd-harness started (CTest starts
// it as the "sshd" fixture for programs marked SSH; by hand: dev/sshd-harness start
// build/sshd-harness), and the base of the tests that talk to it.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.hpp"
#include "records/shared.hpp"
#include "ssh/session.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"

namespace studio::testing {

struct TestUser {
  std::string name;
  std::string password;
  std::string private_key;
  std::string home;
};

struct Sshd {
  std::string host;
  std::uint16_t port = 0;
  TestUser cli;   // has the runtime CLI double on its PATH
  TestUser bare;  // has not
  std::filesystem::path dir;
};

// The harness's state folder: $STUDIO_SSHD_DIR, else the build tree's.
std::filesystem::path harness_dir();

// The running server, or nothing with the reason in `why_not` when the harness could not start
// one here.
std::optional<Sshd> running_sshd(std::string& why_not);

records::RemoteTessoranConnectionRequest password_login(const Sshd& sshd, const TestUser& user);
records::RemoteTessoranConnectionRequest key_login(const Sshd& sshd, const TestUser& user);

// Base for tests that talk to the server: skips without one, and gives each test a private home
// and temporary folder (a FakeHost in place for the test's life) so that known_hosts and key files
// never touch this user's own.
class SshdTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // An open session; a failure throws, which gtest reports with its text.
  ssh::SshSession open(const records::RemoteTessoranConnectionRequest& login);

  // Runs `command` on its own session of `login`, answering its standard output; a failure to
  // connect or run throws.
  std::string run_remote(const records::RemoteTessoranConnectionRequest& login,
                         std::string_view command);

  // The session-opening code's known_hosts file in the private home.
  std::filesystem::path known_hosts() const;

  Sshd sshd;
  TempDir home;
  TempDir temp;
  FakeHost fake_host;

 private:
  std::optional<host::ScopedHostForTesting> use_host_;
};

}  // namespace studio::testing
