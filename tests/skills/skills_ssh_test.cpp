// Skill status and applying a skill on a remote host, against the test sshd's "min" user: the
// runtime CLI double on a PATH of basic tools only (no timeout, sudo or package manager until a
// test drops fakes into its ~/.local/bin).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "records/record.hpp"
#include "runtime/skill_reports.hpp"
#include "skills/registry_install.hpp"
#include "skills/registry_token.hpp"
#include "skills/skill_apply.hpp"
#include "skills/skill_status.hpp"
#include "ssh/command.hpp"
#include "ssh/remote_file.hpp"
#include "support/sentinels.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

namespace studio::skills {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each test starts from a clean remote home for the "min" user. SetUp removes the runtime's
// config, the double's state, the fake package and npm state, the registry config and its npmrc,
// then rewrites the scenario.
class RemoteSkills : public testing::SshdTest {
 protected:
  void SetUp() override {
    SshdTest::SetUp();
    // Without a test sshd the base fixture has skipped the test, so no remote command may run
    // here.
    if (IsSkipped()) {
      return;
    }
    login = testing::password_login(sshd, sshd.min);
    // find removes every file in ~/.local/bin except the runtime CLI double, so fakes dropped by
    // an earlier test do not change this one's PATH.
    run("rm -rf ~/.tessoran ~/.tessoran-double ~/.fake-pkg ~/.fake-npm ~/.mossket-double "
        "~/.config/mossket ~/.npmrc ~/.local/lib && "
        "find ~/.local/bin -mindepth 1 ! -name tessoran -exec rm -f {} + && "
        "mkdir -p ~/.tessoran-double ~/.tessoran");
    // The member scenario holds four skills. Tests that change it rewrite the file themselves,
    // through rules() or put().
    put("~/.tessoran-double/scenario.json", scenario.dump());
  }

  // Runs a command as the test user; its standard output.
  std::string run(const std::string& command) {
    // Every call opens a fresh session, and open() throws if the connection fails. A command error
    // or a nonzero exit is recorded as a test failure, and the call still returns an empty string
    // so the test can go on.
    auto out = ssh::run_remote_command(open(login), command);
    EXPECT_TRUE(out) << out.error();
    EXPECT_EQ(out->exit_status, 0) << command << ": " << out->stderr_text;
    return out ? out->stdout_text : "";
  }

  // Writes the file (its folder made first); `path` is a shell word such as "~/.x/y".
  void put(const std::string& path, const std::string& text) {
    // The folder is everything before the last '/', so "~/.x/y" gives "~/.x". The path stays
    // unquoted so that the remote shell expands "~". mkdir and the here-document go as one command
    // separated by a newline, and the here-document ends the file with a newline.
    run("mkdir -p " + path.substr(0, path.rfind('/')) + "\n" +
        ssh::heredoc_write(path, ssh::heredoc_delimiter("__PUT_", 1, text), text));
  }

  // The fake package manager under each name, in ~/.local/bin.
  void drop_fakes(std::initializer_list<const char*> names) {
    // The fake is read once and copied under each name, then made executable. The tests read the
    // calls it records from ~/.fake-pkg/calls.log.
    const std::string fake =
        testing::read_text(std::string(STUDIO_TEST_FIXTURES) + "/fake-pkg/fake-pkg");
    for (const char* name : names) {
      put(std::string("~/.local/bin/") + name, fake);
      run(std::string("chmod 755 ~/.local/bin/") + name);
    }
  }

  // The runtime double logs one JSON object per call. This returns each call's argv in call order,
  // and if the log is missing the cat fails the test.
  std::vector<std::vector<std::string>> double_calls() {
    std::vector<std::vector<std::string>> argvs;
    const std::string log = run("cat ~/.tessoran-double/calls.jsonl");
    for (std::string_view line : collect_lines(log)) {
      argvs.push_back(json::parse(line).at("argv").get<std::vector<std::string>>());
    }
    return argvs;
  }

  // Splits on '\n' into views of text, so text must outlive them. A final newline adds no empty
  // line: "a\nb\n" gives "a" and "b".
  static std::vector<std::string_view> collect_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
      auto end = text.find('\n');
      lines.push_back(text.substr(0, end));
      text = end == std::string_view::npos ? "" : text.substr(end + 1);
    }
    return lines;
  }

  void rules(const json& rules) {
    // Rules match a call's argv, and a trailing "..." matches any rest. The file is rewritten so
    // that the double's next call sees the new rules.
    scenario["rules"] = rules;
    put("~/.tessoran-double/scenario.json", scenario.dump());
  }

  static records::ApplyTessoranSkillRequest apply_request(std::string name, std::string action) {
    records::ApplyTessoranSkillRequest r;
    r.id = "id-" + name;
    r.name = std::move(name);
    r.action = std::move(action);
    return r;
  }

  records::RemoteTessoranConnectionRequest login;
  // weather is ready, jq-tool and notes each miss one binary, and gh misses an environment
  // variable.
  json scenario = json::parse(R"({"skills": [
      {"name": "weather"},
      {"name": "jq-tool", "bins": ["jq"]},
      {"name": "gh", "env": ["GH_TOKEN_FOR_A_TEST_ONLY"]},
      {"name": "notes", "bins": ["memo"], "install": [{"id": "brew-memo"}]}]})");
};

TEST_F(RemoteSkills, StatusOfTheRequestedAndEveryOtherSkill) {
  records::LoadRemoteTessoranSkillsStatusRequest request;
  // Copies the connection fields into the request's base part.
  static_cast<records::RemoteTessoranConnectionRequest&>(request) = login;
  request.skills = {{"w", "Weather", std::nullopt}};
  request.include_all_runtime_skills = true;
  auto answer = load_remote_skills_status(request);
  ASSERT_TRUE(answer) << answer.error();
  std::vector<std::string> lines;
  for (const auto& s : answer->statuses) {
    lines.push_back(s.id + " " + s.status + " " + s.message.value_or("-"));
  }
  EXPECT_THAT(lines,
              ElementsAre("w success Skill is enabled and ready.",
                          "mossket-runtime-gh pending Skill requires credentials/configuration: "
                          "env: GH_TOKEN_FOR_A_TEST_ONLY",
                          "mossket-runtime-jq-tool pending Missing requirements: bins: jq",
                          "mossket-runtime-notes pending Missing requirements: bins: memo"));
  // The check ran in a login shell on a pseudo-terminal, and nothing else ran.
  EXPECT_THAT(double_calls(), ElementsAre(ElementsAre("skills", "check", "--json")));
  // The first logged call is the check, and the double saw a terminal on its standard input.
  EXPECT_THAT(run("head -n 1 ~/.tessoran-double/calls.jsonl"), HasSubstr("\"stdinTty\": true"));
}

TEST_F(RemoteSkills, TimeoutBoundsTheQueryWhereTheHostHasIt) {
  // A stand-in `timeout` that notes its arguments and runs the rest.
  put("~/.local/bin/timeout", "#!/bin/sh\necho \"$*\" >> ~/timeout.log\nshift\nexec \"$@\"\n");
  run("chmod 755 ~/.local/bin/timeout && rm -f ~/timeout.log");
  auto entries = runtime::run_remote_skills_commands(login);
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_EQ(entries->size(), 4u);
  // The query ran as "timeout 45" followed by the runtime command, and the four entries came
  // through the wrapper.
  EXPECT_EQ(run("cat ~/timeout.log"), "45 tessoran skills check --json\n");
  run("rm -f ~/timeout.log");
}

TEST_F(RemoteSkills, AFailedCheckWithJsonIsUsedAndTheListNeverRuns) {
  // The check exits 1 and prints a log line, but it still prints the report, so its four entries
  // are used and no list call follows.
  rules(json::parse(R"([{"argv": ["skills", "check", "--json"], "exit": 1,
                         "logLines": ["[skills] warning"]}])"));
  auto entries = runtime::run_remote_skills_commands(login);
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_EQ(entries->size(), 4u);
  EXPECT_EQ(double_calls().size(), 1u);
}

TEST_F(RemoteSkills, AFailedCheckPrintingAnErrorObjectFallsBackToTheList) {
  // An object with ok false is an error, not a report, so the list runs next and its four entries
  // are returned.
  rules(json::parse(R"([{"argv": ["skills", "check", "--json"], "exit": 1,
                         "stdout": "{\"ok\":false,\"error\":\"gateway unreachable: refused\"}\n"}])"));
  auto entries = runtime::run_remote_skills_commands(login);
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_EQ(entries->size(), 4u);
  EXPECT_THAT(double_calls(), ElementsAre(ElementsAre("skills", "check", "--json"),
                                          ElementsAre("skills", "list", "--json")));

  // A log line's small array before the report is not the report.
  run("rm -f ~/.tessoran-double/calls.jsonl");
  // The "[]" in the log line comes before the report and is skipped, and the check alone answers.
  rules(json::parse(R"([{"argv": ["skills", "check", "--json"],
                         "logLines": ["Loaded plugins: []"]}])"));
  entries = runtime::run_remote_skills_commands(login);
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_EQ(entries->size(), 4u);
  EXPECT_EQ(double_calls().size(), 1u);
}

TEST_F(RemoteSkills, BothReportsFailingWithoutJson) {
  // The "..." rule makes both check and list fail with empty output. The error names the list
  // before the check, although the check ran first.
  rules(json::parse(R"([{"argv": ["skills", "..."], "exit": 1, "stdout": "",
                         "stderr": "runtime not ready\n"}])"));
  auto entries = runtime::run_remote_skills_commands(login);
  ASSERT_FALSE(entries);
  EXPECT_EQ(entries.error(),
            "remote skills commands failed. skills list exit=1; skills check exit=1");
  EXPECT_THAT(double_calls(), ElementsAre(ElementsAre("skills", "check", "--json"),
                                          ElementsAre("skills", "list", "--json")));

  // Both commands now exit 0 but print no JSON, which gives the parse error instead.
  rules(json::parse(R"([{"argv": ["skills", "..."], "stdout": "nothing\n"}])"));
  auto no_json = runtime::run_remote_skills_commands(login);
  ASSERT_FALSE(no_json);
  EXPECT_EQ(no_json.error(), "failed to parse JSON from Tessoran output");
}

TEST_F(RemoteSkills, InstallingMissingProgramsThroughTheHostsPackageManager) {
  // With fake apt-get and sudo on PATH, a missing binary is installed through the package manager.
  // The log lists the "sudo -n" call and then the apt-get call it leads to, with update before
  // install. The config's existing gateway key is kept and the enabled flag is merged in under
  // skills.entries.
  drop_fakes({"apt-get", "sudo"});
  put("~/.tessoran/tessoran.json", R"({"gateway": {"mode": "local"}})");
  auto answer = apply_skill([&] {
    auto r = apply_request("jq-tool", "install");
    r.remote = login;
    return r;
  }());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->install_executed);
  EXPECT_EQ(answer->status, "success");
  EXPECT_EQ(answer->message, "Skill installed and enabled on remote host.");
  EXPECT_EQ(run("cat ~/.fake-pkg/calls.log"),
            "sudo -n apt-get update\napt-get update\nsudo -n apt-get install -y jq\n"
            "apt-get install -y jq\n");
  EXPECT_EQ(json::parse(run("cat ~/.tessoran/tessoran.json")),
            json::parse(R"({"gateway": {"mode": "local"},
                            "skills": {"entries": {"jq-tool": {"enabled": true}}}})"));
  // The remote writer keeps a backup copy of the file it replaced.
  EXPECT_EQ(run("ls ~/.tessoran | grep -c '^tessoran.backup-'"), "1\n");
}

// No package manager is found for the missing binary jq. The install fails before any config is
// written, so the file is never created.
TEST_F(RemoteSkills, NoPackageManagerOnTheHost) {
  auto r = apply_request("jq-tool", "install");
  r.remote = login;
  auto answer = apply_skill(r);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "remote dependency install failed for 'jq'. no supported package manager found");
  EXPECT_EQ(run("test -e ~/.tessoran/tessoran.json && echo written || echo untouched"),
            "untouched\n");
}

TEST_F(RemoteSkills, CredentialsCannotBeInstalledRemotely) {
  // gh misses only an environment variable, which no package install can supply.
  auto r = apply_request("gh", "install");
  r.remote = login;
  auto answer = apply_skill(r);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Skill 'gh' cannot be auto-installed remotely.");
}

TEST_F(RemoteSkills, RemovingAndReEnabling) {
  // Removing writes enabled false into a config made from nothing. Installing an installed but
  // disabled skill then only enables it and runs no install.
  auto r = apply_request("weather", "remove");
  r.remote = login;
  auto removed = apply_skill(r);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(removed->message, "Skill disabled on remote host.");
  EXPECT_TRUE(removed->disabled);
  EXPECT_EQ(json::parse(run("cat ~/.tessoran/tessoran.json")),
            json::parse(R"({"skills": {"entries": {"weather": {"enabled": false}}}})"));

  r.action = "install";
  auto enabled = apply_skill(r);
  ASSERT_TRUE(enabled) << enabled.error();
  EXPECT_FALSE(enabled->install_executed);
  EXPECT_EQ(enabled->message, "Skill enabled on remote host.");

  auto missing = apply_request("nope", "remove");
  missing.remote = login;
  auto not_found = apply_skill(missing);
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error(), "Skill 'nope' not found in remote Tessoran runtime.");
}

TEST_F(RemoteSkills, ARemoteTopThatIsNotAnObjectIsRefused) {
  // The here-document adds the final newline. The refused update leaves the file exactly as it
  // was.
  put("~/.tessoran/tessoran.json", "[1]");
  auto r = apply_request("weather", "remove");
  r.remote = login;
  auto answer = apply_skill(r);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Tessoran config root must be an object");
  EXPECT_EQ(run("cat ~/.tessoran/tessoran.json"), "[1]\n");
}

// The registry CLI on the "min" user: npm comes from the fake apt-get (as the fake npm), and the
// fake npm installs the registry CLI double into ~/.local.
class RemoteRegistry : public RemoteSkills {
 protected:
  // Drops the fake package manager and sudo, and places npm where the fake package manager takes
  // its programs from. It also places the registry CLI that the fake npm installs, and an npmrc
  // whose prefix is ~/.local, so a global install lands in ~/.local/bin.
  void make_bootstrap_possible() {
    drop_fakes({"apt-get", "sudo"});
    const std::string fixtures = STUDIO_TEST_FIXTURES;
    put("~/.fake-pkg/programs/npm", testing::read_text(fixtures + "/fake-npm/npm"));
    put("~/.fake-npm/mossket", testing::read_text(fixtures + "/mossket"));
    put("~/.npmrc", "prefix=~/.local");
  }

  // Puts the registry CLI double straight into ~/.local/bin, so no npm bootstrap is needed.
  void install_registry_cli_now() {
    put("~/.local/bin/mossket", testing::read_text(std::string(STUDIO_TEST_FIXTURES) + "/mossket"));
    run("chmod 755 ~/.local/bin/mossket");
  }

  // The knobs steer the registry CLI double: per-command exit codes and output, whether login
  // writes its config, and echoing of arguments.
  void knobs(const json& value) { put("~/.mossket-double/knobs.json", value.dump()); }

  Result<records::SaveMossketTokenResponse> save(const std::string& token) {
    records::SaveMossketTokenRequest request;
    request.token = token;
    request.remote = login;
    return save_registry_token_task(request);
  }
};

TEST_F(RemoteRegistry, SavingRunsTheWholeBootstrapThenTheStatusShowsTheToken) {
  // Before any bootstrap there is no CLI and no token, and accountLabel is null.
  auto before = load_registry_token_status_remote(login);
  ASSERT_TRUE(before) << before.error();
  EXPECT_EQ(records::write(*before),
            R"({"cliAvailable":false,"configured":false,"accountLabel":null,)"
            R"("message":"No saved Mossket token detected."})");

  make_bootstrap_possible();
  // The token is trimmed to "a b'c" and reaches login as one argument with its quote intact. The
  // bootstrap installs nodejs and npm through the fake apt-get, and then the config holds the
  // token.
  auto saved = save(" a b'c ");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->message,
            "Mossket CLI was installed automatically on the current target. Mossket token already "
            "configured. tester (tester@example.com)");
  EXPECT_EQ(run("cat ~/.fake-pkg/calls.log"),
            "sudo -n apt-get update\napt-get update\nsudo -n apt-get install -y nodejs npm\n"
            "apt-get install -y nodejs npm\n");
  EXPECT_THAT(json::parse(run("head -n 1 ~/.mossket-double/calls.jsonl")).at("argv"),
              ElementsAre("login", "--token", "a b'c", "--no-browser"));
  EXPECT_EQ(json::parse(run("cat ~/.config/mossket/config.json")).at("token"), "a b'c");

  auto after = load_registry_token_status_remote(login);
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(after->account_label, "tester (tester@example.com)");
  EXPECT_EQ(after->message, "Mossket token already configured. tester (tester@example.com)");
}

TEST_F(RemoteRegistry, APresentCliNeedsNoNpm) {
  install_registry_cli_now();
  // Login writes no config and prints nothing, so the save succeeds but reports the token as not
  // configured, with no label. No package manager log exists, which shows that npm was never
  // installed.
  knobs({{"loginWrites", false}, {"stdout", {{"login", ""}}}});
  auto saved = save("tok");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(records::write(*saved), R"({"configured":false,"accountLabel":null,)"
                                    R"("message":"Mossket token saved on remote host."})");
  EXPECT_EQ(run("test -e ~/.fake-pkg/calls.log && echo ran || echo none"), "none\n");
}

TEST_F(RemoteRegistry, NoTextOfARemoteSaveCarriesTheToken) {
  install_registry_cli_now();
  // With echo on, the double prints its arguments, and login exits 4. Each place where the token
  // would appear in the error shows "***" instead.
  knobs({{"echo", true}, {"exit", {{"login", 4}}}});
  const std::string& token = testing::sentinels().registry_token;
  auto failed = save(token);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "failed to save Mossket token on remote host. mossket called with: login --token *** "
            "--no-browser\narguments: login --token *** --no-browser\nerror: login failed");

  // The token in a configuration file the host keeps is found by the status script.
  knobs({{"echo", true}});
  auto saved = save(token);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_THAT(records::write(*saved), ::testing::Not(HasSubstr(token)));
}

TEST_F(RemoteRegistry, ABootstrapWithoutPackageManager) {
  // No CLI and no package manager: the npm bootstrap fails first.
  auto saved = save("tok");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(),
            "failed to install npm on the remote target automatically. no supported package "
            "manager found");
}

TEST_F(RemoteRegistry, ApplyingASkillWithAnInstallIdUsesTheRegistryCli) {
  // memo-tool has an install entry and quoted-tool has none. The scenario file is rewritten so the
  // runtime double reports both.
  scenario["skills"].push_back(json::parse(
      R"({"name": "memo-tool", "bins": ["memo"], "install": [{"id": "brew-memo", "bins": ["memo"]}]})"));
  scenario["skills"].push_back(json::parse(R"({"name": "quoted-tool", "bins": ["qt"]})"));
  put("~/.tessoran-double/scenario.json", scenario.dump());
  make_bootstrap_possible();
  auto r = apply_request("memo-tool", "install");
  r.remote = login;
  auto answer = apply_skill(r);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->install_executed);
  EXPECT_EQ(answer->message, "Skill installed and enabled on remote host.");
  // The install entry's id "brew-memo" is passed to the registry CLI's install command.
  EXPECT_EQ(run("cat ~/.mossket-double/installed"), "brew-memo\n");

  // A failing install of the registry CLI is answered with its exit code and output.
  knobs({{"exit", {{"install", 3}}}});
  r = apply_request("quoted-tool", "install");
  r.remote = login;
  // quoted-tool has no install entry, so the request's install_id is used, and it reaches the CLI
  // as one argument, quote and all.
  r.install_id = "it's-quoted";
  auto failed = apply_skill(r);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "remote skill install failed (exit code: 3). error: install failed");
  EXPECT_THAT(json::parse(run("tail -n 1 ~/.mossket-double/calls.jsonl")).at("argv"),
              ElementsAre("install", "it's-quoted"));
}

TEST_F(RemoteRegistry, RegistryInstallRetriesOnTheSameHost) {
  // A plain install fails with "already installed" and the --force retry fails too. The --update
  // attempt matches no rule and succeeds.
  rules(json::parse(R"([
      {"argv": ["skills", "install", "s"], "exit": 1, "stdout": "",
       "stderr": "Skill already installed\n"},
      {"argv": ["skills", "install", "s", "--force"], "exit": 1, "stdout": "", "stderr": "x\n"}])"));
  records::InstallMossketSkillRequest request;
  request.slug = "s";
  request.remote = login;
  auto answer = install_registry_skill(request);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->installed);
  std::vector<std::vector<std::string>> installs;
  // Only the install calls are kept, because other runtime calls such as the status checks are
  // also logged.
  for (const auto& argv : double_calls()) {
    if (argv.size() > 1 && argv[1] == "install") {
      installs.push_back(argv);
    }
  }
  EXPECT_THAT(installs, ElementsAre(ElementsAre("skills", "install", "s"),
                                    ElementsAre("skills", "install", "s", "--force"),
                                    ElementsAre("skills", "install", "s", "--update")));

  // Every attempt failing: the first attempt's text, whatever the workspace holds.
  rules(json::parse(R"([
      {"argv": ["skills", "install", "t"], "exit": 1, "stdout": "", "stderr": "exists at here\n"},
      {"argv": ["skills", "install", "t", "..."], "exit": 2, "stdout": "", "stderr": "later\n"}])"));
  // Every attempt fails. The error carries the first attempt's exit code 1 and its stderr, not the
  // later attempts' exit code 2.
  request.slug = "t";
  auto failed = install_registry_skill(request);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "remote tessoran command failed (exit code: 1). exists at here");
}

TEST_F(RemoteRegistry, AnUnreadableListAfterTheInstallCountsAsInstalled) {
  // After the install both the check and the list fail with empty output, and the install is still
  // reported as done with the instance message.
  rules(json::parse(R"([{"argv": ["skills", "check", "--json"], "exit": 1, "stdout": ""},
                        {"argv": ["skills", "list", "--json"], "exit": 1, "stdout": ""}])"));
  records::InstallMossketSkillRequest request;
  request.slug = "fresh";
  request.display_name = "Fresh Skill";
  request.remote = login;
  auto answer = install_registry_skill(request);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(records::write(*answer),
            R"({"slug":"fresh","displayName":"Fresh Skill","installed":true,"message":"Skill )"
            R"(installed on the selected instance. Start a new Tessoran session if needed."})");
}

}  // namespace
}  // namespace studio::skills
