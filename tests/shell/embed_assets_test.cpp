/*
 * Runs the asset-embedding tool as a child process on a fixture folder and checks the C++ table it
 * writes. The table must hold one entry per file, giving its compressed array and original size,
 * plus a policy source expression for each script the page uses. A folder with no page must make
 * the tool fail and leave no output file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace studio::shell {
namespace {

namespace fs = std::filesystem;

// Path of the built tool in the build tree; run_tool quotes it so that spaces in the path do not
// split the command.
const std::string kTool = std::string(STUDIO_BINARY_DIR) + "/src/shell/window/studio-embed-assets";

int run_tool(const fs::path& folder, const fs::path& output) {
  std::string command =
      "'" + kTool + "' '" + folder.string() + "' '" + output.string() + "' 2>/dev/null";
  // Returns system()'s raw status, so tests only compare it with zero; the tool's stderr is
  // discarded.
  return std::system(command.c_str());
}

TEST(EmbedAssets, TablesEveryFileAndHashesThePagesScripts) {
  testing::TempDir dir;
  fs::path output = dir.path() / "table.cpp";
  ASSERT_EQ(run_tool(fs::path(STUDIO_TEST_FIXTURES) / "embed-page", output), 0);
  std::string table = testing::read_text(output);
  // The trailing number is the uncompressed size, here 20 bytes for app.js.
  EXPECT_NE(table.find("{\"/assets/app.js\", kAsset0, sizeof kAsset0, 20}"), std::string::npos);
  EXPECT_NE(table.find("{\"/index.html\", kAsset1, sizeof kAsset1,"), std::string::npos);
  // The inline script and the module bundle the page loads, as policy source expressions.
  EXPECT_NE(table.find("'sha256-Y6ks+ziXz68Es9YXAxxkwDRBk0JY2cxIvZ+tSawA5c4='"), std::string::npos);
  EXPECT_NE(table.find("'sha256-tA3t3mCCi/YdH62/w7t+ouBCHpUR0i8bX7RK5boH27M='"), std::string::npos);
}

TEST(EmbedAssets, RefusesAFolderWithoutAPage) {
  testing::TempDir empty;
  fs::path output = empty.path() / "out.cpp";
  EXPECT_NE(run_tool(empty.path(), output), 0);
  EXPECT_FALSE(fs::exists(output));
}

}  // namespace
}  // namespace studio::shell
