/*
 * Starts and waits on a channel's QR login and logs a channel out through the runtime gateway of
 * the chosen instance. Start and wait first pass the id through qr_channel_id, which accepts
 * "whatsapp" alone; logout accepts any id that checked_provider_id passes. The parameter builders
 * clamp time-outs and fill defaults. The result readers text_at and true_at treat a missing or
 * wrongly typed field as absent, so every response falls back to defaults instead of failing. Id
 * and gateway failures pass through unchanged.
 */
#include "channels/channel_qr_login.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/text.hpp"
#include "runtime/instance.hpp"
#include "runtime/provider_id.hpp"

namespace studio::channels {

namespace {

using nlohmann::json;

// The only channel id that start and wait accept.
constexpr std::string_view kQrChannel = "whatsapp";

std::uint64_t clamped(std::optional<std::uint64_t> value, std::uint64_t low, std::uint64_t high,
                      std::uint64_t absent) {
  // For the start bounds: 500 gives 1000, 999999 gives 180000, and absent gives 35000.
  return value ? std::clamp(*value, low, high) : absent;
}

// The text at `pointer`, trimmed, when it is a string that is not blank.
std::optional<std::string> text_at(const json& result, const char* pointer) {
  const json::json_pointer at(pointer);
  // Checking first means a missing path yields nothing instead of a throw from `at`.
  if (!result.contains(at)) {
    return std::nullopt;
  }
  const json& value = result.at(at);
  if (!value.is_string()) {
    return std::nullopt;
  }
  std::string_view trimmed = trim_white_space(value.get_ref<const std::string&>());
  // A string of spaces counts as absent, so the caller's default message applies.
  return trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
}

bool true_at(const json& result, const char* pointer) {
  const json::json_pointer at(pointer);
  // Only a JSON boolean true counts; the string "true" or the number 1 gives false.
  return result.contains(at) && result.at(at).is_boolean() && result.at(at).get<bool>();
}

// The channel id of the QR commands: whatsapp alone has an in-app QR binding.
Result<std::string> qr_channel_id(std::string_view raw) {
  auto id = runtime::required_provider_id(raw);
  // An id the provider check rejects returns its own error here; only a well-formed id other than
  // "whatsapp" gets this message.
  if (id && *id != kQrChannel) {
    return fail("provider '" + *id + "' does not support in-app QR binding");
  }
  return id;
}

}  // namespace

json qr_login_start_params(std::optional<bool> force, std::optional<std::uint64_t> timeout_ms) {
  // Without a request value, force is sent as false.
  return {{"force", force.value_or(false)},
          {"timeoutMs", clamped(timeout_ms, 1000, 180000, 35000)}};
}

json qr_login_wait_params(const std::optional<std::string>& session_key,
                          std::optional<std::uint64_t> timeout_ms) {
  json params = {{"timeoutMs", clamped(timeout_ms, 1000, 300000, 120000)}};
  // A blank key is left out entirely; any other key is sent trimmed.
  if (session_key) {
    if (std::string_view key = trim_white_space(*session_key); !key.empty()) {
      params["sessionKey"] = std::string(key);
    }
  }
  return params;
}

records::StartTessoranChannelQrLoginResponse qr_login_started(std::string channel_id,
                                                              const json& result) {
  return {.provider_id = std::move(channel_id),
          .qr_data_url = text_at(result, "/qrDataUrl"),
          .session_key = text_at(result, "/sessionKey"),
          .message = text_at(result, "/message").value_or("QR login started.")};
}

records::WaitTessoranChannelQrLoginResponse qr_login_waited(std::string channel_id,
                                                            const json& result) {
  return {.provider_id = std::move(channel_id),
          .connected = true_at(result, "/connected"),
          .message = text_at(result, "/message").value_or("Waiting for QR scan finished.")};
}

records::LogoutTessoranChannelResponse channel_logged_out(std::string channel_id,
                                                          const json& result) {
  const bool cleared = true_at(result, "/cleared");
  // The gateway's "/channel" text, when present and not blank, replaces the id that was sent.
  return {.provider_id = text_at(result, "/channel").value_or(std::move(channel_id)),
          .cleared = cleared,
          .message = cleared ? "Channel session cleared." : "No active channel session found."};
}

Result<records::StartTessoranChannelQrLoginResponse> start_channel_qr_login(
    const records::StartTessoranChannelQrLoginRequest& request) {
  auto id = qr_channel_id(request.provider_id);
  if (!id) {
    return fail(std::move(id.error()));
  }
  auto result = runtime::Instance::of(request.remote)
                    .call_gateway("web.login.start",
                                  qr_login_start_params(request.force, request.timeout_ms));
  if (!result) {
    return fail(std::move(result.error()));
  }
  return qr_login_started(std::move(*id), *result);
}

Result<records::WaitTessoranChannelQrLoginResponse> wait_channel_qr_login(
    const records::WaitTessoranChannelQrLoginRequest& request) {
  auto id = qr_channel_id(request.provider_id);
  if (!id) {
    return fail(std::move(id.error()));
  }
  auto result = runtime::Instance::of(request.remote)
                    .call_gateway("web.login.wait",
                                  qr_login_wait_params(request.session_key, request.timeout_ms));
  if (!result) {
    return fail(std::move(result.error()));
  }
  return qr_login_waited(std::move(*id), *result);
}

Result<records::LogoutTessoranChannelResponse> logout_channel(
    const records::LogoutTessoranChannelRequest& request) {
  // Uses checked_provider_id and applies no "whatsapp" rule, so logout works for any channel.
  auto id = runtime::checked_provider_id(request.provider_id);
  if (!id) {
    return fail(std::move(id.error()));
  }
  auto result =
      runtime::Instance::of(request.remote).call_gateway("channels.logout", {{"channel", *id}});
  if (!result) {
    return fail(std::move(result.error()));
  }
  return channel_logged_out(std::move(*id), *result);
}

}  // namespace studio::channels
