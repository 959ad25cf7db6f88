#pragma once

// The Weixin channel plugin's install script, from the resource folder's `channel_plugins`
// scripts: run on this machine with every output line reported the moment it is read, or staged
// and run on a remote host with its output answered at the end. The callers hold the application;
// what the install needs of it (the resource folder, where log lines go) comes in
// ChannelPluginResources.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "records/shared.hpp"

namespace studio::runtime {

inline constexpr std::string_view kWeixinInstallScriptId = "install_weixin_channel";
// The answer of an install skipped because the plugin is loaded already.
inline constexpr std::string_view kWeixinAlreadyInstalledPath = "already-installed";
inline constexpr std::string_view kWeixinAlreadyInstalledOutput =
    "Tessoran Weixin plugin is already installed and loaded; skipped reinstall.";

// The streams of a script run's lines: the run's own start and end lines and the script's two
// output streams. (The interface also knows "reader", for a stream that could not be read; the
// host layer ends such a stream as if it had ended, so no run reports one.)
inline constexpr std::string_view kPluginSystemStream = "system";
inline constexpr std::string_view kPluginStdoutStream = "stdout";
inline constexpr std::string_view kPluginStderrStream = "stderr";

// Where the lines of a run go, one "channel-plugin:log" payload each; called on the run's calling
// thread, in the order the lines arrived. May be empty (nobody listens).
using ChannelPluginLogSink = std::function<void(const records::ChannelPluginLogPayload&)>;

// What every line of one run is reported with.
struct ChannelPluginLogContext {
  std::string script_id;
  std::string target_os;
  ChannelPluginLogSink emit;
};

// Runs one channel plugin script on this machine: /bin/bash <script> (PowerShell -File for the
// target "windows"), PATH from child_path_value, no working folder, no time limit. Writes
// "[channel-plugin] starting …", reports "Starting {id} on {target}: {path}" on "system", then
// every line of either stream as it is read, cleaned (escapes removed, carriage returns as line
// breaks, trimmed; blank ones dropped), to the diagnostics ("[channel-plugin:{id}:{stream}] …")
// and to `emit`; a line that is not valid UTF-8 comes with U+FFFD. Ends with "Finished {id} on
// {target} successfully." or "Failed {id} on {target} with exit code {code}." on "system" and
// answers the lines joined by line feeds, or fails with "channel plugin script '{path}' failed
// (exit code: {code}). {output}" (no ". {output}" when nothing was printed); a child a signal ended
// has the code 128 + the signal. A child that cannot be run: "failed to run channel plugin script
// '{path}': {cause}", after the starting line only.
Result<std::string> run_local_channel_plugin_script(const ChannelPluginLogContext& context,
                                                    const std::filesystem::path& script);

// scripts/channel_plugins/<target word>/install_weixin_channel.<ps1|sh> of the resource folder,
// when something exists there; nothing otherwise (no resource folder included).
std::optional<std::filesystem::path> channel_plugin_script_path(
    const std::optional<std::filesystem::path>& resource_dir, std::string_view target_word);

// What the install needs of the application.
struct ChannelPluginResources {
  std::optional<std::filesystem::path> resource_dir;
  ChannelPluginLogSink emit;
};

struct WeixinPluginInstall {
  std::string target_os;
  // The script that ran (its staged copy's path for a remote host), or "already-installed".
  std::string script_path;
  std::string output;
};

// Installs the Weixin channel plugin on this machine (`remote` absent) or on the remote host.
// The target word: `target_os` normalised when given, else this machine's own word here and
// "linux" remotely. Here the install is skipped when check_channel_plugin_loaded already succeeds
// (answer "already-installed" and kWeixinAlreadyInstalledOutput); otherwise the script runs as
// run_local_channel_plugin_script says. Remotely (600-second session, no events) the script is
// staged as "weixin-<ms>", run with bash from its folder and the folder removed on every path;
// the output is standard output and standard error, each cleaned, joined by a line feed; a
// non-zero exit fails with "remote channel plugin script '{path}' failed (exit code: {code}).
// {output}". A remote "windows" target is refused before anything is looked up: "remote windows
// channel plugin install is not supported in this flow"; a missing script: "missing channel
// plugin install script for target '{target}'". Connection and staging texts pass unchanged.
Result<WeixinPluginInstall> install_weixin_channel_plugin(
    const ChannelPluginResources& resources, std::optional<std::string_view> target_os,
    const std::optional<records::RemoteTessoranConnectionRequest>& remote);

}  // namespace studio::runtime
