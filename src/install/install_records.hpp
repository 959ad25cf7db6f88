#pragma once

// Records of the installation and lifecycle commands and the payloads of the install run's events.
// The readers keep texts exactly as sent; trimming, blank checks and the mapping of system words
// belong to the install work.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "records/record.hpp"
#include "records/shared.hpp"

namespace studio::records {

// ---------------------------------------------------------------------------------------------
// Requests

// Starts an install run on this machine. Every field is optional: an empty object is a real run.
struct StartInstallRequest {
  std::optional<std::string> target_os;
  std::optional<std::string> mode;
  // Accepted when it is text; nothing reads it.
  std::optional<std::string> script_id;

  static constexpr std::string_view record_name = "StartInstallRequest";
  static constexpr auto fields() {
    using R = StartInstallRequest;
    return std::tuple{field("targetOs", &R::target_os), field("mode", &R::mode),
                      field("scriptId", &R::script_id)};
  }
};

// Starts an install run on a remote host: the target system first, then the six connection fields.
struct StartRemoteInstallRequest : RemoteTessoranConnectionRequest {
  std::optional<std::string> target_os;

  static constexpr std::string_view record_name = "StartRemoteInstallRequest";
  static constexpr auto fields() {
    return std::tuple_cat(std::tuple{field("targetOs", &StartRemoteInstallRequest::target_os)},
                          connection_fields());
  }
};

// Makes sure the runtime (and, unless told otherwise, its gateway) is ready. The command also
// accepts no request at all, which means the same as an empty one.
struct PrepareTessoranRuntimeRequest {
  std::optional<bool> ensure_gateway;
  std::optional<RemoteTessoranConnectionRequest> remote;

  static constexpr std::string_view record_name = "PrepareTessoranRuntimeRequest";
  static constexpr auto fields() {
    using R = PrepareTessoranRuntimeRequest;
    return std::tuple{field("ensureGateway", &R::ensure_gateway), field("remote", &R::remote)};
  }

  // No value means the gateway is ensured too.
  bool ensures_gateway() const { return ensure_gateway.value_or(true); }
};

// Installs or updates and enables the runtime plugin that a provider needs.
struct PrepareTessoranProviderRequest {
  std::string provider_id;
  std::optional<std::string> plugin_id;
  std::optional<std::string> plugin_install_spec;
  std::optional<RemoteTessoranConnectionRequest> remote;

  static constexpr std::string_view record_name = "PrepareTessoranProviderRequest";
  static constexpr auto fields() {
    using R = PrepareTessoranProviderRequest;
    return std::tuple{field("providerId", &R::provider_id), field("pluginId", &R::plugin_id),
                      field("pluginInstallSpec", &R::plugin_install_spec),
                      field("remote", &R::remote)};
  }
};

// Runs the upgrade script here or on a remote host. Both fields take no value when their key or
// array element is absent, so an empty array reads and only a third element is refused.
struct UpgradeTessoranRuntimeRequest {
  std::optional<RemoteTessoranConnectionRequest> remote;
  std::optional<std::string> remote_target_os;

  static constexpr std::string_view record_name = "UpgradeTessoranRuntimeRequest";
  static constexpr auto fields() {
    using R = UpgradeTessoranRuntimeRequest;
    return std::tuple{field("remote", &R::remote, absent_is_empty),
                      field("remoteTargetOs", &R::remote_target_os, absent_is_empty)};
  }
};

// Runs the uninstall script on a remote host: the six connection fields first, the target system
// last (the reverse of StartRemoteInstallRequest).
struct UninstallRemoteTessoranRequest : RemoteTessoranConnectionRequest {
  std::optional<std::string> target_os;

  static constexpr std::string_view record_name = "UninstallRemoteTessoranRequest";
  static constexpr auto fields() {
    return std::tuple_cat(
        connection_fields(),
        std::tuple{field("targetOs", &UninstallRemoteTessoranRequest::target_os)});
  }
};

// Runs one shell command on the instance's machine.
struct ExecuteInstanceCommandRequest {
  std::string command;
  std::optional<RemoteTessoranConnectionRequest> remote;

  static constexpr std::string_view record_name = "ExecuteInstanceCommandRequest";
  static constexpr auto fields() {
    using R = ExecuteInstanceCommandRequest;
    return std::tuple{field("command", &R::command), field("remote", &R::remote)};
  }
};

// ---------------------------------------------------------------------------------------------
// Responses

// Given as soon as an install run has started; the run reports on through the install events.
struct StartInstallResponse {
  std::string run_id;
  std::string target_os;
  std::string mode;
  std::string script_path;

  static constexpr std::string_view record_name = "StartInstallResponse";
  static constexpr auto fields() {
    using R = StartInstallResponse;
    return std::tuple{field("runId", &R::run_id), field("targetOs", &R::target_os),
                      field("mode", &R::mode), field("scriptPath", &R::script_path)};
  }
};

struct PrepareTessoranRuntimeResponse {
  bool runtime_ready = false;
  bool gateway_ready = false;
  std::string message;

  static constexpr std::string_view record_name = "PrepareTessoranRuntimeResponse";
  static constexpr auto fields() {
    using R = PrepareTessoranRuntimeResponse;
    return std::tuple{field("runtimeReady", &R::runtime_ready),
                      field("gatewayReady", &R::gateway_ready), field("message", &R::message)};
  }
};

struct PrepareTessoranProviderResponse {
  std::string provider_id;
  bool plugin_enabled = false;
  std::string message;

  static constexpr std::string_view record_name = "PrepareTessoranProviderResponse";
  static constexpr auto fields() {
    using R = PrepareTessoranProviderResponse;
    return std::tuple{field("providerId", &R::provider_id),
                      field("pluginEnabled", &R::plugin_enabled), field("message", &R::message)};
  }
};

struct UpgradeTessoranRuntimeResponse {
  bool success = false;
  std::string message;
  // The upgrade script's output; no value when it printed nothing.
  std::optional<std::string> log;

  static constexpr std::string_view record_name = "UpgradeTessoranRuntimeResponse";
  static constexpr auto fields() {
    using R = UpgradeTessoranRuntimeResponse;
    return std::tuple{field("success", &R::success), field("message", &R::message),
                      field("log", &R::log)};
  }
};

// A command that ran and exited non-zero is answered with this record, `success` false.
struct ExecuteInstanceCommandResponse {
  bool success = false;
  std::string command;
  std::string shell;
  std::string platform;
  std::optional<std::int32_t> exit_code;
  std::string stdout_text;
  std::string stderr_text;
  std::string combined_output;
  std::uint64_t duration_ms = 0;

  static constexpr std::string_view record_name = "ExecuteInstanceCommandResponse";
  static constexpr auto fields() {
    using R = ExecuteInstanceCommandResponse;
    return std::tuple{
        field("success", &R::success),       field("command", &R::command),
        field("shell", &R::shell),           field("platform", &R::platform),
        field("exitCode", &R::exit_code),    field("stdout", &R::stdout_text),
        field("stderr", &R::stderr_text),    field("combinedOutput", &R::combined_output),
        field("durationMs", &R::duration_ms)};
  }
};

// ---------------------------------------------------------------------------------------------
// Payloads of the install run's events (install/install_events.hpp names the events and builds
// the step and log payloads).

struct InstallStartedPayload {
  std::string run_id;
  std::string target_os;
  std::string mode;
  std::string script_path;

  static constexpr std::string_view record_name = "InstallStartedPayload";
  static constexpr auto fields() {
    using R = InstallStartedPayload;
    return std::tuple{field("runId", &R::run_id), field("targetOs", &R::target_os),
                      field("mode", &R::mode), field("scriptPath", &R::script_path)};
  }
};

struct InstallStepPayload {
  std::string run_id;
  std::uint64_t step_index = 0;
  std::uint64_t step_total = 0;
  std::string step_name;
  std::string status;
  std::uint8_t progress = 0;

  static constexpr std::string_view record_name = "InstallStepPayload";
  static constexpr auto fields() {
    using R = InstallStepPayload;
    return std::tuple{field("runId", &R::run_id),         field("stepIndex", &R::step_index),
                      field("stepTotal", &R::step_total), field("stepName", &R::step_name),
                      field("status", &R::status),        field("progress", &R::progress)};
  }
};

struct InstallLogPayload {
  std::string run_id;
  std::string stream;
  std::string line;
  std::string tone;

  static constexpr std::string_view record_name = "InstallLogPayload";
  static constexpr auto fields() {
    using R = InstallLogPayload;
    return std::tuple{field("runId", &R::run_id), field("stream", &R::stream),
                      field("line", &R::line), field("tone", &R::tone)};
  }
};

struct InstallErrorPayload {
  std::string run_id;
  std::string message;

  static constexpr std::string_view record_name = "InstallErrorPayload";
  static constexpr auto fields() {
    using R = InstallErrorPayload;
    return std::tuple{field("runId", &R::run_id), field("message", &R::message)};
  }
};

struct InstallDonePayload {
  std::string run_id;
  bool success = false;
  // No value when a failed remote step ended without reporting an exit status.
  std::optional<std::int32_t> exit_code;

  static constexpr std::string_view record_name = "InstallDonePayload";
  static constexpr auto fields() {
    using R = InstallDonePayload;
    return std::tuple{field("runId", &R::run_id), field("success", &R::success),
                      field("exitCode", &R::exit_code)};
  }
};

}  // namespace studio::records
