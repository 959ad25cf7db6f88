#pragma once

// One more OpenSSH server with the test harness's configuration (users, host key) on a port of the
// test's choosing, for programs in a network namespace of their own that need fixed ports.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>

namespace studio::testing {

// Runs for the life of the object; the constructor returns once the port accepts connections (or
// after 5 s). Its log is extra-sshd.log in the harness folder.
class ExtraSshd {
 public:
  ExtraSshd(const std::filesystem::path& harness, std::uint16_t port);
  ExtraSshd(const ExtraSshd&) = delete;
  ExtraSshd& operator=(const ExtraSshd&) = delete;
  ~ExtraSshd();

 private:
  pid_t pid_ = -1;
};

}  // namespace studio::testing
