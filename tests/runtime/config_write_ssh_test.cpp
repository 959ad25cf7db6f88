// The write rule on a remote host, against the test OpenSSH server.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "runtime/config_write.hpp"
#include "runtime/remote_config.hpp"
#include "support/sshd.hpp"

namespace studio::runtime {
namespace {

using RemoteConfigWrite = testing::SshdTest;

// Each write reads the document, edits it and writes it back over sessions of its own; two writers
// of one host and user at once would each write back what they read, and one change would be lost
// without the lock they share. The host is spelled differently by each: it is the same host.
TEST_F(RemoteConfigWrite, ConcurrentWritersOfOneHostAndUserKeepEveryChange) {
  auto login = testing::key_login(sshd, sshd.bare);
  run_remote(login, "rm -rf ~/.tessoran");
  auto padded = login;
  padded.host = "  " + login.host + " ";

  constexpr int kRounds = 3;
  std::vector<std::string> failures;
  std::mutex failures_lock;
  auto writer = [&](const records::RemoteTessoranConnectionRequest& connection, std::string key) {
    for (int round = 0; round < kRounds; ++round) {
      auto written =
          write_remote_config_document(connection, infallible_edit([&](TessoranConfig& config) {
                                         config[key] = round;
                                         config["count"] = config.value("count", 0) + 1;
                                       }));
      if (!written) {
        std::lock_guard lock(failures_lock);
        failures.push_back(written.error());
      }
    }
  };
  std::thread first(writer, login, "first");
  std::thread second(writer, padded, "second");
  first.join();
  second.join();
  EXPECT_TRUE(failures.empty()) << failures.front();

  auto text = read_remote_config(login);
  ASSERT_TRUE(text && *text) << (text ? "no file" : text.error());
  auto config = nlohmann::json::parse(**text);
  EXPECT_EQ(config.value("count", 0), 2 * kRounds) << config;
  EXPECT_EQ(config.value("first", -1), kRounds - 1);
  EXPECT_EQ(config.value("second", -1), kRounds - 1);
}

TEST_F(RemoteConfigWrite, WrittenLikeALocalFileAfterABackup) {
  auto login = testing::key_login(sshd, sshd.bare);
  run_remote(login,
             "rm -rf ~/.tessoran && mkdir -p ~/.tessoran && printf '{b: 2, a: 1}' > "
             "~/.tessoran/tessoran.json");
  auto written = write_remote_config_document(
      login, infallible_edit([](TessoranConfig& config) { config["c"] = "é"; }));
  ASSERT_TRUE(written) << written.error();
  EXPECT_TRUE(written->written);
  EXPECT_EQ(written->config_path, sshd.bare.home + "/.tessoran/tessoran.json");
  ASSERT_TRUE(written->backup_path);
  EXPECT_EQ(run_remote(login, "cat '" + *written->backup_path + "'"), "{b: 2, a: 1}");
  EXPECT_EQ(run_remote(login, "cat ~/.tessoran/tessoran.json"),
            "{\n  \"a\": 1,\n  \"b\": 2,\n  \"c\": \"é\"\n}\n");

  // The preparation's rule leaves an unchanged document alone, and the skill switch's refuses a
  // top level that is not an object with its own text.
  auto unchanged = write_remote_config_document(login, infallible_edit([](TessoranConfig&) {}),
                                                kPreparationWriteRule);
  ASSERT_TRUE(unchanged) << unchanged.error();
  EXPECT_FALSE(unchanged->written);
  run_remote(login, "printf '[1]' > ~/.tessoran/tessoran.json");
  auto refused = write_remote_config_document(login, infallible_edit([](TessoranConfig&) {}),
                                              kSkillSwitchWriteRule);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Tessoran config root must be an object");
  run_remote(login, "printf '{a: ' > ~/.tessoran/tessoran.json");
  auto unreadable = write_remote_config_document(login, infallible_edit([](TessoranConfig&) {}));
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(),
            "failed to parse remote tessoran config: invalid end of input at line 1, column 4");
  run_remote(login, "rm -rf ~/.tessoran");
}

}  // namespace
}  // namespace studio::runtime
