#pragma once

// The setup snapshot: what an instance's configuration already holds for the model providers,
// channels and web-search tools the interface knows, with one chosen id of each kind. Read from
// the file on this machine or on a remote host; nothing here writes.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "config/config_records.hpp"
#include "runtime/config_document.hpp"

namespace studio::config {

using SettingTexts = std::map<std::string, std::string>;

// The names a model provider may be stored under: the id trimmed and lower-cased (full Unicode),
// and "modelstudio" for "bailian" and the other way round. Empty for a blank id.
std::vector<std::string> provider_id_aliases(std::string_view id);

// One JSON value as a setting text: booleans and numbers as the JSON writer prints them, a text
// as stored (not trimmed), an array as its elements' texts trimmed, blank ones dropped and joined
// with ","; nothing for null, an object, or an array that leaves nothing.
std::optional<std::string> json_value_to_setting_text(const nlohmann::json& value);

// Adds the leaves of `value` to `settings` under dotted names starting with `prefix`: an object's
// members in key order, anything else under the prefix itself (when the prefix is not empty and
// the value has a setting text), replacing an earlier text of that name.
void flatten_json_settings(const std::string& prefix, const nlohmann::json& value,
                           SettingTexts& settings);

// The snapshot of `config` for the requested ids (maps keyed by the trimmed ids as sent). Never
// fails: anything of an unexpected type is passed over.
records::SetupSnapshotResponse build_setup_snapshot(const runtime::TessoranConfig& config,
                                                    const std::vector<std::string>& model_ids,
                                                    const std::vector<std::string>& channel_ids,
                                                    const std::vector<std::string>& tool_ids,
                                                    std::string config_path, bool config_exists);

// The snapshot of a host without a configuration file.
records::SetupSnapshotResponse empty_setup_snapshot(std::string config_path);

// This machine's file: a missing file gives the snapshot of {} with configExists false; a home
// that cannot be found or a file that cannot be read or parsed answers the reader's text.
Result<records::SetupSnapshotResponse> load_local_setup_snapshot(
    const records::LoadLocalSetupSnapshotRequest& request);

// The remote host's file, configPath "~/.tessoran/tessoran.json": a missing or blank file gives
// the empty snapshot; text neither JSON nor JSON5 answers "failed to parse remote tessoran config:
// " and the JSON5 reader's message; connection failures answer their own texts.
Result<records::SetupSnapshotResponse> load_remote_setup_snapshot(
    const records::LoadRemoteSetupSnapshotRequest& request);

}  // namespace studio::config
