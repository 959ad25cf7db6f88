/*
 * Runs the registry stub script under python3, with a replies file and a JSON-lines request log in
 * `dir`. With `tls`, it first makes a self-signed certificate and key there using openssl. The
 * port comes from the first line the child prints to its stdout. write_replies can rewrite the
 * replies at any time, and requests() reads the log back. A setup failure is reported with
 * ADD_FAILURE and returns early instead of throwing. The destructor sends SIGTERM and reaps the
 * child.
 */
#pragma once

// The registry stand-in (tests/fixtures/registry-stub) as a child process for one test: HTTPS on
// 127.0.0.1 with a certificate made for the test (openssl req), canned replies written by the
// test, every request logged. Stopped when the object goes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace studio::testing {

class RegistryStub {
 public:
  // `dir`: a private folder for the certificate, the replies and the log.
  explicit RegistryStub(const std::filesystem::path& dir, bool tls = true) : dir_(dir) {
    // The replies file is written as an empty JSON array before the child is started with its
    // path.
    write_replies(nlohmann::json::array());
    std::vector<std::string> args = {
        "python3",   std::string(STUDIO_TEST_FIXTURES) + "/registry-stub",
        "--replies", replies_path(),
        "--log",     log_path()};
    if (tls) {
      const std::string command =
          "PATH=/usr/bin:/bin openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "
          "/CN=127.0.0.1 -addext "
          "subjectAltName=IP:127.0.0.1 -keyout '" +
          (dir / "key.pem").string() + "' -out '" + cert_path() + "' >/dev/null 2>&1";
      // PATH is pinned inside the shell command. The certificate's subject and subjectAltName are
      // the loopback IP that base() uses. On failure the constructor returns with no child and
      // port 0.
      if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "openssl could not make a certificate";
        return;
      }
      args.insert(args.end(), {"--tls", cert_path(), (dir / "key.pem").string()});
    }
    int out[2];
    if (::pipe(out) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    pid_ = ::fork();
    // The child points its stdout at the pipe so the port line reaches the parent. If execvp
    // fails, it exits with 127.
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> argv;
      for (auto& a : args) {
        argv.push_back(a.data());
      }
      argv.push_back(nullptr);
      ::execvp("python3", argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c = 0;
    // This blocks until the child prints a newline or closes its stdout. Only the first line is
    // read before the parent closes its end.
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
      line.push_back(c);
    }
    ::close(out[0]);
    // atoi gives 0 for text that is not a number, including the empty line left when the child
    // exited without printing.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
      ADD_FAILURE() << "the registry stub printed no port";
    }
  }

  ~RegistryStub() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  RegistryStub(const RegistryStub&) = delete;
  RegistryStub& operator=(const RegistryStub&) = delete;

  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string cert_path() const { return (dir_ / "cert.pem").string(); }

  void write_replies(const nlohmann::json& replies) const {
    std::ofstream(replies_path()) << replies.dump();
  }

  // The logged requests, oldest first.
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> entries;
    std::ifstream log(log_path());
    // Each log line must be one JSON object; nlohmann::json::parse throws on a malformed line.
    for (std::string line; std::getline(log, line);) {
      entries.push_back(nlohmann::json::parse(line));
    }
    return entries;
  }

 private:
  std::string replies_path() const { return (dir_ / "replies.json").string(); }
  std::string log_path() const { return (dir_ / "requests.jsonl").string(); }

  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace studio::testing
