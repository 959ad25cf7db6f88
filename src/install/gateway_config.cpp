/*
 * Prepares a config document in three stages. parse_config_document reads JSON5 text, with blank
 * text giving an empty object. normalize_config_document drops the onboarding keys and forces the
 * gateway defaults. serialize_config_document writes the document back, with the leading part of
 * its error text removed. The mutators return whether they changed anything.
 */
#include "install/gateway_config.hpp"

#include <nlohmann/json.hpp>

#include "exec/json5.hpp"
#include "exec/text_helpers.hpp"

namespace studio::install {

bool apply_gateway_defaults(exec::TessoranConfig& config) {
  if (!config.is_object()) {
    return false;
  }
  bool changed = false;
  auto found = config.find("gateway");
  // A gateway value that is not an object is replaced by an empty object.
  if (found == config.end() || !found->is_object()) {
    config["gateway"] = nlohmann::json::object();
    changed = true;
  }
  auto& gateway = config["gateway"];
  auto mode = gateway.find("mode");
  // Mode is forced to "local" even when set to another value. Bind and port, below, are filled
  // only when absent, so existing values there stay whatever their type.
  if (mode == gateway.end() || !mode->is_string() ||
      mode->get_ref<const std::string&>() != "local") {
    gateway["mode"] = "local";
    changed = true;
  }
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

bool remove_onboarding_keys(exec::TessoranConfig& config) {
  if (!config.is_object()) {
    return false;
  }
  // Both erasures must run: `||` would skip the second once the first found its key.
  bool removed = config.erase("accept_tos") > 0;
  removed = (config.erase("skip_onboarding") > 0) || removed;
  return removed;
}

bool normalize_config_document(exec::TessoranConfig& config) {
  // Both steps run before their results are combined, for the same reason as in
  // remove_onboarding_keys; a document that is not an object reports no change.
  bool removed = remove_onboarding_keys(config);
  bool defaulted = apply_gateway_defaults(config);
  return removed || defaulted;
}

std::expected<exec::TessoranConfig, std::string> parse_config_document(std::string_view text) {
  // Blank or whitespace-only text counts as an empty object rather than an error.
  if (exec::trim_white_space(text).empty()) {
    return nlohmann::json::object();
  }
  if (auto value = exec::parse_json5(text)) {
    return std::move(*value);
  }
  // Only for its message: text that is not JSON5 is not strict JSON either.
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

std::string config_parse_error(std::string_view path, std::string_view parser_message) {
  return "failed to parse config '" + std::string(path) + "': " + std::string(parser_message);
}

std::expected<std::string, std::string> serialize_config_document(
    const exec::TessoranConfig& config) {
  auto text = exec::serialize_config(config);
  if (text) {
    return std::move(*text);
  }
  // serialize_config words its failure for the savers; the preparation words its own.
  constexpr std::string_view prefix = "failed to serialize config: ";
  std::string_view reason = text.error();
  if (reason.starts_with(prefix)) {
    reason.remove_prefix(prefix.size());
  }
  return std::unexpected(std::string(reason));
}

}  // namespace studio::install
