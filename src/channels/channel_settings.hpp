#pragma once

// Saving a messaging channel's settings: first, as a best-effort step, the settings the runtime
// CLI takes as flags of its own `channels add`; then the channel's entry /channels/<id> of the
// runtime's configuration file, on this machine or on the instance's remote host.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channels/channel_records.hpp"
#include "common/result.hpp"
#include "records/shared.hpp"
#include "runtime/config_document.hpp"

namespace studio::channels {

// The argument list of `tessoran channels add` for the channel's usable settings: "channels",
// "add", "--channel", the id, then a flag (and its value) for each setting whose key the runtime
// knows as a flag, in the settings' order, repeats included. Nothing when there is no usable
// setting, when the channel ("webchat", "whatsapp", "zalouser") takes no flags, or when no
// setting names a flag.
std::optional<std::vector<std::string>> channel_add_arguments(
    std::string_view channel_id, const std::vector<records::SaveChannelSetting>& settings);

// The edit of the document (an object): /channels/<id> becomes an object (created, or replacing
// what is not one) with `enabled` true and then each usable setting as its member, the value
// through setting_text_to_json_value; a later repeat wins; other members stay.
void apply_channel_settings(runtime::TessoranConfig& config, std::string_view channel_id,
                            const std::vector<records::SaveChannelSetting>& settings);

// The whole save: "providerId is required" for a blank id (the id is not checked otherwise), the
// flag run (its outcome dropped whatever it is: its arguments hold tokens and passwords, so
// neither they nor its failure text go anywhere), then the document, answered with the written
// file's path and the backup copy made of it (null when there was no file).
Result<records::SaveProviderConfigResponse> save_channel_config(
    const records::SaveChannelConfigRequest& request);

}  // namespace studio::channels
