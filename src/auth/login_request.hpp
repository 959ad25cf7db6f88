#pragma once

// Which of the runtime CLI's two login commands a login request asks for, and its argument list.
// Every model-provider login (a login session or the one-shot login) starts here.

#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_records.hpp"
#include "common/result.hpp"

namespace studio::auth {

inline constexpr std::string_view kProviderLoginMode = "provider";
inline constexpr std::string_view kCopilotLoginMode = "github-copilot";

// The login mode of a request: `loginMode` trimmed; absent or blank reads as "provider".
std::string requested_login_mode(const records::RunModelAuthLoginRequest& request);

// The runtime CLI's arguments for the login, checked in this order:
// - "github-copilot" mode: models auth login-github-copilot --yes (the ids are not looked at);
// - another mode than "provider": "unsupported loginMode '<trimmed mode>'";
// - "providerId is required", "providerId contains unsupported characters", "methodId contains
//   unsupported characters";
// - otherwise: models auth login --provider <id> [--method <method>], the ids trimmed.
Result<std::vector<std::string>> validate_login_request(
    const records::RunModelAuthLoginRequest& request);

// "tessoran" and the arguments joined by single blanks, unquoted (the checked ids need none).
std::string login_command_text(const std::vector<std::string>& args);

}  // namespace studio::auth
