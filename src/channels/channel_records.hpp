#pragma once

// Records of the channel commands (settings save, QR login, logout, terminal login, the Weixin
// plugin install and its inline login). The install script's log event payload is shared with
// the installation group: records/shared.hpp.
// No field of these requests takes a reader default: each is required or optional.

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

namespace names {
STUDIO_RECORD_NAME(SaveChannelConfig, "SaveChannelConfigRequest");
STUDIO_RECORD_NAME(LogoutTessoranChannel, "LogoutTessoranChannelRequest");
STUDIO_RECORD_NAME(RunTessoranChannelLogin, "RunTessoranChannelLoginRequest");
}  // namespace names

// The same shape as the tools save: a channel id and its settings.
using SaveChannelConfigRequest = ProviderSettingsRequest<names::SaveChannelConfig>;

struct StartTessoranChannelQrLoginRequest {
  std::string provider_id;
  std::optional<bool> force;
  // The command clamps it and supplies its own default; the reader keeps what was sent.
  std::optional<std::uint64_t> timeout_ms;
  std::optional<RemoteTessoranConnectionRequest> remote;

  static constexpr std::string_view record_name = "StartTessoranChannelQrLoginRequest";
  static constexpr auto fields() {
    using R = StartTessoranChannelQrLoginRequest;
    return std::tuple{field("providerId", &R::provider_id), field("force", &R::force),
                      field("timeoutMs", &R::timeout_ms), field("remote", &R::remote)};
  }
};

struct WaitTessoranChannelQrLoginRequest {
  std::string provider_id;
  std::optional<std::string> session_key;
  std::optional<std::uint64_t> timeout_ms;
  std::optional<RemoteTessoranConnectionRequest> remote;

  static constexpr std::string_view record_name = "WaitTessoranChannelQrLoginRequest";
  static constexpr auto fields() {
    using R = WaitTessoranChannelQrLoginRequest;
    return std::tuple{field("providerId", &R::provider_id), field("sessionKey", &R::session_key),
                      field("timeoutMs", &R::timeout_ms), field("remote", &R::remote)};
  }
};

// A channel id and where to act; the logout and the terminal login share it.
template <class Name>
struct ChannelOnlyRequest {
  std::string provider_id;
  std::optional<RemoteTessoranConnectionRequest> remote;

  static constexpr std::string_view record_name = Name::value;
  static constexpr auto fields() {
    return std::tuple{field("providerId", &ChannelOnlyRequest::provider_id),
                      field("remote", &ChannelOnlyRequest::remote)};
  }
};

using LogoutTessoranChannelRequest = ChannelOnlyRequest<names::LogoutTessoranChannel>;
using RunTessoranChannelLoginRequest = ChannelOnlyRequest<names::RunTessoranChannelLogin>;

// Both fields optional: an empty object installs on this machine for its own system.
struct InstallWeixinChannelPluginRequest {
  std::optional<std::string> target_os;
  std::optional<RemoteTessoranConnectionRequest> remote;

  static constexpr std::string_view record_name = "InstallWeixinChannelPluginRequest";
  static constexpr auto fields() {
    using R = InstallWeixinChannelPluginRequest;
    return std::tuple{field("targetOs", &R::target_os), field("remote", &R::remote)};
  }
};

struct StartWeixinInlineLoginRequest {
  std::string provider_id;
  // The interface's key of the instance that owns the session.
  std::string instance_scope;
  std::optional<RemoteTessoranConnectionRequest> remote;

  static constexpr std::string_view record_name = "StartWeixinInlineLoginRequest";
  static constexpr auto fields() {
    using R = StartWeixinInlineLoginRequest;
    return std::tuple{field("providerId", &R::provider_id),
                      field("instanceScope", &R::instance_scope), field("remote", &R::remote)};
  }
};

struct GetWeixinInlineLoginStatusRequest {
  std::string session_id;
  std::string instance_scope;

  static constexpr std::string_view record_name = "GetWeixinInlineLoginStatusRequest";
  static constexpr auto fields() {
    using R = GetWeixinInlineLoginStatusRequest;
    return std::tuple{field("sessionId", &R::session_id),
                      field("instanceScope", &R::instance_scope)};
  }
};

// ---------------------------------------------------------------------------------------------
// Responses

struct StartTessoranChannelQrLoginResponse {
  std::string provider_id;
  std::optional<std::string> qr_data_url;
  std::optional<std::string> session_key;
  std::string message;

  static constexpr std::string_view record_name = "StartTessoranChannelQrLoginResponse";
  static constexpr auto fields() {
    using R = StartTessoranChannelQrLoginResponse;
    return std::tuple{field("providerId", &R::provider_id), field("qrDataUrl", &R::qr_data_url),
                      field("sessionKey", &R::session_key), field("message", &R::message)};
  }
};

struct WaitTessoranChannelQrLoginResponse {
  std::string provider_id;
  bool connected = false;
  std::string message;

  static constexpr std::string_view record_name = "WaitTessoranChannelQrLoginResponse";
  static constexpr auto fields() {
    using R = WaitTessoranChannelQrLoginResponse;
    return std::tuple{field("providerId", &R::provider_id), field("connected", &R::connected),
                      field("message", &R::message)};
  }
};

struct LogoutTessoranChannelResponse {
  std::string provider_id;
  bool cleared = false;
  std::string message;

  static constexpr std::string_view record_name = "LogoutTessoranChannelResponse";
  static constexpr auto fields() {
    using R = LogoutTessoranChannelResponse;
    return std::tuple{field("providerId", &R::provider_id), field("cleared", &R::cleared),
                      field("message", &R::message)};
  }
};

struct RunTessoranChannelLoginResponse {
  bool success = false;
  std::string message;

  static constexpr std::string_view record_name = "RunTessoranChannelLoginResponse";
  static constexpr auto fields() {
    using R = RunTessoranChannelLoginResponse;
    return std::tuple{field("success", &R::success), field("message", &R::message)};
  }
};

struct InstallWeixinChannelPluginResponse {
  std::string target_os;
  std::string script_path;
  std::string output;

  static constexpr std::string_view record_name = "InstallWeixinChannelPluginResponse";
  static constexpr auto fields() {
    using R = InstallWeixinChannelPluginResponse;
    return std::tuple{field("targetOs", &R::target_os), field("scriptPath", &R::script_path),
                      field("output", &R::output)};
  }
};

struct StartWeixinInlineLoginResponse {
  std::string session_id;
  std::string provider_id;
  std::string message;

  static constexpr std::string_view record_name = "StartWeixinInlineLoginResponse";
  static constexpr auto fields() {
    using R = StartWeixinInlineLoginResponse;
    return std::tuple{field("sessionId", &R::session_id), field("providerId", &R::provider_id),
                      field("message", &R::message)};
  }
};

// A snapshot of one Weixin login session.
struct WeixinInlineLoginStatusResponse {
  std::string session_id;
  std::string provider_id;
  // "starting", "running", "waiting", "success" or "error".
  std::string status;
  std::string message;
  // The kept output lines joined with line feeds; empty when there are none.
  std::string logs;
  std::optional<std::string> login_url;
  bool success = false;
  bool finished = false;

  static constexpr std::string_view record_name = "WeixinInlineLoginStatusResponse";
  static constexpr auto fields() {
    using R = WeixinInlineLoginStatusResponse;
    return std::tuple{field("sessionId", &R::session_id),
                      field("providerId", &R::provider_id),
                      field("status", &R::status),
                      field("message", &R::message),
                      field("logs", &R::logs),
                      field("loginUrl", &R::login_url),
                      field("success", &R::success),
                      field("finished", &R::finished)};
  }
};

}  // namespace studio::records
