#include "dashboard/overview.hpp"

#include <future>
#include <mutex>

#include "common/clock.hpp"
#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "dashboard/machine_health.hpp"
#include "dashboard/readings.hpp"
#include "dashboard/release_check.hpp"
#include "dashboard/session_log_scan.hpp"
#include "ssh/session.hpp"

namespace studio::dashboard {

namespace {

constexpr std::string_view kRemoteStatusJsonCommand = "tessoran status --all --usage --json";
constexpr std::string_view kRemoteStatusTextCommand = "tessoran status --all";

bool is_blank(std::string_view text) {
  return trim_white_space(text).empty();
}

bool gateway_reachable_in(const std::optional<nlohmann::json>& document) {
  if (!document) {
    return false;
  }
  const nlohmann::json* reachable = find_json_at(*document, "/gateway/reachable");
  return reachable && reachable->is_boolean() && reachable->get<bool>();
}

// Appends the usage.cost failure only when the scan failed too; merges the counts otherwise.
std::optional<TokenUsageTotals> settle_token_counts(
    const Result<TokenUsageTotals>& scan, const std::optional<Result<DailyUsageCost>>& usage,
    std::string_view usage_failure_prefix, std::optional<std::string>& source_error) {
  if (usage && !*usage && !scan) {
    append_source_error(source_error, std::string(usage_failure_prefix) + usage->error());
  }
  return merge_overview_token_counts(scan, usage);
}

// Runs `work` on a thread of its own; where no thread can be had, in the caller's `get`.
template <class Work>
auto run_beside(Work work) {
  return std::async(std::launch::async | std::launch::deferred, std::move(work));
}

struct HealthFindings {
  MachineUsage usage;
  std::optional<std::string> failures;
};

// The dates and usage.cost runs of a remote overview: started at most once, by whichever read
// first calls for them, so that they need not wait for the other.
class UsageCostStart {
 public:
  void start(const ssh::SshSession& session) {
    std::call_once(once_, [&] {
      runs_ = run_beside([&session] { return resolve_remote_dates_and_usage(session); });
    });
  }

  // Call only after every read that may start the runs has ended. Nothing when none started them.
  std::optional<Result<DailyUsageCost>> result() {
    if (!runs_.valid()) {
      return std::nullopt;
    }
    return runs_.get();
  }

 private:
  std::once_flag once_;
  std::future<Result<DailyUsageCost>> runs_;
};

}  // namespace

std::optional<TokenUsageTotals> merge_overview_token_counts(
    const Result<TokenUsageTotals>& scan, const std::optional<Result<DailyUsageCost>>& usage) {
  bool usage_ok = usage && usage->has_value();
  if (!scan && !usage_ok) {
    return std::nullopt;
  }
  TokenUsageTotals counts = scan ? *scan : TokenUsageTotals{};
  if (usage_ok) {
    const DailyUsageCost& cost = **usage;
    if (cost.today) {
      counts.today = cost.today;
    }
    if (cost.yesterday) {
      counts.yesterday = cost.yesterday;
    }
  }
  return counts;
}

records::DashboardOverviewResponse load_local_dashboard_overview(
    const OverviewSkillSource& skills) {
  std::uint64_t now_ms = unix_millis_now();
  records::SystemHealthResponse health = collect_local_system_health();
  StatusQueryResult status = query_local_runtime_status();
  std::optional<std::string> source_error = status.source_error;
  // The overview carries the alerts too: without the report they are unread, not none.
  if (status.dropped_json_failure) {
    append_source_error(source_error, *status.dropped_json_failure);
  }

  Result<TokenUsageTotals> scan = scan_local_session_logs();
  if (!scan) {
    append_source_error(source_error, "failed to summarize Tessoran session logs: " + scan.error());
  }
  bool ask_usage = gateway_reachable_in(status.status_json) ||
                   (status.status_json && is_service_running_in_status(*status.status_json)) ||
                   (status.status_text && is_gateway_reachable_by_probe(*status.status_text));
  std::optional<Result<DailyUsageCost>> usage;
  if (ask_usage) {
    usage = query_local_daily_usage_cost();
  }
  auto counts = settle_token_counts(scan, usage,
                                    "failed to query Tessoran usage.cost summary: ", source_error);

  // A first check that fails is retried after preparing the runtime; only the retry counts.
  DashboardSkills skill_entries = skills.local(false);
  if (!skill_entries) {
    skill_entries = skills.local(true);
  }

  DashboardSnapshot snapshot = build_dashboard_snapshot(
      now_ms, health.cpu_usage, health.ram_usage, health.disk_usage, status.status_json,
      std::move(source_error), std::move(skill_entries), counts);
  if (status.status_text) {
    apply_gateway_probe_to_snapshot(snapshot, *status.status_text);
  }
  check_latest_runtime_release(snapshot);
  return snapshot;
}

RemoteOverviewStatus judge_remote_overview_status(
    const Result<ssh::RemoteCommandOutput>& json_run,
    const std::function<Result<ssh::RemoteCommandOutput>()>& run_text_form) {
  RemoteOverviewStatus status;
  if (!json_run) {
    status.note = json_run.error();
    return status;
  }
  std::string text = combine_remote_streams(json_run->stdout_text, json_run->stderr_text);
  auto document = read_status_report(text, json_run->stdout_text,
                                     "failed to parse remote Tessoran status JSON: ");
  if (document) {
    status.document = std::move(*document);
    if (json_run->exit_status != 0) {
      std::string note =
          "remote tessoran status exited with " + std::to_string(json_run->exit_status);
      if (std::string_view detail = trim_white_space(json_run->stderr_text); !detail.empty()) {
        note += "; ";
        note += detail;
      } else {
        note += "; parsed available payload";
      }
      status.note = std::move(note);
    }
    return status;
  }
  auto text_run = run_text_form();
  if (text_run && text_run->exit_status == 0) {
    std::string text_form = combine_remote_streams(text_run->stdout_text, text_run->stderr_text);
    if (!is_blank(text_form)) {
      status.summary = parse_status_text_sections(text_form);
    }
  }
  if (!status.summary && json_run->exit_status == 0) {
    status.note = "failed to parse remote tessoran status JSON output";
  } else {
    // The text form tells the service state but holds no security audit: the alerts were not read.
    status.note = std::move(document.error());
  }
  return status;
}

void apply_probe_correction(DashboardSnapshot& snapshot, const GatewayProbe& probe,
                            const std::optional<nlohmann::json>& document) {
  bool running = gateway_reachable_in(document) || probe.rpc_probe_ok || probe.runtime_running;
  snapshot.service_running = running;
  snapshot.gateway_reachable = running;
  if (running) {
    snapshot.service_status = "running";
  } else if (snapshot.service_status != "degraded" && !probe.service_installed) {
    snapshot.service_status = "stopped";
  } else {
    snapshot.service_status = "degraded";
  }
  std::string detail = ascii_lower(trim_white_space(snapshot.service_detail));
  if (detail.empty() || detail == "gateway connected" || detail == "gateway unavailable") {
    snapshot.service_detail = running ? "Gateway connected" : "Gateway unavailable";
  }
  if (!running) {
    return;
  }
  if (snapshot.active_model == "N/A" && document) {
    for (const char* pointer :
         {"/sessions/defaults/model", "/sessions/recent/0/model", "/agents/agents/0/model"}) {
      if (auto model = read_json_text_at(*document, pointer)) {
        snapshot.active_model = std::move(*model);
        break;
      }
    }
  }
  if (snapshot.active_channel == "N/A" && document) {
    snapshot.active_channel = read_active_channel(*document);
  }
}

Result<records::DashboardOverviewResponse> load_remote_dashboard_overview(
    const records::RemoteTessoranConnectionRequest& connection, const OverviewSkillSource& skills) {
  std::uint64_t now_ms = unix_millis_now();
  auto opened = ssh::open_ssh_session(connection, ssh::kSshTimeout);
  if (!opened) {
    return fail(std::move(opened.error()));
  }
  const ssh::SshSession& session = *opened;

  // The reads below share nothing but the session, so they run together on channels of it; the
  // skill check opens a session of its own. Each keeps its own findings, and the error text is
  // put together afterwards in the fixed order, whichever read finished first.
  std::future<DashboardSkills> skill_check =
      run_beside([&skills, &connection] { return skills.remote(connection); });
  // Declared before the reads that may start it, so that it outlives them.
  UsageCostStart usage_cost;

  // Channels open one at a time: the two reads that decide on usage.cost go first, so that its runs
  // can start early; the machine probe, which pauses anyway, goes last.
  std::future<Result<GatewayProbe>> probe = run_beside([&session, &usage_cost] {
    auto found = probe_remote_gateway_status(session);
    if (found && (found->rpc_probe_ok || found->runtime_running)) {
      usage_cost.start(session);
    }
    return found;
  });
  std::future<RemoteOverviewStatus> status = run_beside([&session, &usage_cost] {
    RemoteOverviewStatus read = judge_remote_overview_status(
        ssh::run_remote_command_in_pty(session, kRemoteStatusJsonCommand),
        [&session] { return ssh::run_remote_command_in_pty(session, kRemoteStatusTextCommand); });
    if (gateway_reachable_in(read.document)) {
      usage_cost.start(session);
    }
    return read;
  });
  std::future<Result<TokenUsageTotals>> scan =
      run_beside([&session] { return scan_remote_session_logs(session); });
  std::future<HealthFindings> health = run_beside([&session] {
    HealthFindings findings;
    findings.usage = probe_remote_system_health(session, findings.failures);
    return findings;
  });

  HealthFindings machine = health.get();
  std::optional<std::string> source_error = std::move(machine.failures);
  Result<GatewayProbe> gateway = probe.get();
  if (!gateway) {
    append_source_error(source_error,
                        "failed to probe remote gateway runtime state: " + gateway.error());
  }
  RemoteOverviewStatus read = status.get();
  if (read.note) {
    append_source_error(source_error, std::move(*read.note));
  }
  Result<TokenUsageTotals> scanned = scan.get();
  if (!scanned) {
    append_source_error(source_error,
                        "failed to summarize remote Tessoran session logs: " + scanned.error());
  }
  // Both reads that could start usage.cost have ended: it ran only if one of them called for it.
  auto counts =
      settle_token_counts(scanned, usage_cost.result(),
                          "failed to query remote Tessoran usage.cost summary: ", source_error);

  DashboardSnapshot snapshot =
      build_dashboard_snapshot(now_ms, machine.usage.cpu, machine.usage.ram, machine.usage.disk,
                               read.document, std::move(source_error), skill_check.get(), counts);
  if (gateway) {
    apply_probe_correction(snapshot, *gateway, read.document);
  }
  if (read.summary) {
    apply_gateway_probe_to_snapshot(snapshot, *read.summary);
  }
  check_latest_runtime_release(snapshot);
  return snapshot;
}

}  // namespace studio::dashboard
