#include "install/local_runtime.hpp"

namespace studio::install {

Result<void> ensure_local_runtime(bool ensure_gateway) {
  if (!ensure_gateway) {
    return {};
  }
  return fail("preparing the Tessoran runtime on this machine is not available yet");
}

}  // namespace studio::install
