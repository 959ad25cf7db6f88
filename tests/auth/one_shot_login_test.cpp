// The one-shot login on this machine, against the CLI double and a terminal that only records
// what it was asked to run.

#include "auth/one_shot_login.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/host.hpp"
#include "records/record.hpp"
#include "runtime/program_location.hpp"
#include "runtime/visible_terminal.hpp"
#include "support/tessoran_double.hpp"

namespace studio::auth {
namespace {

using namespace std::chrono_literals;

class OneShotLoginTest : public ::testing::Test {
 protected:
  OneShotLoginTest() {
    terminal = home.home() + "/terminal";
    {
      std::ofstream script(terminal);
      script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n";
    }
    std::filesystem::permissions(terminal, std::filesystem::perms::owner_all);
    home.env().set(runtime::kTerminalEnvVar, terminal);
  }

  void use_dialogue(const std::string& name) {
    std::filesystem::copy_file(
        std::string(STUDIO_TEST_FIXTURES) + "/login-dialogues/" + name + ".json",
        home.double_dir() + "/scenario.json", std::filesystem::copy_options::overwrite_existing);
  }

  // The arguments the terminal was started with, once it has run.
  std::vector<std::string> terminal_args() {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(terminal + ".args") &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    std::vector<std::string> args;
    std::ifstream in(terminal + ".args");
    for (std::string line; std::getline(in, line);) {
      args.push_back(line);
    }
    return args;
  }

  records::RunModelAuthLoginRequest request() {
    records::RunModelAuthLoginRequest r;
    r.provider_id = "openai";
    return r;
  }

  testing::DoubleHome home;
  std::string terminal;
};

TEST_F(OneShotLoginTest, ACliThatNeedsATerminalGetsOne) {
  use_dialogue("needs-tty");
  auto answer = run_model_auth_login(request());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(
      records::write(*answer),
      R"({"success":true,"message":"Opened terminal for OAuth login. Complete the authorization there, then return to Tessoran.","output":"Error: interactive TTY required for OAuth login"})");
  auto args = terminal_args();
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(args[0], "-e");
  // The located CLI, its link resolved.
  EXPECT_EQ(args[5], "'" + testing::DoubleHome::script() +
                         "' 'models' 'auth' 'login' '--provider' 'openai'");
  EXPECT_FALSE(home.calls().front().at("stdinTty").get<bool>());
}

TEST_F(OneShotLoginTest, OutcomesOfTheHiddenRun) {
  struct Case {
    std::string dialogue;
    const char* answer;
  };
  for (
      const Case& c : {
          Case{"exit1-silent",
               R"({"success":false,"message":"OAuth login failed (exit code: 1).","output":null})"},
          Case{
              "device",
              R"({"success":true,"message":"OAuth login completed.","output":"First copy your one-time code: WDJB-MJHT\nThen open https://github.com/login/device:\nLogged in successfully"})"},
          Case{
              "exit1-after-success",
              R"({"success":false,"message":"OAuth login failed (exit code: 1). OAuth login completed","output":"OAuth login completed"})"},
      }) {
    use_dialogue(c.dialogue);
    auto answer = run_model_auth_login(request());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(records::write(*answer), c.answer) << c.dialogue;
  }
  EXPECT_FALSE(std::filesystem::exists(terminal + ".args"));
}

TEST_F(OneShotLoginTest, AHiddenLoginThatNeverEndsIsStoppedAtItsLimit) {
  use_dialogue("hang");
  auto began = std::chrono::steady_clock::now();
  auto answer = run_model_auth_login(request(), 1s);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 8s);
  EXPECT_FALSE(answer->success);
  EXPECT_EQ(answer->message,
            "OAuth login failed: tessoran models auth login --provider openai timed out after 1 "
            "seconds");
  auto pid = home.calls().back().at("pid").get<int>();
  EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(OneShotLoginTest, RefusalsBeforeAnythingRuns) {
  auto bad = request();
  bad.provider_id = "a/b";
  EXPECT_EQ(run_model_auth_login(bad).error(), "providerId contains unsupported characters");
  std::filesystem::remove(home.bin_dir() + "/tessoran");
  runtime::reset_located_binary_caches_for_testing();
  EXPECT_EQ(run_model_auth_login(request()).error(),
            runtime::locate_error_text(runtime::Program::tessoran));
  EXPECT_TRUE(home.calls().empty());
}

TEST_F(OneShotLoginTest, TheTunnelTerminalLeavesNoSecretFileOnceRun) {
  // A stand-in for the system ssh that only records how it was asked to connect.
  std::string ssh_log = home.home() + "/ssh.args";
  {
    std::ofstream ssh(home.bin_dir() + "/ssh");
    ssh << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << ssh_log << "\n";
  }
  std::filesystem::permissions(home.bin_dir() + "/ssh", std::filesystem::perms::owner_all);
  home.env().set("PATH", home.bin_dir() + ":/usr/bin:/bin");

  for (const char* method : {"password", "ssh"}) {
    SCOPED_TRACE(method);
    std::filesystem::path temp = std::filesystem::path(home.home()) / "tmp" / method;
    std::filesystem::create_directories(temp);
    home.env().set("TMPDIR", temp.string());
    std::filesystem::remove(terminal + ".args");

    auto r = request();
    r.remote_tunnel_port = 8085;
    r.remote = records::RemoteTessoranConnectionRequest{};
    r.remote->host = " 127.0.0.1 ";
    r.remote->port = 2222;
    r.remote->username = "someone";
    r.remote->auth_method = method;
    r.remote->password = "pa'ss word";
    r.remote->ssh_private_key = "-----BEGIN OPENSSH PRIVATE KEY-----\nnot a key\n";
    auto answer = run_model_auth_login(r);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->message,
              "Opened local SSH tunnel terminal for OAuth login. Complete the authorization in "
              "your local browser and keep that terminal open until the login finishes.");
    EXPECT_FALSE(answer->output);
    auto args = terminal_args();
    ASSERT_EQ(args.size(), 6u);
    EXPECT_FALSE(std::filesystem::is_empty(temp));
    EXPECT_EQ(args[5].find("pa'ss word"), std::string::npos);  // the secret is in a file only

    auto ran = host::current().run(host::ProcessSpec{.program = "bash", .args = {"-c", args[5]}});
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_TRUE(std::filesystem::is_empty(temp)) << ran->stdout_bytes << ran->stderr_bytes;
    std::ifstream log(ssh_log);
    std::string asked((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(asked.find("-L\n8085:127.0.0.1:8085\n"), std::string::npos) << asked;
    EXPECT_NE(asked.find("someone@127.0.0.1\ntessoran models auth login --provider openai\n"),
              std::string::npos)
        << asked;
  }
}

}  // namespace
}  // namespace studio::auth
