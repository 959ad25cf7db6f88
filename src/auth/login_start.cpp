/*
 * Starts a login session and runs it on a detached thread. The command checks the request, fills a
 * LoginJob shared with the thread, registers the session and, for a provider login, an input
 * channel (with a callback listener on a remote host), then spawns the worker. The worker picks
 * the local or remote runner, turns any exception into a failure, finishes the session and drops
 * the input entry. The session is registered before the thread starts, so it is found by id at
 * once.
 */
#include "auth/login_start.hpp"

#include <fmt/format.h>

#include <exception>
#include <memory>

#include "auth/callback_listener.hpp"
#include "auth/local_login.hpp"
#include "auth/login_request.hpp"
#include "auth/login_session.hpp"
#include "auth/remote_login.hpp"
#include "auth/stale_login.hpp"
#include "common/text.hpp"
#include "host/threads.hpp"
#include "runtime/instance.hpp"
#include "runtime/program_location.hpp"

namespace studio::auth {

namespace {

// Everything the worker thread owns.
struct LoginJob {
  std::string session_id;
  bool takes_input = false;
  std::vector<std::string> args;
  std::string command_text;
  // Absent for a login on this machine.
  std::optional<records::RemoteTessoranConnectionRequest> remote;
  std::optional<std::uint16_t> tunnel_port;
  SharedLoginSession session;
  // The receiving end of the input channel; it is moved into the runner, and the worker lets go of
  // whatever remains.
  std::optional<TextReceiver> input;
};

Result<void> run_login(LoginJob& job) {
  // The first handler takes no connection and runs the login here; the second receives the remote
  // connection.
  return runtime::Instance::of(job.remote)
      .choose(
          [&]() -> Result<void> {
            // A CLI that cannot be located fails the login with the locate error before any
            // terminal is opened.
            if (auto cli = runtime::locate_tessoran_binary(); !cli) {
              return fail(cli.error());
            }
            return run_local_login_in_pty(job.args, job.session, std::move(job.input));
          },
          [&](const records::RemoteTessoranConnectionRequest& remote) -> Result<void> {
            // A login without pasted input (the copilot mode) runs with no input channel.
            if (!job.takes_input) {
              return run_remote_login_in_pty(remote, job.command_text, job.session, std::nullopt);
            }
            // The CLI's callback port on the host is freed only when the request names one.
            std::optional<std::uint16_t> callback_port;
            // An absent or zero tunnel port passes no callback port to the remote runner.
            if (job.tunnel_port && *job.tunnel_port != 0) {
              callback_port = job.tunnel_port;
            }
            return run_remote_oauth_login(remote, job.command_text, callback_port, job.session,
                                          std::move(job.input));
          });
}

void run_login_worker(LoginJob& job) {
  Result<void> outcome;
  // Whatever the runner does, the session gets an outcome and the input entry goes.
  try {
    outcome = run_login(job);
  } catch (const std::exception& e) {
    outcome = fail(fmt::format("model auth login failed: {}", e.what()));
  } catch (...) {
    outcome = fail("model auth login failed");
  }
  // The input channel's receiving end is let go before the outcome is recorded.
  job.input.reset();
  if (outcome) {
    // This fixed text replaces any message the output had set, including a success phrase.
    finish_login_session(*job.session, true, "Model auth login command completed.");
  } else {
    finish_login_session(*job.session, false, outcome.error());
  }
  // Only logins that take input registered an input entry.
  if (job.takes_input) {
    remove_login_input(job.session_id);
  }
}

}  // namespace

Result<records::StartModelAuthLoginSessionResponse> start_model_auth_login_session(
    const records::RunModelAuthLoginRequest& request) {
  // The mode is trimmed but a blank one is not defaulted: "  " becomes "" and is rejected here,
  // while requested_login_mode would read it as provider.
  std::string mode = request.login_mode ? std::string(trim_white_space(*request.login_mode))
                                        : std::string(kProviderLoginMode);
  if (mode != kProviderLoginMode && mode != kCopilotLoginMode) {
    return fail(fmt::format(
        "start_model_auth_login_session currently supports provider|github-copilot modes only "
        "(got '{}')",
        mode));
  }
  // Unlike validate_login_request, a provider id is required here in the copilot mode as well.
  std::string provider(trim_white_space(request.provider_id));
  if (provider.empty()) {
    return fail("providerId is required");
  }
  auto args = validate_login_request(request);
  if (!args) {
    return fail(args.error());
  }

  // Shared so that the thread's copy keeps the job alive after this function returns.
  auto job = std::make_shared<LoginJob>();
  job->session_id = new_login_session_id();
  job->takes_input = mode == kProviderLoginMode;
  job->command_text = login_command_text(*args);
  job->args = std::move(*args);
  job->remote = request.remote;
  job->tunnel_port = request.remote_tunnel_port;
  job->session = make_login_session(provider, mode);

  // If registration fails, the command returns before a channel or thread exists.
  if (auto registered = register_login_session(job->session_id, job->session); !registered) {
    return fail(registered.error());
  }
  if (job->takes_input) {
    // The sender goes to the input store and to the callback listener; the receiver goes to the
    // job.
    auto [sender, receiver] = make_text_channel();
    job->input.emplace(std::move(receiver));
    if (auto stored = register_login_input(job->session_id, sender); !stored) {
      return fail(stored.error());
    }
    if (job->remote) {
      // An absent tunnel port falls back to kLoginCallbackPort.
      spawn_oauth_callback_listener(job->tunnel_port.value_or(kLoginCallbackPort), sender,
                                    job->session);
    }
  }
  // The id is copied out before the spawn, because from then on the job is shared with the thread.
  std::string session_id = job->session_id;
  if (auto started = host::NativeThread::spawn_detached("", [job] { run_login_worker(*job); });
      !started) {
    std::string text =
        fmt::format("failed to start model auth login session thread: {}", started.error());
    // The worker never ran, so the session is finished here with the failure text, which is also
    // the answer.
    finish_login_session(*job->session, false, text);
    if (job->takes_input) {
      remove_login_input(session_id);
    }
    return fail(std::move(text));
  }
  return records::StartModelAuthLoginSessionResponse{session_id,
                                                     "Model auth login session started."};
}

}  // namespace studio::auth
