/*
 * Chooses the runtime CLI's login command from the request's mode. Provider and method ids are
 * trimmed and must pass is_plain_request_id before they become arguments.
 */
#include "auth/login_request.hpp"

#include <fmt/format.h>

#include "common/text.hpp"

namespace studio::auth {

std::string requested_login_mode(const records::RunModelAuthLoginRequest& request) {
  std::string_view mode =
      request.login_mode ? trim_white_space(*request.login_mode) : std::string_view();
  // A missing mode and a blank one both read as provider; the mode is not lower-cased, so
  // "Provider" is rejected.
  return std::string(mode.empty() ? kProviderLoginMode : mode);
}

Result<std::vector<std::string>> validate_login_request(
    const records::RunModelAuthLoginRequest& request) {
  std::string mode = requested_login_mode(request);
  if (mode == kCopilotLoginMode) {
    // This return comes before the provider id is read, so an empty id passes here.
    return std::vector<std::string>{"models", "auth", "login-github-copilot", "--yes"};
  }
  if (mode != kProviderLoginMode) {
    return fail(fmt::format("unsupported loginMode '{}'", mode));
  }
  std::string_view provider = trim_white_space(request.provider_id);
  if (provider.empty()) {
    return fail("providerId is required");
  }
  if (!is_plain_request_id(provider)) {
    return fail("providerId contains unsupported characters");
  }
  std::vector<std::string> args{"models", "auth", "login", "--provider", std::string(provider)};
  std::string_view method =
      request.method_id ? trim_white_space(*request.method_id) : std::string_view();
  if (!method.empty()) {
    if (!is_plain_request_id(method)) {
      return fail("methodId contains unsupported characters");
    }
    // "--method" is added only for a non-blank method id.
    args.insert(args.end(), {"--method", std::string(method)});
  }
  return args;
}

std::string login_command_text(const std::vector<std::string>& args) {
  // Arguments are joined without quoting.
  std::string text = "tessoran";
  for (const auto& arg : args) {
    text += ' ';
    text += arg;
  }
  return text;
}

}  // namespace studio::auth
