// The remote dashboard overview's wall time against each remote call it makes, taken alone as the
// overview makes it: the machine probe, the gateway probe, the status read, the session-log scan
// and the dates with usage.cost on an open session, and the skill query with its own session.
// The overview runs its reads together, so it should take little more than the slowest of them:
// the ratio overview / slowest call is printed last (goal: at most 1.3).
//
// Against the test SSH server's "cli" user, whose CLI double has its gateway running (so every
// source runs), with the release check answered once by a local stand-in and then from its cache.
// Median of 10 runs each.
//
//   dev/sshd-harness start build/sshd-harness
//   build/bench/dashboard/remote_overview_bench

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dashboard/machine_health.hpp"
#include "dashboard/overview.hpp"
#include "dashboard/release_check.hpp"
#include "dashboard/remote_gateway_probe.hpp"
#include "dashboard/session_log_scan.hpp"
#include "dashboard/usage_cost.hpp"
#include "runtime/skill_reports.hpp"
#include "ssh/command.hpp"
#include "ssh/session.hpp"
#include "support/https_server.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace studio;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 10;

double median_ms(const std::function<void()>& call) {
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) {
    auto start = Clock::now();
    call();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::ranges::sort(times);
  return (times[kRuns / 2 - 1] + times[kRuns / 2]) / 2;
}

// Stops the bench with `what` when a call that must work does not.
template <class Value>
const Value& must(const Result<Value>& result, const char* what) {
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", what, result.error().c_str());
    std::exit(1);
  }
  return *result;
}

}  // namespace

int main() {
  std::string why_not;
  auto sshd = studio::testing::running_sshd(why_not);
  if (!sshd) {
    std::fprintf(stderr, "%s\n", why_not.c_str());
    return 2;
  }
  // The session code records the server's key in ~/.ssh/known_hosts: a throw-away home keeps it
  // away from this user's own.
  studio::testing::TempDir home;
  ::setenv("HOME", home.path().c_str(), 1);
  const auto login = studio::testing::password_login(*sshd, sshd->cli);

  const ssh::SshSession session =
      must(ssh::open_ssh_session(login, ssh::kSshTimeout), "opening the session");
  auto started = must(ssh::run_remote_command(session,
                                              "rm -rf ~/.tessoran ~/.tessoran-double && "
                                              "tessoran gateway start"),
                      "starting the double's gateway");
  if (started.exit_status != 0) {
    std::fprintf(stderr, "tessoran gateway start: %s\n", started.stdout_text.c_str());
    return 1;
  }

  studio::testing::HttpsServer releases(home.path() / "release-server");
  releases.reply({{"status", 200}, {"json", {{"tag_name", "v2026.2.0"}}}});
  dashboard::set_release_api_base_for_testing(releases.base());
  dashboard::set_release_ca_file_for_testing(releases.ca_file());

  // Warms the release cache, and shows that every source ran and none failed.
  auto first = must(dashboard::load_remote_dashboard_overview(login), "the overview");
  std::printf("overview: serviceStatus %s, latestRuntimeVersion %s, sourceError %s\n",
              first.service_status.c_str(), first.latest_runtime_version.value_or("null").c_str(),
              first.source_error.value_or("null").c_str());

  struct Call {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Call> calls = {
      {"machine health probe",
       [&] {
         std::optional<std::string> failures;
         dashboard::probe_remote_system_health(session, failures);
       }},
      {"gateway probe", [&] { must(dashboard::probe_remote_gateway_status(session), "probe"); }},
      {"status read",
       [&] {
         dashboard::judge_remote_overview_status(
             ssh::run_remote_command_in_pty(session, "tessoran status --all --usage --json"),
             [&] { return ssh::run_remote_command_in_pty(session, "tessoran status --all"); });
       }},
      {"session-log scan",
       [&] { must(dashboard::scan_remote_session_logs(session), "session-log scan"); }},
      {"dates and usage.cost",
       [&] { must(dashboard::resolve_remote_dates_and_usage(session), "usage.cost"); }},
      {"skill query (own session)",
       [&] { must(runtime::run_remote_skills_commands(login), "skill query"); }},
  };

  double overview = median_ms([&] { must(dashboard::load_remote_dashboard_overview(login), "x"); });
  std::printf("%-28s %9.1f ms\n", "overview", overview);
  double slowest = 0;
  const char* slowest_name = "";
  for (const Call& call : calls) {
    double ms = median_ms(call.run);
    std::printf("%-28s %9.1f ms\n", call.name, ms);
    if (ms > slowest) {
      slowest = ms;
      slowest_name = call.name;
    }
  }
  // Not one of the calls, but part of the overview's time: it opens its session first.
  std::printf("%-28s %9.1f ms  (not a call; the overview opens one first)\n", "opening a session",
              median_ms([&] { must(ssh::open_ssh_session(login, ssh::kSshTimeout), "x"); }));
  std::printf("ratio overview / slowest call (%s): %.2f (goal: at most 1.3)\n", slowest_name,
              overview / slowest);

  ssh::run_remote_command(session, "tessoran gateway stop; rm -rf ~/.tessoran ~/.tessoran-double");
  return 0;
}
