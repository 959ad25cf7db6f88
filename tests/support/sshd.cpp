/*
 * Reads the harness's state folder into an Sshd value and builds password or key connection
 * requests from it. It also implements the SshdTest fixture: SetUp finds the server or skips, then
 * points the FakeHost's home and temporary folders at the test's own TempDirs and installs that
 * host. open and run_remote turn the SSH library's error results into std::runtime_error.
 */
#include "support/sshd.hpp"

#include <cstdlib>
#include <stdexcept>

#include "ssh/command.hpp"

namespace studio::testing {

std::filesystem::path harness_dir() {
  // An empty variable counts as unset and falls back to the compiled-in path.
  if (const char* dir = std::getenv("STUDIO_SSHD_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  return STUDIO_SSHD_DIR;
}

std::optional<Sshd> running_sshd(std::string& why_not) {
  auto dir = harness_dir();
  // An "unavailable" file takes precedence over a port file, and its text becomes the skip reason.
  if (std::filesystem::exists(dir / "unavailable")) {
    why_not = "no test sshd: " + read_text(dir / "unavailable");
    return std::nullopt;
  }
  if (!std::filesystem::exists(dir / "port")) {
    why_not = "no test sshd: run dev/sshd-harness start " + dir.string();
    return std::nullopt;
  }
  // Each role has a folder, users/<role>, holding one file per field. A missing file reads as
  // empty text.
  auto user = [&](const char* role) {
    auto folder = dir / "users" / role;
    return TestUser{read_text(folder / "name"), read_text(folder / "password"),
                    read_text(folder / "id_ed25519"), read_text(folder / "home")};
  };
  // stoi throws when the port file holds no number, for example when it is empty.
  return Sshd{read_text(dir / "host"),
              static_cast<std::uint16_t>(std::stoi(read_text(dir / "port"))), user("cli"),
              user("bare"), dir};
}

namespace {

// The auth fields are left unset here; password_login and key_login fill in one method each.
records::RemoteTessoranConnectionRequest login_of(const Sshd& sshd, const TestUser& user) {
  records::RemoteTessoranConnectionRequest c;
  c.host = sshd.host;
  c.port = sshd.port;
  c.username = user.name;
  return c;
}

}  // namespace

records::RemoteTessoranConnectionRequest password_login(const Sshd& sshd, const TestUser& user) {
  auto c = login_of(sshd, user);
  c.auth_method = "password";
  c.password = user.password;
  return c;
}

records::RemoteTessoranConnectionRequest key_login(const Sshd& sshd, const TestUser& user) {
  auto c = login_of(sshd, user);
  c.auth_method = "ssh";
  c.ssh_private_key = user.private_key;
  return c;
}

void SshdTest::SetUp() {
  std::string why_not;
  auto found = running_sshd(why_not);
  if (!found) {
    // GTEST_SKIP returns from SetUp, so the fake host is never installed for a skipped test.
    GTEST_SKIP() << why_not;
  }
  sshd = *found;
  fake_host.home = home.path();
  fake_host.temp = temp.path();
  // The host is installed last, once home and temp point at the private folders.
  use_host_.emplace(fake_host);
}

ssh::SshSession SshdTest::open(const records::RemoteTessoranConnectionRequest& login) {
  auto session = ssh::open_ssh_session(login, ssh::kSshTimeout);
  if (!session) {
    throw std::runtime_error(session.error());
  }
  return *session;
}

std::string SshdTest::run_remote(const records::RemoteTessoranConnectionRequest& login,
                                 std::string_view command) {
  // Every call opens a fresh session of its own.
  auto output = ssh::run_remote_command(open(login), command);
  if (!output) {
    throw std::runtime_error(output.error());
  }
  return output->stdout_text;
}

std::filesystem::path SshdTest::known_hosts() const {
  return home.path() / ".ssh" / "known_hosts";
}

}  // namespace studio::testing
