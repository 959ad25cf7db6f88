#pragma once

// What the remote tests know about the OpenSSH server that dev/sshd-harness started (CTest starts
// it as a fixture; by hand: dev/sshd-harness start build/sshd-harness), and a private home and
// temporary folder for each test so that known_hosts and key files never touch the real ones.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "records/shared.hpp"
#include "ssh/session.hpp"

namespace studio::exec::testing {

inline std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::filesystem::path harness_dir() {
  if (const char* dir = std::getenv("STUDIO_SSHD_DIR"); dir != nullptr && *dir != '\0')
    return dir;
  return STUDIO_SSHD_DIR;
}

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

// The running server, or a skip message when the harness could not start one here.
inline std::optional<Sshd> running_sshd(std::string& why_not) {
  auto dir = harness_dir();
  if (std::filesystem::exists(dir / "unavailable")) {
    why_not = "no test sshd: " + read_text(dir / "unavailable");
    return std::nullopt;
  }
  if (!std::filesystem::exists(dir / "port")) {
    why_not = "no test sshd: run dev/sshd-harness start " + dir.string();
    return std::nullopt;
  }
  auto user = [&](const char* role) {
    auto folder = dir / "users" / role;
    return TestUser{read_text(folder / "name"), read_text(folder / "password"),
                    read_text(folder / "id_ed25519"), read_text(folder / "home")};
  };
  return Sshd{read_text(dir / "host"),
              static_cast<std::uint16_t>(std::stoi(read_text(dir / "port"))), user("cli"),
              user("bare"), dir};
}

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

inline records::RemoteTessoranConnectionRequest key_login(const Sshd& sshd, const TestUser& user) {
  records::RemoteTessoranConnectionRequest c;
  c.host = sshd.host;
  c.port = sshd.port;
  c.username = user.name;
  c.auth_method = "ssh";
  c.ssh_private_key = user.private_key;
  return c;
}

// A fresh folder that is removed with the object.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ssh-test-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// Base for tests that talk to the server: skips without one; gives each test its own home and
// temporary folder.
class SshdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why_not;
    auto found = running_sshd(why_not);
    if (!found)
      GTEST_SKIP() << why_not;
    sshd = *found;
    std::filesystem::create_directories(home.path);
    std::filesystem::create_directories(temp.path);
    context = SshHostContext{home.path, temp.path};
  }

  SshSession open(const records::RemoteTessoranConnectionRequest& c) {
    auto session = open_ssh_session(c, kSshTimeout, context);
    // gtest reports the exception's text as the test's failure.
    if (!session)
      throw std::runtime_error(session.error());
    return *session;
  }

  Sshd sshd;
  TempDir home;
  TempDir temp;
  SshHostContext context;
};

}  // namespace studio::exec::testing
