#pragma once

// Records of the model-auth login commands: starting a login session, polling and feeding it,
// closing it, checking a provider's credential, and the one-shot login.
//
// The readers check kinds and ranges only; blank ids, unknown login modes and unsupported
// characters pass here and are refused by the login work with its own texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/record.hpp"
#include "records/shared.hpp"

namespace studio::records {

// Taken by the session start and by the one-shot login.
struct RunModelAuthLoginRequest {
  std::string provider_id;
  std::optional<std::string> method_id;
  std::optional<std::string> login_mode;
  // A value of 0 is kept as 0; only no value lets the login work pick its own port.
  std::optional<std::uint16_t> remote_tunnel_port;
  std::optional<RemoteTessoranConnectionRequest> remote;

  static constexpr std::string_view record_name = "RunModelAuthLoginRequest";
  static constexpr auto fields() {
    using R = RunModelAuthLoginRequest;
    return std::tuple{field("providerId", &R::provider_id), field("methodId", &R::method_id),
                      field("loginMode", &R::login_mode),
                      field("remoteTunnelPort", &R::remote_tunnel_port),
                      field("remote", &R::remote)};
  }
};

struct GetModelAuthLoginSessionStatusRequest {
  std::string session_id;

  static constexpr std::string_view record_name = "GetModelAuthLoginSessionStatusRequest";
  static constexpr auto fields() {
    return std::tuple{field("sessionId", &GetModelAuthLoginSessionStatusRequest::session_id)};
  }
};

struct SubmitModelAuthLoginSessionInputRequest {
  std::string session_id;
  std::string input;

  static constexpr std::string_view record_name = "SubmitModelAuthLoginSessionInputRequest";
  static constexpr auto fields() {
    using R = SubmitModelAuthLoginSessionInputRequest;
    return std::tuple{field("sessionId", &R::session_id), field("input", &R::input)};
  }
};

struct CompleteModelAuthLoginSessionRequest {
  std::string session_id;
  bool success = false;
  std::optional<std::string> message;

  static constexpr std::string_view record_name = "CompleteModelAuthLoginSessionRequest";
  static constexpr auto fields() {
    using R = CompleteModelAuthLoginSessionRequest;
    return std::tuple{field("sessionId", &R::session_id), field("success", &R::success),
                      field("message", &R::message)};
  }
};

struct CheckModelAuthStatusRequest {
  std::string provider_id;
  std::optional<std::string> expected_auth_mode;
  std::optional<RemoteTessoranConnectionRequest> remote;

  static constexpr std::string_view record_name = "CheckModelAuthStatusRequest";
  static constexpr auto fields() {
    using R = CheckModelAuthStatusRequest;
    return std::tuple{field("providerId", &R::provider_id),
                      field("expectedAuthMode", &R::expected_auth_mode),
                      field("remote", &R::remote)};
  }
};

struct StartModelAuthLoginSessionResponse {
  std::string session_id;
  std::string message;

  static constexpr std::string_view record_name = "StartModelAuthLoginSessionResponse";
  static constexpr auto fields() {
    using R = StartModelAuthLoginSessionResponse;
    return std::tuple{field("sessionId", &R::session_id), field("message", &R::message)};
  }
};

// A snapshot of a login session at the moment of the call.
struct ModelAuthLoginSessionStatusResponse {
  std::string session_id;
  std::string status;
  std::string message;
  std::optional<std::string> login_url;
  std::optional<std::string> verification_uri;
  std::optional<std::string> user_code;
  bool awaiting_input = false;
  std::optional<std::string> input_prompt;
  bool success = false;
  bool finished = false;
  std::vector<std::string> logs;

  static constexpr std::string_view record_name = "ModelAuthLoginSessionStatusResponse";
  static constexpr auto fields() {
    using R = ModelAuthLoginSessionStatusResponse;
    return std::tuple{field("sessionId", &R::session_id),
                      field("status", &R::status),
                      field("message", &R::message),
                      field("loginUrl", &R::login_url),
                      field("verificationUri", &R::verification_uri),
                      field("userCode", &R::user_code),
                      field("awaitingInput", &R::awaiting_input),
                      field("inputPrompt", &R::input_prompt),
                      field("success", &R::success),
                      field("finished", &R::finished),
                      field("logs", &R::logs)};
  }
};

struct CheckModelAuthStatusResponse {
  bool verified = false;
  std::string message;
  std::optional<std::string> status;
  std::uint64_t profile_count = 0;

  static constexpr std::string_view record_name = "CheckModelAuthStatusResponse";
  static constexpr auto fields() {
    using R = CheckModelAuthStatusResponse;
    return std::tuple{field("verified", &R::verified), field("message", &R::message),
                      field("status", &R::status), field("profileCount", &R::profile_count)};
  }
};

}  // namespace studio::records
