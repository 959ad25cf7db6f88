/*
 * Runs the Python fault proxy as a child, with one pipe on its stdin and another on its stdout.
 * The constructor reads the "port N" line the script announces. command() writes one line and
 * waits for a reply starting with "done ". The destructor closes both pipe ends, then kills and
 * reaps the child. All replies are read through read_line, one byte at a time.
 */
#include "support/fault_proxy.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace studio::testing {

FaultProxy::FaultProxy(std::uint16_t target_port, std::string_view options) {
  std::vector<std::string> args{"python3", STUDIO_SOURCE_TREE "/tests/support/fault_proxy.py",
                                std::to_string(target_port)};
  std::istringstream words{std::string(options)};
  // Options are split on whitespace, so no single option word can contain a space.
  for (std::string word; words >> word;)
    args.push_back(word);
  std::vector<char*> argv;
  for (auto& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  int in[2];
  int out[2];
  // O_CLOEXEC keeps the pipe ends out of the exec'd child. The dup2 copies on descriptors 0 and 1
  // do not carry the flag, so the child keeps them.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error("fault proxy: no pipes");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  int rc = ::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  to_proxy_ = in[1];
  from_proxy_ = out[0];
  // Because the parent has already closed the child's ends, read_line sees end of file if the
  // script exits, rather than blocking.
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("fault proxy: python3 did not start");
  }
  std::string line = read_line();
  if (!line.starts_with("port "))
    throw std::runtime_error("fault proxy: no port announced: " + line);
  // An announcement of "port 40123" gives "40123" from substr(5). stoi throws when no number
  // follows.
  port_ = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
}

FaultProxy::~FaultProxy() {
  if (to_proxy_ >= 0)
    ::close(to_proxy_);
  if (from_proxy_ >= 0)
    ::close(from_proxy_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void FaultProxy::command(std::string_view line) {
  std::string text = std::string(line) + "\n";
  if (::write(to_proxy_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    throw std::runtime_error("fault proxy: command not sent");
  std::string answer = read_line();
  if (!answer.starts_with("done "))
    throw std::runtime_error("fault proxy: command not applied: " + answer);
}

std::string FaultProxy::read_line() {
  std::string line;
  char c;
  // The loop stops at a newline or when read returns anything but 1, and gives back what it read
  // so far. An empty line then fails the prefix checks in the callers.
  while (::read(from_proxy_, &c, 1) == 1 && c != '\n')
    line.push_back(c);
  return line;
}

}  // namespace studio::testing
