// Runtime log watching on a scratch LOCALAPPDATA: which file is the newest, where a login starts
// reading, a newer file, bad bytes, an unfinished line, a finished session, another user's file.

#include "channels/weixin_login_log.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/tessoran_double.hpp"

namespace studio::channels {
namespace {

namespace fs = std::filesystem;
using studio::testing::DoubleHome;

class RuntimeLogWatching : public ::testing::Test {
 protected:
  RuntimeLogWatching() {
    home_.env().set("LOCALAPPDATA", home_.home() + "/local");
    fs::create_directories(dir());
  }

  fs::path dir() const { return fs::path(home_.home()) / "local" / "Temp" / "tessoran"; }

  // Appends to a log file and dates it `age` back.
  fs::path append(const std::string& name, const std::string& text,
                  std::chrono::seconds age = std::chrono::seconds(0)) {
    const fs::path file = dir() / name;
    std::ofstream(file, std::ios::binary | std::ios::app) << text;
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
    return file;
  }

  // A session as the start command makes it: reading from the newest file's present end.
  std::shared_ptr<WeixinLoginSession> start_session() {
    WeixinLoginState state;
    state.instance_scope = "demo";
    if (auto end = current_runtime_log_end()) {
      state.log_offset = end->offset;
      state.log_file = end->file;
    }
    return std::make_shared<WeixinLoginSession>(std::move(state));
  }

  static std::deque<std::string> logs(WeixinLoginSession& session) {
    return session.with([](WeixinLoginState& state) { return state.logs; }).value();
  }

  DoubleHome home_;
};

TEST_F(RuntimeLogWatching, TheFolderAndTheNewestFileByTime) {
  EXPECT_EQ(runtime_log_dir(), dir());
  EXPECT_EQ(latest_runtime_log_file(), std::nullopt);
  append("tessoran-b.log", "x\n", std::chrono::seconds(60));
  append("tessoran-a.log", "x\n", std::chrono::seconds(10));
  // Names in other letter cases are not runtime logs, however new.
  append("Tessoran-c.log", "x\n");
  append("tessoran-d.LOG", "x\n");
  EXPECT_EQ(latest_runtime_log_file(), dir() / "tessoran-a.log");
  // A folder with a fitting name counts.
  fs::create_directory(dir() / "tessoran-folder.log");
  EXPECT_EQ(latest_runtime_log_file(), dir() / "tessoran-folder.log");

  home_.env().set("LOCALAPPDATA", std::nullopt);
  home_.env().set("TMPDIR", home_.home() + "/tmp");
  EXPECT_EQ(runtime_log_dir(), fs::path(home_.home()) / "tmp" / "tessoran");
}

TEST_F(RuntimeLogWatching, ReadsOnlyWhatCameAfterTheStart) {
  append("tessoran-1.log", "[tessoran-weixin] an older login\n", std::chrono::seconds(5));
  auto session = start_session();
  append("tessoran-1.log",
         "noise\n[tessoran-weixin] qr https://liteapp.weixin.qq.com/q/NEW\nhalf a li",
         std::chrono::seconds(4));
  poll_weixin_login_log(*session);
  EXPECT_EQ(logs(*session),
            (std::deque<std::string>{"[tessoran-weixin] qr https://liteapp.weixin.qq.com/q/NEW"}));
  // The unfinished line is read once it is whole.
  append("tessoran-1.log", "ne of tessoran-weixin\n", std::chrono::seconds(3));
  poll_weixin_login_log(*session);
  EXPECT_EQ(logs(*session).back(), "half a line of tessoran-weixin");

  // A newer file is read from its start, even when it is shorter than the old position (the
  // old position belongs to the old file).
  append("tessoran-2.log", "tessoran-weixin: a\n");
  poll_weixin_login_log(*session);
  EXPECT_EQ(logs(*session).back(), "tessoran-weixin: a");

  // Bad bytes are replaced and reading goes on past them.
  append("tessoran-2.log", "tessoran-weixin \xFF\xFE bad\nLogin successful\n");
  poll_weixin_login_log(*session);
  const auto kept = logs(*session);
  ASSERT_GE(kept.size(), 2u);
  EXPECT_EQ(kept[kept.size() - 2], "tessoran-weixin \xEF\xBF\xBD\xEF\xBF\xBD bad");
  EXPECT_EQ(kept.back(), "Login successful");

  // Finished (by that success line): the log is no longer read.
  append("tessoran-2.log", "tessoran-weixin: after\n");
  poll_weixin_login_log(*session);
  EXPECT_EQ(logs(*session).back(), "Login successful");
}

TEST_F(RuntimeLogWatching, WithoutAFileAtTheStartTheFirstFileIsReadFromItsStart) {
  auto session = start_session();
  poll_weixin_login_log(*session);
  EXPECT_TRUE(logs(*session).empty());
  append("tessoran-x.log", "tessoran-weixin: from the start\n");
  poll_weixin_login_log(*session);
  EXPECT_EQ(logs(*session), (std::deque<std::string>{"tessoran-weixin: from the start"}));
}

TEST_F(RuntimeLogWatching, AnotherUsersFileIsSkipped) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can give a file to another user";
  }
  const fs::path mine = append("tessoran-mine.log", "x\n", std::chrono::seconds(30));
  const fs::path theirs =
      append("tessoran-theirs.log", "tessoran-weixin https://liteapp.weixin.qq.com/q/THEIRS\n");
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  EXPECT_EQ(latest_runtime_log_file(), mine);
}

}  // namespace
}  // namespace studio::channels
