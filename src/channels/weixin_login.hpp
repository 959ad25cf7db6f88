#pragma once

// The in-application Weixin login: the command that starts one for an instance (on this machine
// or on its remote host) and the command the interface polls until it has an outcome.

#include <optional>
#include <string>

#include "app/app.hpp"
#include "channels/channel_records.hpp"
#include "channels/weixin_login_process.hpp"
#include "channels/weixin_login_session.hpp"
#include "common/result.hpp"

namespace studio::channels {

inline constexpr std::string_view kWeixinLoginFinishedMessage = "Weixin login finished.";

// Checks the request ("inline login is only supported for tessoran-weixin" unless the trimmed
// provider id is exactly "tessoran-weixin"; "instanceScope is required"), writes the
// "[weixin-login] start invoke …" diagnostic, stores a new session "weixin-inline-<pid>-<ms>"
// that reads the runtime log from its present end, ends the instance's unfinished earlier login
// ("Weixin login was replaced by a newer login."), and starts the worker. For this machine the
// runtime CLI must be found first (its text otherwise; the stored session is then finished with
// it). "failed to access Weixin login session store"; "failed to spawn thread".
Result<records::StartWeixinInlineLoginResponse> start_weixin_inline_login(
    const App& app, const records::StartWeixinInlineLoginRequest& request);

// The worker's whole run: here, the plugin installed first when the runtime has not loaded it
// (its "channel-plugin:log" lines go out through `app`); the login command (the runtime CLI here,
// the system `ssh` for a remote instance); the process run; then exactly one outcome: "Weixin
// login finished." after exit code 0, else the failure's text.
void weixin_login_worker(const std::shared_ptr<WeixinLoginSession>& session,
                         const std::optional<records::RemoteTessoranConnectionRequest>& remote,
                         const App& app, const WeixinLoginTiming& timing = {});

// The session's state after one more reading of the runtime log: "sessionId is required",
// "instanceScope is required", "failed to access Weixin login session store", "Weixin login
// session not found", "failed to read Weixin login session", "Weixin login session belongs to a
// different instance" (the log is read for it all the same).
Result<records::WeixinInlineLoginStatusResponse> read_weixin_login_status(
    const records::GetWeixinInlineLoginStatusRequest& request);

}  // namespace studio::channels
