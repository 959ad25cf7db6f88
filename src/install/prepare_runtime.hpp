#pragma once

// The runtime preparation command's work: the runtime (and, when asked, its gateway) made ready
// on this machine or on a remote host.

#include <optional>

#include "common/result.hpp"
#include "install/install_records.hpp"
#include "records/shared.hpp"

namespace studio::install {

// The answer for a successful preparation: runtimeReady true, gatewayReady = `ensure_gateway`,
// and the message for this machine or a remote host.
records::PrepareTessoranRuntimeResponse prepared_response(bool ensure_gateway, bool remote);

// Prepares the runtime (and, with `ensure_gateway`, its gateway) on this machine when `remote` is
// absent, else on that host; the first failure's text is the answer.
Result<records::PrepareTessoranRuntimeResponse> prepare_runtime(
    bool ensure_gateway, const std::optional<records::RemoteTessoranConnectionRequest>& remote);

}  // namespace studio::install
