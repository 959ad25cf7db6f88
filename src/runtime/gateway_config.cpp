/*
 * Edits that bring the configuration document to the shape the gateway needs. Each answers whether
 * it changed anything, so a caller can skip writing an unchanged document.
 */
#include "runtime/gateway_config.hpp"

#include <nlohmann/json.hpp>

#include "common/text.hpp"

namespace studio::runtime {

bool apply_gateway_defaults(TessoranConfig& config) {
  if (!config.is_object()) {
    return false;
  }
  bool changed = false;
  auto found = config.find("gateway");
  if (found == config.end() || !found->is_object()) {
    config["gateway"] = nlohmann::json::object();
    changed = true;
  }
  auto& gateway = config["gateway"];
  auto mode = gateway.find("mode");
  // A mode that is missing, not a string, or any string other than exactly "local" is overwritten.
  if (mode == gateway.end() || !mode->is_string() ||
      mode->get_ref<const std::string&>() != "local") {
    gateway["mode"] = "local";
    changed = true;
  }
  // contains keeps any existing bind or port as it is, even null or a value of an unexpected type.
  if (!gateway.contains("bind")) {
    gateway["bind"] = "loopback";
    changed = true;
  }
  if (!gateway.contains("port")) {
    gateway["port"] = kGatewayPort;
    changed = true;
  }
  return changed;
}

bool remove_onboarding_keys(TessoranConfig& config) {
  if (!config.is_object()) {
    return false;
  }
  // Both erasures must run: `||` would skip the second once the first found its key.
  bool removed = config.erase("accept_tos") > 0;
  removed = (config.erase("skip_onboarding") > 0) || removed;
  return removed;
}

bool normalize_config_document(TessoranConfig& config) {
  bool removed = remove_onboarding_keys(config);
  // Both edits run before the results are combined, for the same reason as the two erasures above.
  bool defaulted = apply_gateway_defaults(config);
  return removed || defaulted;
}

}  // namespace studio::runtime
