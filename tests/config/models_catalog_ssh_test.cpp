// The runtime models catalog of a remote host: the test OpenSSH server's "cli" user.

#include <gtest/gtest.h>

#include "config/models_catalog.hpp"
#include "remote_double.hpp"

namespace studio::config {
namespace {

using nlohmann::json;

// Provides clean_cli, write_remote_scenario and remote_call_argvs over the test server's "cli"
// user.
class RemoteCatalog : public testing::RemoteDoubleTest {};

// The scenario wraps the JSON in ANSI codes and a log line, and the parse still succeeds. anth/b
// counts because of its "configured" tag. Groups come out "anth" then "zed", and within anth "a"
// sorts before "b", so A is first.
TEST_F(RemoteCatalog, ListsTheHostsUsableModelsThroughTheFixedCommand) {
  auto login = clean_cli();
  write_remote_scenario(login, json::parse(R"({"rules": [
      {"argv": ["models", "list", "--all", "--json"], "ansi": true,
       "logLines": ["[plugins] loaded x"],
       "json": [{"key": "zed/m", "available": true}, {"key": "anth/b", "tags": ["configured"]},
                {"key": "anth/a", "name": "A", "available": true}]}]})"));
  auto groups = list_runtime_models(login);
  ASSERT_TRUE(groups) << groups.error();
  ASSERT_EQ(groups->size(), 2u);
  EXPECT_EQ((*groups)[0].provider_id, "anth");
  ASSERT_EQ((*groups)[0].models.size(), 2u);
  EXPECT_EQ((*groups)[0].models[0].name, "A");
  EXPECT_EQ((*groups)[1].provider_id, "zed");
  // A single remote invocation, with exactly the fixed argument list.
  EXPECT_EQ(remote_call_argvs(login),
            (std::vector<std::vector<std::string>>{{"models", "list", "--all", "--json"}}));
}

// Rules with "times": 1 are used up in order, so three calls meet three outcomes. Standard error
// is trimmed and placed before standard output with a newline between. With both streams empty,
// the message ends at the period after the exit code.
TEST_F(RemoteCatalog, ANonZeroExitNamesBothStreamsStandardErrorFirst) {
  auto login = clean_cli();
  write_remote_scenario(login, json::parse(R"({"rules": [
      {"argv": ["models", "list", "--all", "--json"], "times": 1, "stdout": "boom\n", "exit": 1},
      {"argv": ["models", "list", "--all", "--json"], "times": 1, "stdout": "out\n",
       "stderr": " err \n", "exit": 2},
      {"argv": ["models", "list", "--all", "--json"], "stdout": "", "exit": 4}]})"));
  EXPECT_EQ(list_runtime_models(login).error(), "Tessoran models list failed (exit code: 1). boom");
  EXPECT_EQ(list_runtime_models(login).error(),
            "Tessoran models list failed (exit code: 2). err\nout");
  EXPECT_EQ(list_runtime_models(login).error(), "Tessoran models list failed (exit code: 4).");
}

}  // namespace
}  // namespace studio::config
