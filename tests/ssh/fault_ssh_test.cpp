// SSH link faults between this program and the real test sshd, made by the fault proxy of
// tests/support: each ends within its session time-out with a text that names what failed, and
// leaves no partial file on this machine. Each case prints one "fault table" line: what broke,
// how long the program took to give up, and the text it gave.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <random>
#include <thread>

#include "host/network.hpp"
#include "ssh/command.hpp"
#include "ssh/scp.hpp"
#include "ssh/session.hpp"
#include "support/dropping_port.hpp"
#include "support/fault_proxy.hpp"
#include "support/sshd.hpp"

namespace studio::ssh {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using testing::read_text;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

// The shortest session time-out that keeps keepalives meaningful (they go every 2 s at least).
constexpr std::chrono::seconds kFaultTimeout{5};

// The SHA-256 of a local file in hex, by the system's sha256sum.
std::string sha256_of_file(const std::filesystem::path& file) {
  std::string command = "sha256sum < " + shell_single_quote(file.string());
  std::string out(64, '\0');
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr)
    return "";
  out.resize(std::fread(out.data(), 1, out.size(), pipe));
  ::pclose(pipe);
  return out;
}

// Lowercase "fault" in the suite name: `ctest -L ssh -R fault` picks these cases.
class ssh_link_fault : public testing::SshdTest {
 protected:
  void SetUp() override {
    SshdTest::SetUp();
    if (IsSkipped())
      return;
    proxy.emplace(sshd.port);
  }

  records::RemoteTessoranConnectionRequest through_proxy(
      records::RemoteTessoranConnectionRequest login) const {
    login.port = proxy->port();
    return login;
  }

  SshSession open_through_proxy() {
    auto session =
        open_ssh_session(through_proxy(testing::password_login(sshd, sshd.cli)), kFaultTimeout);
    if (!session)
      throw std::runtime_error(session.error());
    return *session;
  }

  // Runs `what`, checks it ended within the time-out (with room for a loaded machine) and prints
  // the table line.
  template <class Run>
  std::string timed(std::string_view fault, Run&& what,
                    std::chrono::seconds bound = kFaultTimeout + std::chrono::seconds(5)) {
    auto start = Clock::now();
    std::string text = what();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    std::cout << "fault table | " << fault << " | " << took.count() << " ms | " << text << "\n";
    EXPECT_LT(took, bound) << fault << " took too long: " << text;
    return text;
  }

  // A port on 127.0.0.1 that nothing listens on.
  static std::uint16_t unused_port() {
    for (std::uint16_t port = 47000; port < 48000; ++port) {
      if (!host::loopback_port_accepts(port))
        return port;
    }
    return 1;
  }

  std::string remote_path(std::string_view name) const {
    return sshd.cli.home + "/" + std::string(name) + "-" + std::to_string(::getpid());
  }

  std::optional<testing::FaultProxy> proxy;
};

TEST_F(ssh_link_fault, NothingListening) {
  auto login = testing::password_login(sshd, sshd.cli);
  login.port = unused_port();
  auto text = timed("(1) nothing listening",
                    [&] { return open_ssh_session(login, kFaultTimeout).error(); });
  EXPECT_THAT(text, AllOf(StartsWith("failed to connect to 127.0.0.1:"),
                          HasSubstr("Tried SSH ports: " + std::to_string(*login.port)),
                          HasSubstr("Verify that the saved port is the SSH port")));
}

// A host whose address drops every packet: each connect attempt ends at its bound and counts as a
// timed-out one, which moves on to the next port. The fixed fallback ports are taken in a network
// namespace of the case's own.
TEST_F(ssh_link_fault, HostDropsEveryPacket) {
  constexpr const char* kHint =
      " Verify that the saved port is the SSH port and that the server is exposing OpenSSH on "
      "that port.";
  auto login = testing::password_login(sshd, sshd.cli);
  login.port = 22;
  auto why_not = testing::run_in_own_network([&] {
    // Only the last fallback port drops, under the program's own session time-out: the attempt
    // ends at the connect bound, long before the system would give up.
    {
      testing::DroppingPort on22022(22022);
      auto text = timed(
          "(9) host drops every packet, one port",
          [&] {
            auto opened = open_ssh_session(login, kSshTimeout);
            return opened ? "(no failure)" : opened.error();
          },
          kConnectAttemptLimit + std::chrono::seconds(5));
      EXPECT_EQ(text,
                std::string("failed to connect to 127.0.0.1:22022: Connection timed out Tried "
                            "SSH ports: 22, 2222, 22022.") +
                    kHint);
    }
    // Every port drops: each attempt waits the (short) session time-out, one after another.
    testing::DroppingPort on22(22);
    testing::DroppingPort on2222(2222);
    testing::DroppingPort on22022(22022);
    auto text = timed(
        "(9) host drops every packet, the fallback",
        [&] {
          auto opened = open_ssh_session(login, std::chrono::seconds(2));
          return opened ? "(no failure)" : opened.error();
        },
        std::chrono::seconds(6 + 5));
    EXPECT_EQ(text, std::string("failed to connect to 127.0.0.1:22022: Connection timed out Tried "
                                "SSH ports: 22, 2222, 22022.") +
                        kHint);
  });
  if (!why_not.empty())
    GTEST_SKIP() << why_not;
}

TEST_F(ssh_link_fault, ResetDuringTheHandshake) {
  // Past the client's banner, inside its key exchange.
  testing::FaultProxy resetting(sshd.port, "--reset-after-client-bytes 64");
  auto login = testing::password_login(sshd, sshd.cli);
  login.port = resetting.port();
  auto text = timed("(2) reset during the handshake",
                    [&] { return open_ssh_session(login, kFaultTimeout).error(); });
  // The handshake failure moves on to the fallback ports; the last attempt's text is given with
  // every port tried.
  EXPECT_THAT(text, HasSubstr("Tried SSH ports: " + std::to_string(resetting.port()) +
                              ", 22, 2222, 22022."));
}

TEST_F(ssh_link_fault, StallDuringACommand) {
  auto session = open_through_proxy();
  auto text = timed("(3) stall during a command", [&] {
    auto run = std::async(std::launch::async, [&] {
      return run_remote_command(session, "echo started; sleep 60; echo never");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    proxy->command("stall");
    auto output = run.get();
    return output ? "(no failure)" : output.error();
  });
  EXPECT_EQ(text, "failed to read remote stdout: the connection to 127.0.0.1:" +
                      std::to_string(proxy->port()) +
                      " stopped answering: nothing received for 5000 ms");
}

// A streamed step may stay silent for any length of time: only unanswered keepalives end it.
TEST_F(ssh_link_fault, StallDuringAStreamedStepIsEndedByKeepalive) {
  auto session = open_through_proxy();
  std::string seen;
  auto text = timed("(3) stall during a streamed install step", [&] {
    auto ended = run_remote_command_streaming(
        session, "echo step-started; sleep 60; echo never",
        [&](RemoteStream, std::string_view bytes) {
          seen.append(bytes);
          proxy->command("stall");
        },
        [] {});
    return ended ? "(no failure)" : ended.error();
  });
  EXPECT_EQ(seen, "step-started\n");
  EXPECT_EQ(text, "failed to read remote stdout: the connection to 127.0.0.1:" +
                      std::to_string(proxy->port()) +
                      " stopped answering: nothing received for 5000 ms");
}

TEST_F(ssh_link_fault, ResetInTheMiddleOfACommand) {
  auto session = open_through_proxy();
  auto text = timed("(4) reset in the middle of a command", [&] {
    auto run = std::async(std::launch::async, [&] {
      return run_remote_command(session, "echo started; sleep 60; echo never");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    proxy->command("reset");
    auto output = run.get();
    return output ? "(no failure)" : output.error();
  });
  EXPECT_THAT(text, StartsWith("failed to read remote stdout: [Session(-"));
}

// A slow link that keeps moving is not a dead one: each wait is bounded, not the whole transfer.
// Upload and download run at once on the one session, each direction at 20 KB/s.
// The kernel's send buffer holds much of the file, so the copy needs the SCP time-out of long
// remote work: a short one would end it while the link still drains. A quarter mebibyte each way
// keeps the case short (a whole mebibyte takes 52 s a direction at this rate).
TEST_F(ssh_link_fault, ThrottledScpUploadAndDownloadFinish) {
  auto opened =
      open_ssh_session(through_proxy(testing::password_login(sshd, sshd.cli)), kSshLongTimeout);
  ASSERT_TRUE(opened) << opened.error();
  auto& session = *opened;
  constexpr std::size_t kSize = 256 * 1024;
  std::string data(kSize, '\0');
  std::mt19937 random(7);
  for (auto& byte : data)
    byte = static_cast<char>(random());
  auto local_up = temp.path() / "up.bin";
  std::ofstream(local_up, std::ios::binary) << data;
  std::string up_path = remote_path("throttled-up");
  std::string down_path = remote_path("throttled-down");
  auto made = run_remote_command(session, "head -c " + std::to_string(kSize) + " /dev/urandom > " +
                                              shell_single_quote(down_path) + " && sha256sum " +
                                              shell_single_quote(down_path));
  ASSERT_TRUE(made) << made.error();
  proxy->command("throttle 20480");

  auto local_down = temp.path() / "down.bin";
  std::string text = timed(
      "(5) 20 KB/s, 256 KiB SCP upload and download at once",
      [&] {
        auto up = std::async(std::launch::async,
                             [&] { return scp_upload_file(session, local_up, up_path); });
        auto down = scp_download_file(session, down_path, local_down);
        auto uploaded = up.get();
        if (!uploaded)
          return uploaded.error();
        return down ? std::string("(both finished)") : down.error();
      },
      std::chrono::seconds(100));
  EXPECT_EQ(text, "(both finished)");
  auto sums = run_remote_command(session, "sha256sum " + shell_single_quote(up_path) +
                                              " && rm -f " + shell_single_quote(up_path) + " " +
                                              shell_single_quote(down_path));
  ASSERT_TRUE(sums) << sums.error();
  EXPECT_EQ(sums->exit_status, 0);
  EXPECT_EQ(read_text(local_down).size(), kSize);
  EXPECT_EQ(made->stdout_text.substr(0, 64), sha256_of_file(local_down));
  EXPECT_EQ(sums->stdout_text.substr(0, 64), sha256_of_file(local_up));
}

TEST_F(ssh_link_fault, ChangedHostKey) {
  // Another ed25519 key recorded for the proxy's address: the server's own no longer matches.
  auto keygen = std::system(
      ("ssh-keygen -q -t ed25519 -N '' -f " + (temp.path() / "other").string() + " >/dev/null")
          .c_str());
  ASSERT_EQ(keygen, 0);
  std::istringstream pub(read_text(temp.path() / "other.pub"));
  std::string type, blob;
  pub >> type >> blob;
  std::filesystem::create_directories(known_hosts().parent_path());
  std::ofstream(known_hosts()) << "[127.0.0.1]:" << proxy->port() << " " << type << " " << blob
                               << "\n";
  auto text = timed("(6) changed host key", [&] {
    return open_ssh_session(through_proxy(testing::password_login(sshd, sshd.cli)), kFaultTimeout)
        .error();
  });
  EXPECT_THAT(text,
              StartsWith("ssh host key verification failed for [127.0.0.1]:" +
                         std::to_string(proxy->port()) + ": the server's key does not match"));
}

TEST_F(ssh_link_fault, WrongPasswordAndWrongKey) {
  auto wrong_password = through_proxy(testing::password_login(sshd, sshd.cli));
  wrong_password.password = "not-" + sshd.cli.password;
  auto password_text = timed("(7) wrong password", [&] {
    return open_ssh_session(wrong_password, kFaultTimeout).error();
  });
  EXPECT_THAT(password_text, StartsWith("ssh password auth failed: [Session(-18)] "));

  auto wrong_key = through_proxy(testing::key_login(sshd, sshd.cli));
  wrong_key.ssh_private_key = sshd.bare.private_key;
  auto key_text =
      timed("(7) wrong key", [&] { return open_ssh_session(wrong_key, kFaultTimeout).error(); });
  EXPECT_THAT(key_text, StartsWith("ssh key auth failed: [Session(-"));
}

TEST_F(ssh_link_fault, ServerKilledDuringAnScpUpload) {
  auto session = open_through_proxy();
  auto local = temp.path() / "big.bin";
  std::ofstream(local, std::ios::binary) << std::string(4 << 20, 'k');
  std::string target = remote_path("killed-upload");
  // Slow enough that the upload is still going when the server dies.
  proxy->command("throttle 204800");
  auto text = timed("(8) server killed during an SCP upload", [&] {
    auto up =
        std::async(std::launch::async, [&] { return scp_upload_file(session, local, target); });
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    proxy->command("kill-server");
    auto uploaded = up.get();
    return uploaded ? "(no failure)" : uploaded.error();
  });
  EXPECT_THAT(text, StartsWith("failed to upload '" + local.string() + "' to '" + target + "': "));
  // The host survived: a new session works, and the partial remote file is removed by the caller.
  auto again = open_ssh_session(testing::password_login(sshd, sshd.cli), kFaultTimeout);
  ASSERT_TRUE(again) << again.error();
  auto cleaned = run_remote_command(*again, "rm -f " + shell_single_quote(target));
  ASSERT_TRUE(cleaned) << cleaned.error();
}

// A download cut off part-way leaves neither a partial file nor a temporary one, and an older file
// of that name survives it.
TEST_F(ssh_link_fault, DownloadCutOffLeavesNoPartialFile) {
  auto session = open_through_proxy();
  std::string source = remote_path("cut-download");
  auto made =
      run_remote_command(session, "head -c 4194304 /dev/zero > " + shell_single_quote(source));
  ASSERT_TRUE(made) << made.error();
  auto local = temp.path() / "kept.bin";
  std::ofstream(local) << "older";
  proxy->command("throttle 204800");
  auto text = timed("(4) reset during an SCP download", [&] {
    auto down =
        std::async(std::launch::async, [&] { return scp_download_file(session, source, local); });
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    proxy->command("reset");
    auto downloaded = down.get();
    return downloaded ? "(no failure)" : downloaded.error();
  });
  EXPECT_THAT(text,
              StartsWith("failed to download '" + source + "' to '" + local.string() + "': "));
  EXPECT_EQ(read_text(local), "older");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(temp.path()))
    ++entries;
  EXPECT_EQ(entries, 1u) << "a temporary file was left beside the target";
  auto again = open_ssh_session(testing::password_login(sshd, sshd.cli), kFaultTimeout);
  ASSERT_TRUE(again) << again.error();
  (void)run_remote_command(*again, "rm -f " + shell_single_quote(source));
}

}  // namespace
}  // namespace studio::ssh
