#pragma once

// Where the program asks one outside service over HTTPS: the service's base address, fixed in the
// program, and the CA file its certificate is checked against (the system's store unless a test
// hands in its own). Only tests and studio-invoke's doors ever point it elsewhere.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace studio::host {

class HttpsEndpoint {
 public:
  struct Target {
    // An https address without a final "/".
    std::string base;
    std::optional<std::filesystem::path> ca_file;
  };

  explicit HttpsEndpoint(std::string base);
  HttpsEndpoint(const HttpsEndpoint&) = delete;
  HttpsEndpoint& operator=(const HttpsEndpoint&) = delete;

  // A copy taken under the lock, so a request never sees half of a change.
  Target current() const;

  // Tests and studio-invoke only. Final "/" characters of the base are dropped.
  void set_base_for_testing(std::string base);
  void set_ca_file_for_testing(std::optional<std::filesystem::path> ca_file);
  // Back to the program's own address and the system's store.
  void reset_for_testing();

 private:
  const std::string built_in_base_;
  mutable std::mutex mutex_;
  Target target_;
};

}  // namespace studio::host
