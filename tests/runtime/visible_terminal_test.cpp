// Building the ssh login commands (the files they write and remove) and opening terminal windows.

#include "runtime/visible_terminal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/host.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"
#include "support/tessoran_double.hpp"

namespace studio::runtime {
namespace {

namespace fs = std::filesystem;
using testing::DoubleHome;
using testing::mode_of;
using testing::names_in;
using testing::read_text;
using Words = std::vector<std::string>;

// This machine's host with the home and temporary folder given.
testing::FakeHost private_folders(const fs::path& home, const fs::path& temp) {
  // Every other host call still goes to this machine; only the home and temporary folders are
  // replaced.
  testing::FakeHost fake;
  fake.home = home;
  fake.temp = temp;
  return fake;
}

// A home whose program folders hold only the named system programs, and a temporary folder for
// the login files.
class TerminalTest : public ::testing::Test {
 protected:
  // Links the named programs from /usr/bin into the double home's bin folder and makes that folder
  // the whole PATH, so looking up ssh or expect finds only what a test allows.
  void use_programs(const Words& programs) {
    for (const auto& name : programs) {
      fs::create_symlink("/usr/bin/" + name, home.bin_dir() + "/" + name);
    }
    home.env().set("PATH", home.bin_dir());
    fs::create_directories(temp_dir);
  }

  records::RemoteTessoranConnectionRequest login(std::optional<std::string> method) {
    records::RemoteTessoranConnectionRequest c;
    c.host = " example.test ";
    c.username = " dev ";
    c.auth_method = std::move(method);
    return c;
  }

  // Members are initialised in the order declared, so home must come before temp_dir, and fake
  // must exist before use_fake installs it.
  DoubleHome home;
  fs::path temp_dir = fs::path(home.home()) / "tmp";
  testing::FakeHost fake = private_folders(home.home(), temp_dir);
  host::ScopedHostForTesting use_fake{fake};
};

TEST_F(TerminalTest, RefusalsComeInOrderAndLeaveNoFiles) {
  struct Case {
    const char* name;
    Words programs;
    std::string host, user, method, password;
    std::string terminal_error, pty_error;
  };
  const std::string no_expect =
      "local 'expect' command is required to auto-fill the configured SSH password";
  // Refusal order: a missing ssh comes before a blank host, then the user, then the password. For
  // a blank password without expect, the terminal form names the password while the pty form names
  // expect. "Password" shows the method word matches regardless of case.
  const Case cases[] = {
      {"no ssh",
       {"expect"},
       "h",
       "u",
       "password",
       "pw",
       "local 'ssh' command is required for remote OAuth tunnel login",
       "local 'ssh' command is required for remote login"},
      {"blank host first",
       {"ssh"},
       " ",
       "",
       "password",
       "pw",
       "remote host is required",
       "remote host is required"},
      {"blank user",
       {"ssh"},
       "h",
       "\t",
       "password",
       "pw",
       "remote username is required",
       "remote username is required"},
      {"blank password and no expect",
       {"ssh"},
       "h",
       "u",
       "Password",
       "  ",
       "ssh password is required for password auth",
       no_expect},
      {"blank password with expect",
       {"ssh", "expect"},
       "h",
       "u",
       "password",
       "",
       "ssh password is required for password auth",
       "ssh password is required for password auth"},
      {"no expect", {"ssh"}, "h", "u", "password", "pw", no_expect, no_expect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own home, PATH and host, so programs linked for one case never reach the
    // next.
    DoubleHome fresh;
    fs::path temp = fs::path(fresh.home()) / "tmp";
    fs::create_directories(temp);
    for (const auto& name : c.programs) {
      fs::create_symlink("/usr/bin/" + name, fresh.bin_dir() + "/" + name);
    }
    fresh.env().set("PATH", fresh.bin_dir());
    testing::FakeHost here = private_folders(fresh.home(), temp);
    host::ScopedHostForTesting use_here(here);
    records::RemoteTessoranConnectionRequest conn;
    conn.host = c.host;
    conn.username = c.user;
    conn.auth_method = c.method;
    conn.password = c.password;
    auto terminal = build_ssh_terminal_command(conn, "cmd", std::nullopt);
    ASSERT_FALSE(terminal);
    EXPECT_EQ(terminal.error(), c.terminal_error);
    auto pty = build_ssh_pty_command(conn, "cmd", std::nullopt);
    ASSERT_FALSE(pty);
    EXPECT_EQ(pty.error(), c.pty_error);
    EXPECT_TRUE(names_in(temp).empty());
  }
}

TEST_F(TerminalTest, KeyLoginWritesAPrivateKeyFileThatIsRemovedAfterwards) {
  use_programs({"ssh"});
  // " SSH " is trimmed and matched regardless of case, which selects key login.
  auto conn = login(" SSH ");
  conn.port = 2222;
  conn.ssh_private_key = "\n-----BEGIN KEY-----\nabc\n-----END KEY-----\n\n";
  auto command = build_ssh_terminal_command(conn, "tessoran models auth login", 1455);
  ASSERT_TRUE(command) << command.error();
  auto files = names_in(temp_dir);
  ASSERT_EQ(files.size(), 1u);
  std::string key = (temp_dir / files[0]).string();
  EXPECT_TRUE(files[0].starts_with("tessoran-studio-oauth-ssh-")) << files[0];
  // The key has its surrounding blank lines removed, keeps a single final newline, and the file is
  // readable by its owner only.
  EXPECT_EQ(read_text(key), "-----BEGIN KEY-----\nabc\n-----END KEY-----\n");
  EXPECT_EQ(mode_of(key), 0600u);
  EXPECT_EQ(*command,
            "'ssh' '-t' '-o' 'StrictHostKeyChecking=accept-new' '-p' '2222' '-o' "
            "'ExitOnForwardFailure=yes' '-L' '1455:127.0.0.1:1455' '-i' '" +
                key + "' 'dev@example.test' 'tessoran models auth login'; rm -f '" + key + "'");
  // Removing the first key means the pty call's file is the only one left for the checks below.
  fs::remove(key);

  // The pty form adds no tunnel here and no rm step: the caller must pass temp_files to
  // remove_temp_files.
  auto pty = build_ssh_pty_command(conn, "cmd", std::nullopt);
  ASSERT_TRUE(pty) << pty.error();
  ASSERT_EQ(pty->temp_files.size(), 1u);
  EXPECT_EQ(pty->program, "ssh");
  EXPECT_EQ(pty->args, (Words{"-t", "-o", "StrictHostKeyChecking=accept-new", "-p", "2222", "-i",
                              pty->temp_files[0], "dev@example.test", "cmd"}));
  remove_temp_files(pty->temp_files);
  EXPECT_TRUE(names_in(temp_dir).empty());
}

TEST_F(TerminalTest, OtherLoginsLeaveSshToAsk) {
  use_programs({"ssh"});
  const std::string plain =
      "'ssh' '-t' '-o' 'StrictHostKeyChecking=accept-new' '-p' '22' 'dev@example.test' 'cmd'";
  auto blank_key = login("ssh");
  blank_key.ssh_private_key = "  \n";
  // A blank key, no method and an unknown method all give plain ssh, which asks for itself. A
  // tunnel port of 0 adds nothing.
  for (const auto& conn : {blank_key, login(std::nullopt), login("kerberos")}) {
    auto command = build_ssh_terminal_command(conn, "cmd", 0);
    ASSERT_TRUE(command) << command.error();
    EXPECT_EQ(*command, plain);
    auto pty = build_ssh_pty_command(conn, "cmd", std::nullopt);
    ASSERT_TRUE(pty) << pty.error();
    EXPECT_EQ(pty->program, "ssh");
    EXPECT_TRUE(pty->temp_files.empty());
  }
  EXPECT_TRUE(names_in(temp_dir).empty());
}

TEST_F(TerminalTest, PasswordLoginRunsExpectOnPrivateFiles) {
  use_programs({"ssh", "expect"});
  auto conn = login("password");
  // The password is trimmed and written with a newline to its own owner-only file. The script
  // holds only that file's path, never the password.
  conn.password = "  pa'ss word  ";
  auto command = build_ssh_terminal_command(conn, "cmd", std::nullopt);
  ASSERT_TRUE(command) << command.error();
  auto files = names_in(temp_dir);
  ASSERT_EQ(files.size(), 2u);
  std::string script = (temp_dir / files[0]).string();
  std::string password = (temp_dir / files[1]).string();
  EXPECT_TRUE(files[0].starts_with("tessoran-studio-remote-ssh-") && files[0].ends_with(".expect"));
  EXPECT_TRUE(files[1].starts_with("tessoran-studio-ssh-password-") && files[1].ends_with(".txt"));
  EXPECT_EQ(read_text(password), "pa'ss word\n");
  EXPECT_EQ(mode_of(password), 0600u);
  EXPECT_EQ(mode_of(script), 0600u);
  std::string text = read_text(script);
  EXPECT_EQ(text.find("pa'ss"), std::string::npos);
  EXPECT_NE(text.find("spawn {*}[list {ssh} {-t} {-o} {StrictHostKeyChecking=accept-new} {-p} "
                      "{22} {dev@example.test} {cmd}]"),
            std::string::npos);
  // One rm at the end removes both the script and the password file.
  EXPECT_EQ(*command, "'expect' '" + script + "'; rm -f '" + script + "' '" + password + "'");
  remove_temp_files({script, password});

  // The pty form uses a differently named script and runs expect with that script as its only
  // argument.
  auto pty = build_ssh_pty_command(conn, "cmd", std::nullopt);
  ASSERT_TRUE(pty) << pty.error();
  ASSERT_EQ(pty->temp_files.size(), 2u);
  EXPECT_EQ(pty->program, "expect");
  EXPECT_EQ(pty->args, Words{pty->temp_files[0]});
  EXPECT_TRUE(fs::path(pty->temp_files[0])
                  .filename()
                  .string()
                  .starts_with("tessoran-studio-remote-ssh-inline-"));
  EXPECT_EQ(read_text(pty->temp_files[1]), "pa'ss word\n");
  remove_temp_files(pty->temp_files);
  EXPECT_TRUE(names_in(temp_dir).empty());
}

// The variable names the terminal program, here a recorder that writes each argument followed by a
// NUL. It writes to a temporary name and then moves the file, so the polling loop never reads half
// a record.
TEST_F(TerminalTest, TerminalWindowRunsTheCommandThroughTheChosenProgram) {
  use_programs({});
  fs::path record = fs::path(home.home()) / "record";
  fs::path recorder = fs::path(home.home()) / "recorder";
  std::ofstream(recorder) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > "
                          << record << ".tmp && /bin/mv " << record << ".tmp " << record << "\n";
  fs::permissions(recorder, fs::perms::owner_all);
  home.env().set(kTerminalEnvVar, recorder.string());

  auto cli = build_terminal_cli_command({"channels", "login", "--channel", "it's"});
  ASSERT_TRUE(cli) << cli.error();
  // The CLI path is canonical, and a quote inside an argument is split out as '"'"'.
  EXPECT_EQ(*cli, "'" + fs::canonical(DoubleHome::script()).string() +
                      "' 'channels' 'login' '--channel' 'it'\"'\"'s'");

  ASSERT_TRUE(open_terminal_window(*cli));
  for (int i = 0; i < 200 && !fs::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string recorded = read_text(record);
  std::vector<std::string> args;
  for (std::size_t start = 0, end; (end = recorded.find('\0', start)) != std::string::npos;
       start = end + 1) {
    args.push_back(recorded.substr(start, end - start));
  }
  ASSERT_EQ(args.size(), 6u) << recorded;
  // The six words are -e, bash and -c, then a runner script, the runner's $0 word, and finally the
  // command itself.
  EXPECT_EQ(Words(args.begin(), args.begin() + 3), (Words{"-e", "bash", "-c"}));
  EXPECT_EQ(args[5], *cli);

  // The runner runs the command as given, then the user's shell.
  fs::path ran = fs::path(home.home()) / "ran";
  // Runs the runner with x as $0 and the echo as the command. "x ok" shows the command ran in a
  // shell whose $0 is x, and SHELL=/bin/true makes the user's shell that follows exit at once.
  std::string check =
      "SHELL=/bin/true /bin/bash -c '" + args[3] + "' x 'echo \"$0 ok\" > " + ran.string() + "'";
  ASSERT_EQ(std::system(check.c_str()), 0);
  EXPECT_EQ(read_text(ran), "x ok\n");

  // With the variable unset and no programs on PATH, no terminal can start, and the launch error's
  // system text is passed on in the message.
  home.env().set(kTerminalEnvVar, std::nullopt);
  auto missing = open_terminal_window("true");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "failed to open a terminal for OAuth login: No such file or directory");
}

}  // namespace
}  // namespace studio::runtime
