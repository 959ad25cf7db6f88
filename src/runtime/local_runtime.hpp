#pragma once

// Making the runtime on this machine ready for use: its configuration file, the gateway defaults
// and a running gateway. The install run's already-installed ending, the runtime and provider
// preparation and the skill features share it.

#include "common/result.hpp"

namespace studio::runtime {

// With `ensure_gateway` false nothing is done. Otherwise the runtime is prepared and its gateway
// started; the failure text says what is not ready.
Result<void> ensure_local_runtime(bool ensure_gateway);

}  // namespace studio::runtime
