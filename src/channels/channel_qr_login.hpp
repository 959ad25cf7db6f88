#pragma once

// A channel's login through the runtime's gateway: the QR code that links the channel's account
// (start), the wait until the scan has linked it (wait), and the logout that clears its stored
// session. On this machine or on the instance's remote host.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "channels/channel_records.hpp"
#include "common/result.hpp"

namespace studio::channels {

// The gateway parameters. Time-outs are clamped before anything is added to them, so no value
// sent can overflow: start 1000..180000 ms (35000 when absent), wait 1000..300000 ms (120000).
nlohmann::json qr_login_start_params(std::optional<bool> force,
                                     std::optional<std::uint64_t> timeout_ms);
nlohmann::json qr_login_wait_params(const std::optional<std::string>& session_key,
                                    std::optional<std::uint64_t> timeout_ms);

// The answers read from the gateway's result (pointers /qrDataUrl, /sessionKey, /message,
// /connected, /cleared, /channel); a result without them gives the defaults, never a failure.
records::StartTessoranChannelQrLoginResponse qr_login_started(std::string channel_id,
                                                              const nlohmann::json& result);
records::WaitTessoranChannelQrLoginResponse qr_login_waited(std::string channel_id,
                                                            const nlohmann::json& result);
records::LogoutTessoranChannelResponse channel_logged_out(std::string channel_id,
                                                          const nlohmann::json& result);

// "web.login.start" for "whatsapp" only; other ids: "provider '<id>' does not support in-app QR
// binding". Session and gateway failures come back unchanged.
Result<records::StartTessoranChannelQrLoginResponse> start_channel_qr_login(
    const records::StartTessoranChannelQrLoginRequest& request);

// "web.login.wait", with the same id rule as the start.
Result<records::WaitTessoranChannelQrLoginResponse> wait_channel_qr_login(
    const records::WaitTessoranChannelQrLoginRequest& request);

// "channels.logout" for any well-formed id ("providerId contains unsupported characters").
Result<records::LogoutTessoranChannelResponse> logout_channel(
    const records::LogoutTessoranChannelRequest& request);

}  // namespace studio::channels
