// The runtime instance on this machine: the side it chooses and the CLI it runs.

#include "runtime/instance.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/tessoran_double.hpp"

namespace studio::runtime {
namespace {

using testing::DoubleHome;

// choose calls the first callable for a local instance and the second, given the connection, for a
// remote one, and returns what that callable returns.
std::string side_of(const Instance& instance) {
  return instance.choose([] { return std::string("this machine"); },
                         [](const Instance::Connection& c) { return "host " + c.host; });
}

TEST(Instance, ChoosesTheSideItIsOn) {
  Instance::Connection connection;
  connection.host = "example.test";
  connection.username = "dev";
  struct Case {
    Instance instance;
    bool remote;
    std::string side;
  };
  // of(nullopt) is local and of(connection) is remote, matching the named constructors.
  const Case cases[] = {
      {Instance::local(), false, "this machine"},
      {Instance::of(std::nullopt), false, "this machine"},
      {Instance::remote(connection), true, "host example.test"},
      {Instance::of(connection), true, "host example.test"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.instance.is_remote(), c.remote) << c.side;
    EXPECT_EQ(c.instance.connection().has_value(), c.remote) << c.side;
    EXPECT_EQ(side_of(c.instance), c.side);
  }
}

TEST(Instance, LocalCliAnswersItsCleanedOutputOrItsFailure) {
  DoubleHome home;
  // The first rule adds colours and carriage returns around padded output; run_cli answers the
  // cleaned, trimmed text.
  home.write_scenario({{"rules",
                        {{{"argv", {"agents", "list", "--json"}},
                          {"stdout", "  [\"main\"]  \n\n"},
                          {"ansi", true},
                          {"cr", true}},
                         {{"argv", {"doctor"}}, {"stderr", "broken\n"}, {"exit", 3}}}}});
  auto listed = Instance::local().run_cli({"agents", "list", "--json"});
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, "[\"main\"]");
  auto failed = Instance::local().run_cli({"doctor"});
  ASSERT_FALSE(failed);
  // The error reads "tessoran", the arguments, the exit code, then stderr.
  EXPECT_EQ(failed.error(), "tessoran doctor failed (exit code: 3). broken");
  EXPECT_EQ(home.call_argvs(),
            (std::vector<std::vector<std::string>>{{"agents", "list", "--json"}, {"doctor"}}));
}

TEST(Instance, LocalStepScriptRunsInPlaceAndHandsOnEveryLine) {
  testing::TempDir dir;
  testing::write_text(dir.path() / "step.sh", "echo one\necho two >&2\nexit 5\n");
  std::vector<std::string> lines;
  auto ran = Instance::local().run_step_script(
      dir.path() / "step.sh", "run-1", [&](host::OutputStream stream, std::string_view line) {
        lines.push_back((stream == host::OutputStream::standard_output ? "out " : "err ") +
                        std::string(line));
      });
  ASSERT_TRUE(ran) << ran.error();
  // The script's exit code comes back as the value, not as an error.
  EXPECT_EQ(*ran, 5);
  // Sorted because stdout and stderr lines may be handed on in either order.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"err two", "out one"}));
}

}  // namespace
}  // namespace studio::runtime
