// A child's standard input given as text: written while the output is drained, whatever order
// the child reads and writes in.

#include <gtest/gtest.h>

#include <string>

#include "host/host.hpp"

namespace studio::host {
namespace {

ProcessOutput run_ok(ProcessSpec spec) {
  auto out = native().run(spec);
  EXPECT_TRUE(out.has_value()) << out.error();
  return out.value_or(ProcessOutput{});
}

ProcessSpec shell(std::string script, std::string input) {
  ProcessSpec spec{.program = "/bin/sh", .args = {"-c", std::move(script)}};
  spec.stdin_text = std::move(input);
  return spec;
}

// Several times what a pipe holds in each direction: writing all input first, or reading all
// output first, would leave parent and child waiting on each other.
std::string large_text() {
  std::string text;
  for (int i = 0; text.size() < 6 * 1024 * 1024; ++i) {
    text += "line " + std::to_string(i) + " \xE7\x99\xBB\n";
  }
  return text;
}

TEST(HostStdin, LargeInputComesBackWhileItIsStillBeingWritten) {
  const std::string text = large_text();
  auto out = run_ok(shell("cat; echo done >&2", text));
  EXPECT_EQ(out.exit_code, 0u);
  EXPECT_TRUE(out.stdout_bytes == text) << out.stdout_bytes.size() << " of " << text.size();
  EXPECT_EQ(out.stderr_bytes, "done\n");
}

TEST(HostStdin, AChildThatWritesBeforeItReads) {
  const std::string text = large_text();
  auto out = run_ok(shell("head -c 3000000 /dev/zero; wc -c", text));
  EXPECT_EQ(out.exit_code, 0u);
  ASSERT_GE(out.stdout_bytes.size(), 3000000u);
  EXPECT_EQ(out.stdout_bytes.substr(3000000), std::to_string(text.size()) + "\n");
}

TEST(HostStdin, InputTheChildNeverReadsIsDropped) {
  // The child is gone (or has closed its input) while most of the input is unwritten: the
  // write fails with a broken pipe, which must neither kill this process nor fail the run.
  for (const char* script : {"exit 7", "exec 0<&-; sleep 0.2; exit 7"}) {
    auto out = run_ok(shell(script, large_text()));
    EXPECT_EQ(out.exit_code, 7u) << script;
  }
}

TEST(HostStdin, TheInputEndsAfterTheText) {
  EXPECT_EQ(run_ok(shell("cat; echo end", "")).stdout_bytes, "end\n");
  EXPECT_EQ(run_ok(shell("read a; read b || echo \"eof after $a\"", "first\n")).stdout_bytes,
            "eof after first\n");
}

TEST(HostStdin, WithoutTextTheInputIsEmpty) {
  ProcessSpec spec{.program = "/bin/sh", .args = {"-c", "cat; echo end"}};
  EXPECT_EQ(run_ok(spec).stdout_bytes, "end\n");
}

}  // namespace
}  // namespace studio::host
