// Which folder and file the locators pick, their caches and the PATH children get, on a host
// made of tables (Windows and Linux rules alike).

#include "runtime/program_location.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/fake_host.hpp"

namespace studio::runtime {
namespace {

using testing::FakeHost;

// Resetting the shared caches around each test keeps a hit found on one fake host from being
// returned on another.
class ProgramLocation : public ::testing::Test {
 protected:
  void SetUp() override { reset_located_binary_caches_for_testing(); }
  void TearDown() override { reset_located_binary_caches_for_testing(); }

  static FakeHost windows_host() {
    FakeHost h("windows");
    h.vars = {{"PATH", "C:\\Tools;C:\\Other"},
              {"APPDATA", "C:\\Users\\me\\AppData\\Roaming"},
              {"ProgramFiles", "C:\\Program Files"}};
    return h;
  }

  static FakeHost linux_host() {
    FakeHost h("linux");
    // The empty entry is dropped and "/usr/local/bin/" keeps its trailing slash.
    h.vars = {{"PATH", "/usr/bin::/usr/local/bin/:/bin"}, {"HOME", "/home/u"}};
    return h;
  }
};

TEST_F(ProgramLocation, LinuxFoldersFollowPathThenTheUsualInstallPlaces) {
  FakeHost h = linux_host();
  h.vars["NVM_BIN"] = "/home/u/.nvm/versions/node/v20/bin";
  host::ScopedHostForTesting use(h);
  // After the PATH entries come the home install folders, then /opt/homebrew/bin, then NVM_BIN
  // last. /usr/local/bin is not added a second time, since PATH already holds it with a trailing
  // slash.
  EXPECT_EQ(candidate_bin_dirs(), (std::vector<std::string>{
                                      "/usr/bin",
                                      "/usr/local/bin/",
                                      "/bin",
                                      "/home/u/.local/bin",
                                      "/home/u/.npm-global/bin",
                                      "/opt/homebrew/bin",
                                      "/home/u/.nvm/versions/node/v20/bin",
                                  }));
}

TEST_F(ProgramLocation, FolderOrderComesBeforeFileNameOrder) {
  FakeHost h = windows_host();
  // APPDATA\npm is searched after the PATH folders. The .exe in C:\Other therefore wins, though
  // .cmd is tried first within one folder.
  h.files = {"C:\\Users\\me\\AppData\\Roaming\\npm\\tessoran.cmd", "C:\\Other\\tessoran.exe"};
  host::ScopedHostForTesting use(h);
  EXPECT_EQ(locate_tessoran_binary(), "C:\\Other\\tessoran.exe");
}

TEST_F(ProgramLocation, FileNameOrderWithinOneFolder) {
  FakeHost h = windows_host();
  for (std::string name : {"node", "npm", "mossket", "tessoran"}) {
    h.files.insert("C:\\Tools\\" + name + ".cmd");
    h.files.insert("C:\\Tools\\" + name + ".exe");
  }
  host::ScopedHostForTesting use(h);
  // With both names in one folder, node takes the .exe and the other three take the .cmd.
  EXPECT_EQ(locate_node_binary(), "C:\\Tools\\node.exe");
  EXPECT_EQ(locate_npm_binary(), "C:\\Tools\\npm.cmd");
  EXPECT_EQ(locate_mossket_binary(), "C:\\Tools\\mossket.cmd");
  EXPECT_EQ(locate_tessoran_binary(), "C:\\Tools\\tessoran.cmd");
}

TEST_F(ProgramLocation, NothingFoundGivesEachProgramsText) {
  FakeHost h = linux_host();
  // On Linux only the bare name is tried, and a file that is not executable is skipped, so all
  // four lookups fail with their own text.
  h.files = {"/usr/bin/tessoran.cmd", "/usr/bin/node.exe"};  // Windows names do not count here
  h.not_executable = {"/bin/npm"};
  h.files.insert("/bin/npm");
  host::ScopedHostForTesting use(h);
  struct Case {
    Program program;
    const char* text;
  };
  const Case cases[] = {
      {Program::tessoran,
       "failed to locate local tessoran binary. The packaged app may not inherit your shell PATH; "
       "please ensure Tessoran is installed in a standard location such as /opt/homebrew/bin or "
       "/usr/local/bin."},
      {Program::node,
       "failed to locate local node binary. The packaged app may not inherit your shell PATH; "
       "please ensure Node.js is installed in a standard location."},
      {Program::npm,
       "failed to locate local npm binary. Please ensure Node.js/npm is installed in a standard "
       "location."},
      {Program::mossket,
       "failed to locate local mossket binary. Mossket token auth is optional and only works when "
       "the mossket CLI is installed in a standard location."},
  };
  for (const auto& c : cases) {
    auto found = locate_program(c.program);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), c.text);
  }
}

TEST_F(ProgramLocation, CachedHitIsKeptWhileItExistsAndReplacedWhenGone) {
  FakeHost h = linux_host();
  h.files = {"/bin/tessoran"};
  host::ScopedHostForTesting use(h);
  EXPECT_EQ(locate_tessoran_binary(), "/bin/tessoran");

  // The cached hit is returned while its file still exists, even though a search would now find an
  // earlier folder.
  h.files.insert("/usr/bin/tessoran");  // an earlier folder, but the cached hit still exists
  EXPECT_EQ(locate_tessoran_binary(), "/bin/tessoran");

  h.files.erase("/bin/tessoran");
  EXPECT_EQ(locate_tessoran_binary(), "/usr/bin/tessoran");

  // A miss is not cached: once the file reappears, a later call finds it.
  h.files.clear();
  EXPECT_FALSE(locate_tessoran_binary().has_value());
  h.files = {"/home/u/.local/bin/tessoran"};
  EXPECT_EQ(locate_tessoran_binary(), "/home/u/.local/bin/tessoran");
}

TEST_F(ProgramLocation, BrokenCacheIsIgnoredAndNotFilled) {
  FakeHost h = linux_host();
  h.files = {"/bin/tessoran"};
  host::ScopedHostForTesting use(h);
  // With the cache unusable, the locator still searches but stores nothing, so the newly added
  // earlier folder wins on the next call.
  poison_located_binary_cache_for_testing(Program::tessoran);
  EXPECT_EQ(locate_tessoran_binary(), "/bin/tessoran");
  h.files.insert("/usr/bin/tessoran");
  EXPECT_EQ(locate_tessoran_binary(), "/usr/bin/tessoran");
  // The other programs' caches are unaffected.
  h.files.insert("/bin/node");
  EXPECT_EQ(locate_node_binary(), "/bin/node");
  h.files.insert("/usr/bin/node");
  // Node's cache keeps /bin/node, so only tessoran's cache was affected.
  EXPECT_EQ(locate_node_binary(), "/bin/node");
}

TEST_F(ProgramLocation, HitThroughALinkIsItsPlainTargetAndItsFolderJoinsChildPath) {
  FakeHost h = windows_host();
  h.links = {{"C:\\Tools\\tessoran.cmd", "\\\\?\\D:\\runtime\\tessoran.cmd"}};
  host::ScopedHostForTesting use(h);
  EXPECT_EQ(locate_tessoran_binary(), "D:\\runtime\\tessoran.cmd");
  EXPECT_EQ(child_path_value(),
            "C:\\Tools;C:\\Other;C:\\Users\\me\\AppData\\Roaming\\npm;C:\\Program "
            "Files\\nodejs;D:\\runtime");
}

TEST_F(ProgramLocation, ChildPathValue) {
  FakeHost h = linux_host();
  host::ScopedHostForTesting use(h);
  EXPECT_EQ(child_path_value(), std::nullopt);  // no CLI, however many folders exist

  h.files = {"/bin/tessoran"};
  // /bin is already a candidate, so nothing is appended after /opt/homebrew/bin.
  EXPECT_EQ(child_path_value(),
            "/usr/bin:/usr/local/bin/:/bin:/home/u/.local/bin:/home/u/.npm-global/bin:"
            "/opt/homebrew/bin");

  // A folder that cannot be written into a PATH value gives no value at all.
  reset_located_binary_caches_for_testing();
  // On Linux ':' separates PATH entries, so this folder cannot appear as one entry.
  h.vars["NVM_BIN"] = "/odd:name";
  EXPECT_EQ(child_path_value(), std::nullopt);
}

TEST_F(ProgramLocation, CommandExistsOnLinuxSearchesTheCandidateFolders) {
  FakeHost h = linux_host();
  h.files = {"/home/u/.local/bin/expect", "/bin/ssh"};
  h.not_executable = {"/bin/ssh"};
  host::ScopedHostForTesting use(h);
  EXPECT_TRUE(local_command_exists("expect"));
  EXPECT_FALSE(local_command_exists("ssh"));
  // Joined to /home/u/.local/bin, this would reach the existing file, but a name with path parts
  // is refused.
  EXPECT_FALSE(local_command_exists("../bin/expect"));
  // On Linux the check only looks at files and starts no process.
  EXPECT_TRUE(h.runs.empty());
}

TEST_F(ProgramLocation, CommandExistsOnWindowsAsksWhereWithTheCandidatePath) {
  FakeHost h = windows_host();
  host::ScopedHostForTesting use(h);
  h.answer.exit_code = 0;
  EXPECT_TRUE(local_command_exists("ssh"));
  ASSERT_EQ(h.runs.size(), 1u);
  EXPECT_EQ(h.runs[0].program, "cmd");
  // Exit code 0 from where means found. The PATH is the candidate folders joined with ';'.
  EXPECT_EQ(h.runs[0].args, (std::vector<std::string>{"/C", "where ssh >nul 2>nul"}));
  ASSERT_EQ(h.runs[0].env.size(), 1u);
  EXPECT_EQ(h.runs[0].env[0].first, "PATH");
  EXPECT_EQ(h.runs[0].env[0].second,
            "C:\\Tools;C:\\Other;C:\\Users\\me\\AppData\\Roaming\\npm;C:\\Program Files\\nodejs");

  h.answer.exit_code = 1;
  EXPECT_FALSE(local_command_exists("expect"));
  h.start_error = "The system cannot find the file specified.";
  EXPECT_FALSE(local_command_exists("ssh"));
  // A name holding a space and & is refused without running cmd, so only three runs are recorded.
  EXPECT_FALSE(local_command_exists("ssh & calc"));
  EXPECT_EQ(h.runs.size(), 3u);
}

TEST_F(ProgramLocation, ManyThreadsLocateAtOnce) {
  FakeHost h = linux_host();
  h.files = {"/bin/tessoran", "/bin/node"};
  host::ScopedHostForTesting use(h);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  // Eight threads each locate 200 times, alternating programs by thread and building the child
  // PATH every 50 rounds. Every answer must be one of the two real paths.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        auto found = t % 2 == 0 ? locate_tessoran_binary() : locate_node_binary();
        if (!found || (*found != "/bin/tessoran" && *found != "/bin/node")) {
          ++wrong;
        }
        if (i % 50 == 0) {
          child_path_value();
        }
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace studio::runtime
