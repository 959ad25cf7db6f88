/*
 * Starts a second sshd in the foreground (-D) with the harness's sshd_config on the chosen port,
 * logging to extra-sshd.log and writing no pid file. The constructor waits until the port accepts
 * connections, and the destructor stops the child with SIGTERM and reaps it.
 */
#include "support/extra_sshd.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/network.hpp"

extern char** environ;

namespace studio::testing {

ExtraSshd::ExtraSshd(const std::filesystem::path& harness, std::uint16_t port) {
  std::string config = (harness / "sshd_config").string();
  std::string port_text = std::to_string(port);
  std::vector<std::string> args{
      "/usr/sbin/sshd", "-D", "-f",           config, "-p",
      port_text,        "-o", "PidFile=none", "-E",   (harness / "extra-sshd.log").string()};
  std::vector<char*> argv;
  for (auto& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  // posix_spawn does no PATH search, so the absolute path is needed. A failed spawn leaves pid_ at
  // -1, which makes the destructor a no-op.
  if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    pid_ = -1;
  }
  // This makes up to 100 polls 50 ms apart, about 5 s. A timeout is not reported; the constructor
  // simply returns.
  for (int i = 0; i < 100 && !host::loopback_port_accepts(port); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

ExtraSshd::~ExtraSshd() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

}  // namespace studio::testing
