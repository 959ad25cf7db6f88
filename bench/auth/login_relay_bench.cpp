// The logins relaying a CLI's output through a pseudo-terminal into a login session, each against
// a plain terminal relay of the same dialogue of the runtime CLI double, as ratios at the end:
// - this machine: 20,000 lines, and one 256 KiB line without a break, against util-linux
//   `script -qfec` copying its terminal to a pipe;
// - a remote host (the test SSH server of dev/sshd-harness; skipped when it is not running):
//   20,000 lines against the system `ssh -tt` on the same key login.
//
//   dev/sshd-harness start build/sshd-harness   (for the remote pair)
//   build/bench/auth/login_relay_bench [--benchmark_report_aggregates_only=true]

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "auth/local_login.hpp"
#include "auth/login_session.hpp"
#include "auth/remote_login.hpp"
#include "host/host.hpp"
#include "runtime/program_location.hpp"
#include "ssh/command.hpp"
#include "ssh/session.hpp"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kLoginArgs{"models", "auth", "login-github-copilot", "--yes"};

// A home with the CLI double on PATH whose login prints `say` `times` times.
void use_dialogue(const std::string& say, int times) {
  static const fs::path home = [] {
    std::string pattern = (fs::temp_directory_path() / "login-relay-bench-XXXXXX").string();
    fs::path dir = ::mkdtemp(pattern.data());
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / ".tessoran-double");
    fs::create_symlink(std::string(STUDIO_TEST_FIXTURES) + "/tessoran", dir / "bin" / "tessoran");
    ::setenv("HOME", dir.c_str(), 1);
    ::setenv("PATH", (dir / "bin").string().append(":/usr/bin:/bin").c_str(), 1);
    studio::runtime::reset_located_binary_caches_for_testing();
    return dir;
  }();
  nlohmann::json scenario = nlohmann::json::parse(
      R"({"rules": [{"argv": ["models", "auth", "..."], "dialogue": [{}, {"exit": 0}]}]})");
  scenario["rules"][0]["dialogue"][0] = {{"say", say}, {"times", times}};
  std::ofstream(home / ".tessoran-double" / "scenario.json") << scenario.dump();
  fs::remove(home / ".tessoran-double" / "calls.jsonl");
}

void relay_through_login(benchmark::State& state) {
  for (auto _ : state) {
    auto session = studio::auth::make_login_session("bench", "github-copilot");
    auto done = studio::auth::run_local_login_in_pty(kLoginArgs, session, std::nullopt);
    if (!done) {
      state.SkipWithError(done.error().c_str());
      return;
    }
  }
}

void relay_through_script(benchmark::State& state) {
  std::string command = "tessoran";
  for (const auto& arg : kLoginArgs) {
    command += " " + arg;
  }
  for (auto _ : state) {
    auto run = studio::host::current().run(
        studio::host::ProcessSpec{.program = "script", .args = {"-qfec", command, "/dev/null"}});
    if (!run || run->exit_code != 0) {
      state.SkipWithError("script failed");
      return;
    }
  }
}

void BM_Lines_Login(benchmark::State& state) {
  use_dialogue("progress line {n} of the login relay benchmark\n", 20000);
  relay_through_login(state);
}
void BM_Lines_Script(benchmark::State& state) {
  use_dialogue("progress line {n} of the login relay benchmark\n", 20000);
  relay_through_script(state);
}
void BM_LongLine_Login(benchmark::State& state) {
  use_dialogue("x", 256 * 1024);
  relay_through_login(state);
}
void BM_LongLine_Script(benchmark::State& state) {
  use_dialogue("x", 256 * 1024);
  relay_through_script(state);
}

// The test SSH server's "cli" user, read from the harness's state folder.
struct Harness {
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  fs::path key;
  std::string key_text;
};

std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<Harness> harness() {
  fs::path dir = fs::path(STUDIO_BINARY_DIR) / "sshd-harness";
  if (!fs::exists(dir / "port") || fs::exists(dir / "unavailable")) {
    return std::nullopt;
  }
  return Harness{file_text(dir / "host"),
                 static_cast<std::uint16_t>(std::stoi(file_text(dir / "port"))),
                 file_text(dir / "users" / "cli" / "name"), dir / "users" / "cli" / "id_ed25519",
                 file_text(dir / "users" / "cli" / "id_ed25519")};
}

studio::records::RemoteTessoranConnectionRequest key_login(const Harness& h) {
  studio::records::RemoteTessoranConnectionRequest c;
  c.host = h.host;
  c.port = h.port;
  c.username = h.user;
  c.auth_method = "ssh";
  c.ssh_private_key = h.key_text;
  return c;
}

constexpr const char* kRemoteLogin = "tessoran models auth login-github-copilot --yes";

// The remote user's double prints the 20,000 lines.
bool use_remote_dialogue(const Harness& h) {
  use_dialogue("progress line {n} of the login relay benchmark\n", 20000);
  auto session = studio::ssh::open_ssh_session(key_login(h), studio::ssh::kSshTimeout);
  if (!session) {
    return false;
  }
  std::string scenario = file_text(fs::path(getenv("HOME")) / ".tessoran-double" / "scenario.json");
  auto written =
      studio::ssh::run_remote_command(*session, "mkdir -p ~/.tessoran-double && printf '%s' " +
                                                    studio::ssh::shell_single_quote(scenario) +
                                                    " > ~/.tessoran-double/scenario.json");
  return written && written->exit_status == 0;
}

void BM_RemoteLines_Login(benchmark::State& state) {
  auto h = harness();
  if (!h || !use_remote_dialogue(*h)) {
    state.SkipWithError("no test sshd: dev/sshd-harness start build/sshd-harness");
    return;
  }
  for (auto _ : state) {
    auto session = studio::auth::make_login_session("bench", "github-copilot");
    auto done =
        studio::auth::run_remote_login_in_pty(key_login(*h), kRemoteLogin, session, std::nullopt);
    if (!done) {
      state.SkipWithError(done.error().c_str());
      return;
    }
  }
}

void BM_RemoteLines_SshTT(benchmark::State& state) {
  auto h = harness();
  if (!h || !use_remote_dialogue(*h)) {
    state.SkipWithError("no test sshd: dev/sshd-harness start build/sshd-harness");
    return;
  }
  std::string command =
      "TERM=dumb NO_COLOR=1 bash -lc " + studio::ssh::shell_single_quote(kRemoteLogin);
  for (auto _ : state) {
    auto run = studio::host::current().run(studio::host::ProcessSpec{
        .program = "ssh",
        .args = {"-tt", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o",
                 "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-i", h->key.string(),
                 "-p", std::to_string(h->port), h->user + "@" + h->host, command}});
    if (!run || run->exit_code != 0) {
      state.SkipWithError("ssh -tt failed");
      return;
    }
  }
}

// Seven repetitions each (--benchmark_repetitions changes it); the ratios compare medians, which
// one slow run on a busy machine does not move.
#define RELAY_BENCHMARK(name) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)
RELAY_BENCHMARK(BM_Lines_Login);
RELAY_BENCHMARK(BM_Lines_Script);
RELAY_BENCHMARK(BM_LongLine_Login);
RELAY_BENCHMARK(BM_LongLine_Script);
RELAY_BENCHMARK(BM_RemoteLines_Login);
RELAY_BENCHMARK(BM_RemoteLines_SshTT);

// Keeps each repetition's real time per iteration, to print the ratios of the medians after the
// table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred || run.iterations == 0) {
        continue;
      }
      if (run.run_type == Run::RT_Iteration) {
        times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
      } else if (run.aggregate_name == "median") {  // shown alone with aggregates only
        medians[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
  }

  std::optional<double> median(const std::string& name) {
    auto& all = times[name];
    if (all.empty()) {
      return medians.contains(name) ? std::optional(medians[name]) : std::nullopt;
    }
    std::sort(all.begin(), all.end());
    std::size_t mid = all.size() / 2;
    return all.size() % 2 == 1 ? all[mid] : (all[mid - 1] + all[mid]) / 2;
  }

  std::map<std::string, std::vector<double>> times;
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  struct Pair {
    const char* name;
    const char* against;
    const char* label;
  };
  for (const Pair& pair :
       {Pair{"Lines", "Script", "script -qfec"}, Pair{"LongLine", "Script", "script -qfec"},
        Pair{"RemoteLines", "SshTT", "ssh -tt"}}) {
    auto login = reporter.median(std::string("BM_") + pair.name + "_Login");
    auto other = reporter.median(std::string("BM_") + pair.name + "_" + pair.against);
    if (login && other) {
      std::printf("%s: login relay / %s = %.2f (medians)\n", pair.name, pair.label,
                  *login / *other);
    }
  }
  return 0;
}
