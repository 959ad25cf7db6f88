#pragma once

// What the backup tests share beyond tests/support/: archives made with the real tar, an App over
// chosen folders, and a host that notes which children its stop rule ended.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "host/host.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"

namespace studio::testing {

// A FakeHost (forwarding to this machine) that also notes, for each child, whether its
// ProcessSpec::stop_when ended it.
class StopNotingHost : public FakeHost {
 public:
  Result<host::ProcessOutput> run(const host::ProcessSpec& spec) const override {
    auto ran = FakeHost::run(spec);
    stopped.push_back(ran && ran->stopped);
    return ran;
  }
  mutable std::vector<bool> stopped;
};

// A gzip-compressed archive at `archive` of the files given as (member path, content), in order;
// the test fails when tar does.
inline void make_archive(const std::filesystem::path& archive,
                         const std::vector<std::pair<std::string, std::string>>& members) {
  TempDir staging;
  std::filesystem::create_directories(archive.parent_path());
  std::vector<std::string> args{"-czf", archive.string(), "--"};
  for (const auto& [member, content] : members) {
    write_text(staging.path() / member, content);
    args.push_back(member);
  }
  auto ran = host::native().run(
      {.program = "tar", .args = std::move(args), .working_dir = staging.path().string()});
  ASSERT_TRUE(ran.has_value()) << ran.error();
  ASSERT_EQ(ran->exit_code, 0u) << ran->stderr_bytes;
}

// An App whose data folder is `data` and whose resource folder is `resources` (the source tree,
// with the shipped scripts, when not given).
inline App app_with(const std::filesystem::path& data,
                    std::optional<std::filesystem::path> resources = std::nullopt) {
  AppParts parts;
  parts.app_data_dir = data;
  parts.resource_dir = [dir = resources.value_or(
                            STUDIO_SOURCE_TREE)]() -> Result<std::filesystem::path> { return dir; };
  return App(std::move(parts));
}

}  // namespace studio::testing
