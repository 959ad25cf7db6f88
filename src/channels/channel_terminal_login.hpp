#pragma once

// A channel's login through the runtime CLI's own interactive `channels login`, in a terminal
// window on this machine: run there directly, or inside the system `ssh` for an instance on a
// remote host. The window is not watched; the command answers once it has started.

#include "channels/channel_records.hpp"
#include "common/result.hpp"

namespace studio::channels {

// The id is checked first ("providerId is required", "providerId contains unsupported
// characters"), so it needs no quoting in the commands. The failures of locating the CLI,
// building the ssh command or opening the window come back unchanged; `success` is never false.
Result<records::RunTessoranChannelLoginResponse> run_channel_login(
    const records::RunTessoranChannelLoginRequest& request);

}  // namespace studio::channels
