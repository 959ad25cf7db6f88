// A writer killed at any moment must leave a configuration file that parses and backup copies that
// are each one complete earlier version.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <random>
#include <set>

#include "runtime/config_document.hpp"
#include "temp_dir.hpp"

extern char** environ;

namespace studio::exec {
namespace {

namespace fs = std::filesystem;

// The version number of a document written by config_writer_loop, after checking that its
// payload is the one that version writes.
std::uint64_t checked_version(const TessoranConfig& config, const fs::path& where) {
  EXPECT_TRUE(config.is_object()) << where;
  std::uint64_t n = config.value("n", std::uint64_t{0});
  std::string payload = config.value("payload", std::string());
  EXPECT_EQ(payload, std::string(20000 + (n % 50) * 400, static_cast<char>('a' + n % 26)))
      << where << " holds a mixed or cut version " << n;
  return n;
}

std::uint64_t read_version(const fs::path& path) {
  auto config = read_local_config(path);
  EXPECT_TRUE(config.has_value()) << config.error();
  return config ? checked_version(*config, path) : 0;
}

pid_t start_writer(const fs::path& config_path) {
  std::string program = CONFIG_WRITER_LOOP;
  std::string argument = config_path.string();
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  return pid;
}

TEST(ConfigCrash, KilledWriterLeavesCompleteFileAndBackups) {
  testing::TempDir home;
  fs::path path = config_path_in(home.path());
  std::uint64_t last_seen = 0;
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 6; ++round) {
    pid_t writer = start_writer(path);
    ASSERT_GT(writer, 0);
    // Read while it writes: every read sees a whole version, never going backwards. Kill it a
    // little while after it has made some progress, at a different moment each round.
    std::uint64_t goal = last_seen + 3;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::optional<std::chrono::steady_clock::time_point> kill_at;
    while (!kill_at || std::chrono::steady_clock::now() < *kill_at) {
      if (fs::exists(path)) {
        std::uint64_t n = read_version(path);
        EXPECT_GE(n, last_seen);
        last_seen = n;
      }
      if (!kill_at && (last_seen >= goal || std::chrono::steady_clock::now() > deadline)) {
        kill_at = std::chrono::steady_clock::now() +
                  std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40000)(random));
      }
    }
    ASSERT_EQ(::kill(writer, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
  }

  std::uint64_t final_version = read_version(path);
  ASSERT_GE(final_version, 12u) << "the writer made too little progress to test anything";
  std::set<std::uint64_t> backed_up;
  for (const auto& entry : fs::directory_iterator(path.parent_path())) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with("tessoran.backup-") || !name.ends_with(".json")) {
      continue;
    }
    backed_up.insert(read_version(entry.path()));
  }
  // Every version the file held before the last one was copied by the save that replaced it.
  for (std::uint64_t n = 1; n < final_version; ++n) {
    EXPECT_TRUE(backed_up.contains(n)) << "no backup copy of version " << n;
  }
  EXPECT_FALSE(backed_up.contains(final_version + 1));
}

}  // namespace
}  // namespace studio::exec
