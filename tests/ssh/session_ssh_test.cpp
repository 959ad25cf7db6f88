// Opening sessions against the real test sshd: logins, refusals, host keys, sharing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "ssh/command.hpp"
#include "ssh/session.hpp"
#include "support/sentinels.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

namespace studio::ssh {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::read_text;
using ::testing::StartsWith;

// Adds helpers on top of the shared server fixture: the remote user name, the server's host key as
// a known_hosts line, the bracketed host name, and a count of what is left in the per-test
// temporary folder.
class SshSessionTest : public testing::SshdTest {
 protected:
  // Runs `id -un` over the session and returns its standard output, which ends in a line feed. On
  // failure it returns the error text instead, so a failed command shows up as a mismatch in the
  // caller's comparison and the test does not stop there.
  std::string whoami(const SshSession& session) {
    auto output = run_remote_command(session, "id -un");
    return output ? output->stdout_text : output.error();
  }

  // The server's key as a known_hosts line for `name`.
  std::string server_key_line(const std::string& name, const char* file = "host_ed25519.pub") {
    // A .pub file holds type, key and comment separated by blanks. Reading two words keeps the
    // type and the key and drops the comment, which is the form a recorded known_hosts line takes.
    std::istringstream pub(read_text(sshd.dir / file));
    std::string type, blob;
    pub >> type >> blob;
    return name + " " + type + " " + blob;
  }

  std::string bracket_name() const { return "[" + sshd.host + "]:" + std::to_string(sshd.port); }

  // Counts the entries directly under the per-test temporary folder. The tests expect zero, which
  // shows that a key file written for a login is removed whether the login succeeded or was
  // refused.
  std::size_t files_in_temp() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(temp.path()),
                                                  std::filesystem::directory_iterator()));
  }
};

TEST_F(SshSessionTest, PasswordAndKeyLoginsReachTheirUser) {
  auto with_blanks = testing::password_login(sshd, sshd.bare);
  // The padded password still reaches the bare user, so the session trims blanks around a password
  // before it uses it.
  with_blanks.password = "  " + sshd.bare.password + "\t";
  auto shouting_key = testing::key_login(sshd, sshd.cli);
  // The method is matched after trimming and regardless of case. The key and host below also get
  // surrounding line feeds and blanks that must be stripped just the same.
  shouting_key.auth_method = " SSH ";
  shouting_key.ssh_private_key = "\n" + sshd.cli.private_key + "\n\n\n";
  shouting_key.host = " " + sshd.host + " ";

  // Each pair is a login and the user that `id -un` must report. Using both users and both methods
  // shows that each login reaches its own account.
  for (const auto& [login, user] :
       std::vector<std::pair<records::RemoteTessoranConnectionRequest, std::string>>{
           {testing::password_login(sshd, sshd.cli), sshd.cli.name},
           {with_blanks, sshd.bare.name},
           {testing::key_login(sshd, sshd.bare), sshd.bare.name},
           {shouting_key, sshd.cli.name},
       }) {
    auto session = open_ssh_session(login, kSshTimeout);
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(whoami(*session), user + "\n");
  }
  EXPECT_EQ(files_in_temp(), 0u) << "the session key file must be gone after a key login";
}

TEST_F(SshSessionTest, RefusalsSayWhatWentWrong) {
  struct Case {
    const char* what;
    records::RemoteTessoranConnectionRequest login;
    std::string text;  // the whole text, or its start when it ends in ": "
  };
  auto wrong_password = testing::password_login(sshd, sshd.cli);
  wrong_password.password = "not-" + sshd.cli.password;
  auto blank_password = testing::password_login(sshd, sshd.cli);
  // A password made only of blanks counts as none and gets the same message as a missing one.
  blank_password.password = " \n ";
  auto no_password = testing::password_login(sshd, sshd.cli);
  // With neither a method nor a password set, the request is handled as password auth and asks for
  // the password.
  no_password.auth_method.reset();
  no_password.password.reset();
  auto blank_key = testing::key_login(sshd, sshd.cli);
  blank_key.ssh_private_key = "\n\t ";
  auto someone_elses_key = testing::key_login(sshd, sshd.cli);
  someone_elses_key.ssh_private_key = sshd.bare.private_key;
  auto broken_key = testing::key_login(sshd, sshd.cli);
  broken_key.ssh_private_key = testing::sentinels().private_key;
  auto blank_host = testing::password_login(sshd, sshd.cli);
  blank_host.host = "  ";
  auto blank_user = testing::password_login(sshd, sshd.cli);
  blank_user.username = "\t";

  // A case whose text ends in ": " is matched by its start, because the library supplies the rest.
  // All other cases must match the whole error text.
  for (const auto& c : std::vector<Case>{
           {"wrong password", wrong_password,
            "ssh password auth failed: [Session(-18)] Authentication failed (username/password)"},
           {"blank password", blank_password, "password is required for password auth"},
           {"no method, no password", no_password, "password is required for password auth"},
           {"blank key", blank_key, "ssh private key is required for ssh auth"},
           {"key of another user", someone_elses_key, "ssh key auth failed: "},
           {"unreadable key", broken_key, "ssh key auth failed: "},
           {"blank host", blank_host, "remote host is required"},
           {"blank user", blank_user, "remote username is required"},
       }) {
    auto session = open_ssh_session(c.login, kSshTimeout);
    ASSERT_FALSE(session) << c.what;
    if (c.text.ends_with(": ")) {
      EXPECT_THAT(session.error(), StartsWith(c.text)) << c.what;
    } else {
      EXPECT_EQ(session.error(), c.text) << c.what;
    }
    // Whatever the cause of a refusal, the message must never echo the password or any private key
    // text.
    EXPECT_THAT(session.error(), Not(HasSubstr(sshd.cli.password))) << c.what;
    EXPECT_THAT(session.error(), Not(HasSubstr("PRIVATE KEY"))) << c.what;
  }
  EXPECT_EQ(files_in_temp(), 0u) << "no key file may stay behind after a refused key";
}

TEST_F(SshSessionTest, FirstUseRecordsTheHostAndLaterUseChecksIt) {
  auto known_hosts = SshdTest::known_hosts();
  std::filesystem::create_directories(known_hosts.parent_path());
  std::filesystem::permissions(known_hosts.parent_path(), std::filesystem::perms::owner_all);
  // A line the library cannot read, and one without a final line feed: both stay as they were.
  std::string earlier = "@cert-authority *.example ssh-ed25519 AAAA\nnot a host line";
  // The text is written without a final line feed. The expected text below shows that the session
  // adds one before appending and leaves both earlier lines as they were.
  std::ofstream(known_hosts) << earlier;

  open(testing::password_login(sshd, sshd.cli));
  // After the first login the file holds the earlier text, the added line feed, and one new line
  // with the server's key under its bracketed name.
  EXPECT_EQ(read_text(known_hosts), earlier + "\n" + server_key_line(bracket_name()) + "\n");

  // A second login, with the other user and the other method, finds the host already recorded and
  // must leave the file exactly as it was.
  open(testing::key_login(sshd, sshd.bare));
  EXPECT_EQ(read_text(known_hosts), earlier + "\n" + server_key_line(bracket_name()) + "\n")
      << "a known host is not recorded twice";
}

// With no .ssh folder in the private home, the first login creates it with mode 0700 and creates
// known_hosts with mode 0600.
TEST_F(SshSessionTest, MakesAPrivateSshFolderWhenThereIsNone) {
  open(testing::password_login(sshd, sshd.cli));
  EXPECT_EQ(testing::mode_of(home.path() / ".ssh"), 0700u);
  EXPECT_EQ(testing::mode_of(known_hosts()), 0600u);
}

TEST_F(SshSessionTest, AChangedHostKeyIsRefusedWithoutTryingOtherPorts) {
  auto known_hosts = SshdTest::known_hosts();
  std::filesystem::create_directories(known_hosts.parent_path());
  // The bad line first: a file the library's own reader would stop at.
  std::string recorded =
      "garbage line\n" + server_key_line(bracket_name(), "other_host_ed25519.pub") + "\n";
  std::ofstream(known_hosts) << recorded;

  auto session = open_ssh_session(testing::password_login(sshd, sshd.cli), kSshTimeout);
  ASSERT_FALSE(session);
  EXPECT_THAT(session.error(),
              StartsWith("ssh host key verification failed for " + bracket_name() + ":"));
  EXPECT_THAT(session.error(), HasSubstr(known_hosts.string()));
  // A changed host key is a final refusal. The error has no "Tried SSH ports" summary, so no
  // fallback port was attempted.
  EXPECT_THAT(session.error(), Not(HasSubstr("Tried SSH ports")));
  EXPECT_EQ(read_text(known_hosts), recorded) << "a refused key must not be recorded";
}

// An entry under the bare host name stands for port 22 only. The server listens elsewhere, so the
// mismatched key must not apply, and `open` must succeed; it throws on failure, which fails the
// test.
TEST_F(SshSessionTest, AKeyRecordedForPort22DoesNotStandForAnotherPort) {
  auto known_hosts = SshdTest::known_hosts();
  std::filesystem::create_directories(known_hosts.parent_path());
  std::ofstream(known_hosts) << server_key_line(sshd.host, "other_host_ed25519.pub") << "\n";
  open(testing::password_login(sshd, sshd.cli));
}

TEST_F(SshSessionTest, FourSessionsAtOnceRecordTheNewHostOnce) {
  std::vector<std::string> answers(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // Even values of i use the cli user's password and odd values use the bare user's key. Each
    // thread writes only its own slot of `answers`, so no lock is needed.
    threads.emplace_back([&, i] {
      auto login =
          i % 2 ? testing::key_login(sshd, sshd.bare) : testing::password_login(sshd, sshd.cli);
      auto session = open_ssh_session(login, kSshTimeout);
      if (!session) {
        answers[i] = session.error();
        return;
      }
      // The sleep keeps the four sessions open at the same time. Echoing i shows that each output
      // came from its own session.
      auto output = run_remote_command(*session, "sleep 0.3; echo " + std::to_string(i));
      answers[i] = output ? output->stdout_text : output.error();
    });
  }
  for (auto& thread : threads)
    thread.join();
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(answers[i], std::to_string(i) + "\n");
  // All four sessions found the host new at about the same time, yet known_hosts ends with exactly
  // one line for it.
  EXPECT_EQ(read_text(known_hosts()), server_key_line(bracket_name()) + "\n");
}

TEST_F(SshSessionTest, ACopyKeepsTheSessionOpenAfterTheOriginalIsGone) {
  std::optional<SshSession> original = open(testing::password_login(sshd, sshd.cli));
  // A copy shares the open connection. holders() counts the copies alive: 2 here, then 1 once the
  // original is reset, and the remaining copy still runs commands.
  SshSession copy = *original;
  EXPECT_EQ(copy.holders(), 2);
  original.reset();
  EXPECT_EQ(copy.holders(), 1);
  EXPECT_EQ(whoami(copy), sshd.cli.name + "\n");
  EXPECT_EQ(copy.port(), sshd.port);
}

}  // namespace
}  // namespace studio::ssh
