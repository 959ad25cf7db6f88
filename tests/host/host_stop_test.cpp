// Ending a child once its output says enough (ProcessSpec::stop_when).

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "host/host.hpp"

namespace studio::host {
namespace {

// The script's $1 is the mark path, because sh -c takes "sh" as $0. The background subshell
// touches that path after a second, so a stop that ended only the shell and not what it started
// would leave the file behind.
TEST(HostProcessStop, EndsTheChildAndWhatItStartedOnceTheOutputSaysEnough) {
  // The child would print forever; what it started in the background would leave a mark later.
  const std::string mark =
      (std::filesystem::temp_directory_path() / ("host-stop-" + std::to_string(::getpid())))
          .string();
  ProcessSpec spec{.program = "/bin/sh",
                   .args = {"-c",
                            "(sleep 1; touch \"$1\") & i=0; while :; do i=$((i+1)); echo line $i; "
                            "done",
                            "sh", mark}};
  int asked = 0;
  // run hands the callback the output gathered so far. The count, captured by reference, shows the
  // callback was consulted before the run ended.
  spec.stop_when = [&](const ProcessOutput& so_far) {
    ++asked;
    return so_far.stdout_bytes.find("line 1000\n") != std::string::npos;
  };
  const auto start = std::chrono::steady_clock::now();
  auto out = native().run(spec);
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(out->stopped);
  // The exit code is 128 plus the signal number, so a stopped child is reported as killed by
  // signal 9.
  EXPECT_EQ(out->exit_code, 128u + 9u);
  EXPECT_NE(out->stdout_bytes.find("line 1000\n"), std::string::npos);
  EXPECT_GT(asked, 0);
  // Waits past the background child's one-second sleep, so a survivor would have made the mark by
  // now.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(std::filesystem::exists(mark)) << "the background child outlived the stop";
  std::filesystem::remove(mark);
}

TEST(HostProcessStop, AChildThatEndsFirstIsNotStopped) {
  ProcessSpec spec{.program = "/bin/sh", .args = {"-c", "echo one; echo two >&2; exit 3"}};
  spec.stop_when = [](const ProcessOutput& so_far) {
    return so_far.stdout_bytes.find("never") != std::string::npos;
  };
  auto out = native().run(spec);
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_FALSE(out->stopped);
  EXPECT_EQ(out->exit_code, 3u);
  EXPECT_EQ(out->stdout_bytes, "one\n");
  EXPECT_EQ(out->stderr_bytes, "two\n");
}

}  // namespace
}  // namespace studio::host
