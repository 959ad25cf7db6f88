/*
 * Starts an in-application Weixin login and reports its progress. The start command checks the
 * request, then creates a session that remembers where the runtime log ends now. It registers the
 * session in the process-wide store, which hands back the same instance's earlier unfinished
 * logins so they can be stopped, and runs the login on a detached thread. That thread installs the
 * plugin locally when needed, builds either the local CLI command or the ssh pty command, runs it,
 * and records one outcome. The status command reads the log once more on each poll and copies the
 * session's state out.
 */
#include "channels/weixin_login.hpp"

#include <fmt/format.h>

#include <thread>

#include "app/channel_plugin_resources.hpp"
#include "channels/weixin_login_log.hpp"
#include "common/text.hpp"
#include "common/unique_millis.hpp"
#include "host/process.hpp"
#include "runtime/channel_plugin_check.hpp"
#include "runtime/channel_plugin_install.hpp"
#include "runtime/instance.hpp"
#include "runtime/program_location.hpp"

namespace studio::channels {

namespace {

using Connection = records::RemoteTessoranConnectionRequest;

// The remote command string below repeats these arguments as one shell line for ssh, so the two
// have to be changed together.
const std::vector<std::string> kLoginArgs = {"channels", "login", "--channel", "tessoran-weixin",
                                             "--verbose"};
constexpr std::string_view kRemoteLoginCommand =
    "tessoran channels login --channel tessoran-weixin --verbose";

// One counter for the whole process, created on first use and never destroyed; every session id
// takes a value from it.
UniqueMillis& session_millis() {
  static UniqueMillis* const millis = new UniqueMillis();
  return *millis;
}

std::string new_session_id() {
  // For example, process id 4120 and a counter value of 1700 give "weixin-inline-4120-1700".
  return fmt::format("weixin-inline-{}-{}", host::process_id(), session_millis().take());
}

// Makes sure the runtime here has the plugin; the check's own text is of no use to the user.
Result<void> prepare_plugin_here(WeixinLoginSession& session, const App& app) {
  // When the plugin is already loaded, nothing is written to the session, so a ready runtime goes
  // straight to the login.
  if (runtime::check_channel_plugin_loaded(runtime::kWeixinPluginId)) {
    return {};
  }
  record_weixin_login_line(session, "Preparing Weixin plugin dependencies in background...");
  (void)session.with(
      [](WeixinLoginState& state) { state.message = "Preparing Weixin plugin dependencies..."; });
  // An install failure becomes the worker's outcome: run_login passes it up, and the worker
  // finishes the session with its text.
  auto installed =
      runtime::install_weixin_channel_plugin(channel_plugin_resources(app), std::nullopt, {});
  if (!installed) {
    return fail(std::move(installed.error()));
  }
  return {};
}

Result<void> run_login(WeixinLoginSession& session, const std::optional<Connection>& remote,
                       const App& app, const WeixinLoginTiming& timing) {
  // The plugin check and install happen only in the local branch; no plugin check is made for a
  // remote instance.
  auto command = runtime::Instance::of(remote).choose(
      [&]() -> Result<LoginProcessCommand> {
        if (auto prepared = prepare_plugin_here(session, app); !prepared) {
          return fail(std::move(prepared.error()));
        }
        return weixin_login_local_command(kLoginArgs);
      },
      [&](const Connection& connection) -> Result<LoginProcessCommand> {
        return runtime::build_ssh_pty_command(connection, kRemoteLoginCommand, std::nullopt);
      });
  if (!command) {
    return fail(std::move(command.error()));
  }
  // A newer login took over while the plugin was being installed: no process for this one.
  if (auto reason = session.stop_reason()) {
    // The built command's temporary files are removed here because run_weixin_login_process, which
    // would otherwise remove them, is never reached on this path.
    runtime::remove_temp_files(command->temp_files);
    return fail(std::move(*reason));
  }
  return run_weixin_login_process(*command, session, timing);
}

}  // namespace

// Whatever run_login returns, the session gets its finished state here; it counts as a success
// only when run_login returned no error.
void weixin_login_worker(const std::shared_ptr<WeixinLoginSession>& session,
                         const std::optional<Connection>& remote, const App& app,
                         const WeixinLoginTiming& timing) {
  auto ran = run_login(*session, remote, app, timing);
  if (ran) {
    finish_weixin_login_session(*session, true, std::string(kWeixinLoginFinishedMessage));
  } else {
    finish_weixin_login_session(*session, false, std::move(ran.error()));
  }
}

Result<records::StartWeixinInlineLoginResponse> start_weixin_inline_login(
    const App& app, const records::StartWeixinInlineLoginRequest& request) {
  // Both values are trimmed before they are checked, so " tessoran-weixin " is accepted as the
  // provider id.
  const std::string provider_id(trim_white_space(request.provider_id));
  const std::string instance_scope(trim_white_space(request.instance_scope));
  host::write_diagnostic_line(
      fmt::format("[weixin-login] start invoke provider_id='{}' instance_scope='{}' remote='{}'",
                  provider_id, instance_scope, request.remote ? "true" : "false"));
  if (provider_id != runtime::kWeixinPluginId) {
    return fail("inline login is only supported for tessoran-weixin");
  }
  if (instance_scope.empty()) {
    return fail("instanceScope is required");
  }

  const std::string id = new_session_id();
  WeixinLoginState initial;
  initial.provider_id = provider_id;
  initial.instance_scope = instance_scope;
  // Only what the runtime logs after the start belongs to this login.
  if (auto end = current_runtime_log_end()) {
    initial.log_offset = end->offset;
    initial.log_file = end->file;
  }
  auto session = std::make_shared<WeixinLoginSession>(std::move(initial));
  // The store returns the unfinished sessions that share this instance scope, excluding this id.
  // Each is told to stop with the replaced message, which becomes its stop reason unless it
  // already has one.
  auto earlier = WeixinLoginSessionStore::instance().insert(id, session);
  if (!earlier) {
    return fail(std::move(earlier.error()));
  }
  for (const auto& replaced : *earlier) {
    replaced->request_stop(std::string(kWeixinReplacedMessage));
  }

  const runtime::Instance instance = runtime::Instance::of(request.remote);
  // The CLI is located before the thread starts, so a missing CLI fails the start command itself.
  // The session is already stored, so it is finished with the same text, and a poll of its id sees
  // the error.
  if (!instance.is_remote()) {
    if (auto cli = runtime::locate_tessoran_binary(); !cli) {
      finish_weixin_login_session(*session, false, cli.error());
      return fail(std::move(cli.error()));
    }
  }
  try {
    // The thread captures its own copies of the shared pointer, the remote and `app`, so it does
    // not depend on this call's locals; it uses the default timing.
    std::thread([session, remote = request.remote, app] {
      weixin_login_worker(session, remote, app);
    }).detach();
  } catch (const std::system_error&) {
    // The session is already in the store, so it is marked as failed here rather than left in its
    // initial state.
    finish_weixin_login_session(*session, false, "failed to spawn thread");
    return fail("failed to spawn thread");
  }
  return records::StartWeixinInlineLoginResponse{
      id, provider_id, "Started Weixin login session. Waiting for QR output..."};
}

Result<records::WeixinInlineLoginStatusResponse> read_weixin_login_status(
    const records::GetWeixinInlineLoginStatusRequest& request) {
  const std::string session_id(trim_white_space(request.session_id));
  if (session_id.empty()) {
    return fail("sessionId is required");
  }
  const std::string instance_scope(trim_white_space(request.instance_scope));
  if (instance_scope.empty()) {
    return fail("instanceScope is required");
  }
  auto session = WeixinLoginSessionStore::instance().find(session_id);
  if (!session) {
    return fail(std::move(session.error()));
  }
  // An empty access checks the session's lock before the log is read; a failure here is returned
  // as it is.
  if (auto healthy = (*session)->with([](WeixinLoginState&) {}); !healthy) {
    return fail(std::move(healthy.error()));
  }
  // The log is read before the scope check, so a caller with the wrong scope still moves the
  // session's log position forward.
  poll_weixin_login_log(**session);
  // A copy of the state is taken under the lock, so its fields can be moved into the response
  // without touching the session again.
  auto state = (*session)->with([](WeixinLoginState& current) { return current; });
  if (!state) {
    return fail(std::move(state.error()));
  }
  if (state->instance_scope != instance_scope) {
    return fail("Weixin login session belongs to a different instance");
  }
  std::string logs;
  // The lines are joined with line feeds and no trailing one, so ["a", "b"] becomes "a\nb" and an
  // empty list becomes "".
  for (const std::string& line : state->logs) {
    if (!logs.empty()) {
      logs.push_back('\n');
    }
    logs += line;
  }
  return records::WeixinInlineLoginStatusResponse{session_id,
                                                  std::move(state->provider_id),
                                                  std::move(state->status),
                                                  std::move(state->message),
                                                  std::move(logs),
                                                  std::move(state->login_url),
                                                  state->success,
                                                  state->finished};
}

}  // namespace studio::channels
