/*
 * Sets /agents/defaults/model/primary in the configuration on the chosen instance, passing each
 * level through ensure_object_entry. It answers the written path, the backup and the stored
 * reference.
 */
#include "config/primary_model_save.hpp"

#include <string>

#include "common/text.hpp"
#include "runtime/instance.hpp"

namespace studio::config {

void apply_primary_model(runtime::TessoranConfig& config, std::string_view reference) {
  nlohmann::json& defaults =
      runtime::ensure_object_entry(runtime::ensure_object_entry(config, "agents"), "defaults");
  runtime::ensure_object_entry(defaults, "model")["primary"] = std::string(reference);
}

Result<records::SavePrimaryModelResponse> save_primary_model(
    const records::SavePrimaryModelRequest& request) {
  // Only blankness is checked: the text is trimmed and stored as is, with no check that it holds a
  // provider id and a slash.
  const std::string reference(trim_white_space(request.primary_model_ref));
  if (reference.empty()) {
    return fail("primaryModelRef is required");
  }
  auto written = runtime::Instance::of(request.remote)
                     .write_config(runtime::infallible_edit([&](runtime::TessoranConfig& config) {
                                     apply_primary_model(config, reference);
                                   }),
                                   runtime::kSaverWriteRule);
  if (!written) {
    return fail(std::move(written.error()));
  }
  // The answer echoes the trimmed reference, not the text as sent.
  return records::SavePrimaryModelResponse{.config_path = std::move(written->config_path),
                                           .backup_path = std::move(written->backup_path),
                                           .primary_model = reference};
}

}  // namespace studio::config
