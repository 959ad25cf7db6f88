/*
 * Opens a visible terminal window that runs the runtime CLI's interactive channel login. On this
 * machine the window runs the CLI directly; for a remote instance it runs an ssh command to the
 * instance's host. The answer is a fixed message that says which of the two was opened. The
 * provider id is checked once and used by both branches, and any failure from building the command
 * or opening the window is passed up as it is.
 */
#include "channels/channel_terminal_login.hpp"

#include <string>
#include <vector>

#include "runtime/instance.hpp"
#include "runtime/provider_id.hpp"
#include "runtime/visible_terminal.hpp"

namespace studio::channels {

namespace {

constexpr const char* kOpenedHere =
    "Opened terminal for channel login. Complete the QR scan there and keep the terminal open "
    "until the login finishes.";
constexpr const char* kOpenedForRemote =
    "Opened local terminal for remote channel login. Complete the QR scan there and keep the "
    "terminal open until the login finishes.";

}  // namespace

Result<records::RunTessoranChannelLoginResponse> run_channel_login(
    const records::RunTessoranChannelLoginRequest& request) {
  // The checked id is placed unquoted into both commands below, so this check has to happen before
  // either branch runs.
  auto id = runtime::checked_provider_id(request.provider_id);
  if (!id) {
    return fail(std::move(id.error()));
  }
  auto opened = runtime::Instance::of(request.remote)
                    .choose(
                        [&]() -> Result<const char*> {
                          auto command = runtime::build_terminal_cli_command(
                              {"channels", "login", "--channel", *id});
                          if (!command) {
                            return fail(std::move(command.error()));
                          }
                          if (auto window = runtime::open_terminal_window(*command); !window) {
                            return fail(std::move(window.error()));
                          }
                          return kOpenedHere;
                        },
                        [&](const records::RemoteTessoranConnectionRequest& connection)
                            -> Result<const char*> {
                          // The remote command names the CLI only as plain text, so the remote
                          // shell finds `tessoran` itself; nothing is located on this machine for
                          // this branch.
                          auto window = runtime::open_ssh_terminal_window(
                              connection, "tessoran channels login --channel " + *id, std::nullopt);
                          if (!window) {
                            return fail(std::move(window.error()));
                          }
                          return kOpenedForRemote;
                        });
  if (!opened) {
    return fail(std::move(opened.error()));
  }
  // Every failure has already returned as an error above, so a response that reaches this line
  // always has `success` set to true.
  return records::RunTessoranChannelLoginResponse{.success = true, .message = *opened};
}

}  // namespace studio::channels
