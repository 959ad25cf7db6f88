#pragma once

// The code host's stand-in (tests/fixtures/release-server) for one test: started on a free
// loopback port with a throw-away certificate, answering from a reply file the test writes, and
// logging every request it got.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace studio::testing {

class ReleaseServer {
 public:
  explicit ReleaseServer(const std::filesystem::path& folder) : folder_(folder) {
    std::filesystem::create_directories(folder_);
    std::string program = std::string(STUDIO_TEST_FIXTURES) + "/release-server";
    std::string dir = folder_.string();
    std::vector<char*> argv = {program.data(), dir.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid_ != 0 && !std::filesystem::exists(folder_ / "port") &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(folder_ / "port");
    in >> port_;
    if (port_ == 0) {
      ADD_FAILURE() << "the release server did not start";
    }
  }

  ~ReleaseServer() {
    if (pid_ != 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }

  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::filesystem::path ca_file() const { return folder_ / "cert.pem"; }

  // The answer to every later request: {"status", "body" or "json", "delayMs"}.
  void reply(const nlohmann::json& answer) const {
    std::ofstream(folder_ / "reply.json.tmp") << answer.dump();
    std::filesystem::rename(folder_ / "reply.json.tmp", folder_ / "reply.json");
  }

  // Each request so far: {"method", "path", "headers"}.
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> seen;
    std::ifstream log(folder_ / "requests.jsonl");
    for (std::string line; std::getline(log, line);) {
      seen.push_back(nlohmann::json::parse(line));
    }
    return seen;
  }

 private:
  std::filesystem::path folder_;
  pid_t pid_ = 0;
  int port_ = 0;
};

}  // namespace studio::testing
