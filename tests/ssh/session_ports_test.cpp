// The port fallback (22, 2222, 22022) needs those fixed ports, so this program runs inside a
// network namespace of its own (tests/support/in-netns), where it starts extra servers with the
// test harness's configuration on the ports each case needs.

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "ssh/command.hpp"
#include "support/sshd.hpp"

extern char** environ;

namespace studio::ssh {
namespace {

using ::testing::HasSubstr;
using testing::read_text;
using ::testing::StartsWith;

bool accepts(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// An sshd with the harness's configuration on `port`, for the life of the object.
class ExtraSshd {
 public:
  // Runs sshd in the foreground (-D), so the spawned pid is the server itself and can be stopped
  // later. It polls up to 100 times at 50 ms (5 s) for the port to accept and returns anyway if it
  // never does. A failed spawn leaves pid_ at -1.
  ExtraSshd(const std::filesystem::path& harness, std::uint16_t port) {
    std::string config = (harness / "sshd_config").string();
    std::string port_text = std::to_string(port);
    std::vector<std::string> args{
        "/usr/sbin/sshd", "-D", "-f",           config, "-p",
        port_text,        "-o", "PidFile=none", "-E",   (harness / "extra-sshd.log").string()};
    std::vector<char*> argv;
    for (auto& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    for (int i = 0; i < 100 && !accepts(port); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // SIGTERM followed by waitpid reaps the child, so no server outlives the object.
  ~ExtraSshd() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

// Accepts connections on `port` and closes them at once: a port that speaks no SSH.
class Mute {
 public:
  // SO_REUSEADDR lets the port be bound again right after an earlier listener on it has closed.
  // The thread accepts and closes each connection until accept fails.
  explicit Mute(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 8);
    thread_ = std::thread([this] {
      for (;;) {
        int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0)
          return;
        ::close(client);
      }
    });
  }
  // shutdown makes the blocked accept fail, which ends the thread. Joining before that would wait
  // forever.
  ~Mute() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }

 private:
  int fd_ = -1;
  std::thread thread_;
};

class SshPortsTest : public testing::SshdTest {
 protected:
  void SetUp() override {
    // The skip is decided before the base SetUp, so no harness sshd is started for a case that
    // will not run.
    if (std::getenv("STUDIO_IN_NETNS") == nullptr) {
      GTEST_SKIP() << "runs only inside its own network namespace (tests/support/in-netns)";
    }
    SshdTest::SetUp();
  }

  records::RemoteTessoranConnectionRequest login(std::uint16_t port) {
    auto c = testing::password_login(sshd, sshd.cli);
    c.port = port;
    return c;
  }
};

constexpr const char* kHint =
    " Verify that the saved port is the SSH port and that the server is exposing OpenSSH on that "
    "port.";

// When nothing listens on any port, the error is the last attempt's, followed by every port tried
// in order. A saved port outside the fixed list, such as 2200, is tried first.
TEST_F(SshPortsTest, EveryPortRefusedNamesThemAllInOrder) {
  auto from22 = open_ssh_session(login(22), kSshTimeout);
  ASSERT_FALSE(from22);
  EXPECT_EQ(from22.error(),
            fmt::format("failed to connect to 127.0.0.1:22022: Connection refused Tried SSH "
                        "ports: 22, 2222, 22022.{}",
                        kHint));
  auto from2200 = open_ssh_session(login(2200), kSshTimeout);
  ASSERT_FALSE(from2200);
  EXPECT_THAT(from2200.error(), HasSubstr(" Tried SSH ports: 2200, 22, 2222, 22022."));
}

// Port 22 is refused and 2222 answers. The session reports the port it really used, and the host
// key is recorded under the bracketed name for 2222.
TEST_F(SshPortsTest, ARefusedPortMovesOnToTheNextOne) {
  ExtraSshd on2222(sshd.dir, 2222);
  auto session = open_ssh_session(login(22), kSshTimeout);
  ASSERT_TRUE(session) << session.error();
  EXPECT_EQ(session->port(), 2222);
  EXPECT_EQ(run_remote_command(*session, "echo ok")->stdout_text, "ok\n");
  EXPECT_THAT(read_text(known_hosts()), StartsWith("[127.0.0.1]:2222 ssh-ed25519 "));
}

// A port that accepts and then closes counts like a refusal. 2222 is refused too, so 22022 is
// used.
TEST_F(SshPortsTest, APortThatSpeaksNoSshMovesOnToo) {
  Mute on22(22);
  ExtraSshd on22022(sshd.dir, 22022);
  auto session = open_ssh_session(login(22), kSshTimeout);
  ASSERT_TRUE(session) << session.error();
  EXPECT_EQ(session->port(), 22022);
}

// known_hosts holds another key under the bare name that port 22 uses. The mismatch ends the
// attempt without trying 2222, even though a server runs there, and the error lists no ports.
TEST_F(SshPortsTest, AChangedHostKeyStopsTheFallback) {
  ExtraSshd on22(sshd.dir, 22);
  ExtraSshd on2222(sshd.dir, 2222);
  std::filesystem::create_directories(known_hosts().parent_path());
  std::istringstream other(read_text(sshd.dir / "other_host_ed25519.pub"));
  std::string type, blob;
  other >> type >> blob;
  std::ofstream(known_hosts()) << "127.0.0.1 " << type << " " << blob << "\n";

  auto session = open_ssh_session(login(22), kSshTimeout);
  ASSERT_FALSE(session);
  EXPECT_THAT(session.error(), StartsWith("ssh host key verification failed for 127.0.0.1:"));
  EXPECT_THAT(session.error(), ::testing::Not(HasSubstr("Tried SSH ports")));
}

}  // namespace
}  // namespace studio::ssh
