// Where the application finds its resource folder when nobody tells it one.

#include "app/app.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "host/host.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;

TEST(ResourcesDir, OverrideOrBesideTheExecutableOrTheSourceTree) {
  testing::TempDir resources;
  testing::FakeHost fake;
  fake.vars[kResourcesEnvVar] = resources.path().string();
  host::ScopedHostForTesting use(fake);
  EXPECT_EQ(default_resource_dir().value(), resources.path());
  EXPECT_EQ(App().resource_path("scripts/install/linux").value(),
            resources.path() / "scripts" / "install" / "linux");

  // Unset or empty: "resources" beside the program; test programs have none, so the source tree.
  ASSERT_FALSE(fs::exists(fs::read_symlink("/proc/self/exe").parent_path() / "resources"));
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(""), std::optional<std::string>()}) {
    fake.vars[kResourcesEnvVar] = value;
    EXPECT_EQ(default_resource_dir().value(), fs::path(STUDIO_SOURCE_DIR));
  }
}

TEST(ResourcesDir, BuildTreeLinksTheSourceScripts) {
  fs::path link = fs::path(STUDIO_BINARY_DIR) / "resources" / "scripts";
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), fs::path(STUDIO_SOURCE_TREE) / "scripts");
}

}  // namespace
}  // namespace studio
