// The local login relaying a CLI's output through its pseudo-terminal into a login session: 20,000
// lines, and one 256 KiB line without a break, each against util-linux `script -qfec` running the
// same dialogue of the runtime CLI double on a terminal of its own and copying it to a pipe.
// Prints each pair's ratio at the end.
//
//   build/bench/auth/login_relay_bench

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "auth/local_login.hpp"
#include "auth/login_session.hpp"
#include "host/host.hpp"
#include "runtime/program_location.hpp"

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

BENCHMARK(BM_Lines_Login)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Lines_Script)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LongLine_Login)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LongLine_Script)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's real time per iteration to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (!run.error_occurred && run.iterations > 0) {
        times[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* pair : {"Lines", "LongLine"}) {
    std::string login = std::string("BM_") + pair + "_Login/real_time";
    std::string script = std::string("BM_") + pair + "_Script/real_time";
    if (reporter.times.contains(login) && reporter.times.contains(script)) {
      std::printf("%s: login relay / script -qfec = %.2f\n", pair,
                  reporter.times[login] / reporter.times[script]);
    }
  }
  return 0;
}
