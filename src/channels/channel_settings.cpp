/*
 * Saves a channel's settings in two steps: a best-effort runtime CLI `channels add` call built
 * from a flag table, then an edit of the runtime configuration that holds the lasting result.
 * channel_add_arguments maps each setting through flag_for to a flag. apply_channel_settings
 * writes every setting under the channel's entry and enables it. save_channel_config checks the
 * id, filters the settings, runs the CLI when there are arguments and ignores its outcome. It then
 * writes the configuration, and only a failed write fails the save.
 */
#include "channels/channel_settings.hpp"

#include <array>
#include <chrono>

#include "common/unicode_case.hpp"
#include "runtime/instance.hpp"
#include "runtime/provider_id.hpp"
#include "runtime/setting_values.hpp"

namespace studio::channels {

namespace {

// One setting the runtime's `channels add` takes as a flag.
struct ChannelFlag {
  std::string_view key;
  // The CLI flag; for a switch row it is added with no value after it.
  std::string_view flag;
  // The only channel for which the row applies; empty: every channel.
  std::string_view only_channel = {};
  // The flag stands alone, and only for a value that reads "true" in any letter case.
  bool switch_when_true = false;
};

// Scanned in order, and the first matching row wins. A row with a channel maps only there:
// "account" gives "--signal-number" on "signal" and no flag on any other channel. The size 34 must
// equal the row count.
constexpr std::array<ChannelFlag, 34> kChannelFlags{{
    {"url", "--url"},
    {"ship", "--ship"},
    {"code", "--code"},
    {"token", "--token"},
    {"dbPath", "--db-path"},
    {"region", "--region"},
    {"userId", "--user-id"},
    {"cliPath", "--cli-path"},
    {"service", "--service"},
    {"authDir", "--auth-dir"},
    {"httpUrl", "--http-url"},
    {"botToken", "--bot-token"},
    {"appToken", "--app-token"},
    {"httpHost", "--http-host"},
    {"httpPort", "--http-port"},
    {"audience", "--audience"},
    {"password", "--password"},
    {"tokenFile", "--token-file"},
    {"relayUrls", "--relay-urls"},
    {"privateKey", "--private-key"},
    {"webhookUrl", "--webhook-url"},
    {"homeserver", "--homeserver"},
    {"deviceName", "--device-name"},
    {"webhookPath", "--webhook-path"},
    {"accessToken", "--access-token"},
    {"dmAllowlist", "--dm-allowlist"},
    {"signalNumber", "--signal-number"},
    {"audienceType", "--audience-type"},
    {"groupChannels", "--group-channels"},
    {"initialSyncLimit", "--initial-sync-limit"},
    {"account", "--signal-number", "signal"},
    {"serverUrl", "--http-url", "bluebubbles"},
    {"incomingUrl", "--url", "synology-chat"},
    {"autoDiscoverChannels", "--auto-discover-channels", {}, true},
}};

// Channels whose settings the runtime takes from its configuration file alone.
constexpr std::array<std::string_view, 3> kChannelsWithoutFlags{"webchat", "whatsapp", "zalouser"};

// The runtime CLI's own bound on `channels add` is ours to set: it must never hold the save.
constexpr std::chrono::seconds kChannelAddTimeLimit{60};

const ChannelFlag* flag_for(std::string_view key, std::string_view channel_id) {
  for (const ChannelFlag& row : kChannelFlags) {
    if (row.key == key && (row.only_channel.empty() || row.only_channel == channel_id)) {
      return &row;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<std::vector<std::string>> channel_add_arguments(
    std::string_view channel_id, const std::vector<records::SaveChannelSetting>& settings) {
  // No settings means no CLI run at all.
  if (settings.empty()) {
    return std::nullopt;
  }
  // Listed channels never get a CLI run, whatever their settings.
  for (std::string_view skipped : kChannelsWithoutFlags) {
    if (channel_id == skipped) {
      return std::nullopt;
    }
  }
  std::vector<std::string> args{"channels", "add", "--channel", std::string(channel_id)};
  // Stays false when every key is unknown or every switch is off, and then no call is made even
  // though there are settings.
  bool any = false;
  for (const auto& setting : settings) {
    const ChannelFlag* row = flag_for(setting.key, channel_id);
    if (row == nullptr) {
      continue;
    }
    if (row->switch_when_true) {
      // "TRUE" or "True" adds the flag; "false", "yes" or "1" add nothing.
      if (ascii_lower(setting.value) == "true") {
        args.emplace_back(row->flag);
        any = true;
      }
      continue;
    }
    // The value follows as its own argument, passed as sent.
    args.emplace_back(row->flag);
    args.push_back(setting.value);
    any = true;
  }
  return any ? std::optional(std::move(args)) : std::nullopt;
}

void apply_channel_settings(runtime::TessoranConfig& config, std::string_view channel_id,
                            const std::vector<records::SaveChannelSetting>& settings) {
  // Creates "channels" and the channel's entry when they are missing; keys already there but not
  // in this save are kept.
  nlohmann::json& entry =
      runtime::ensure_object_entry(runtime::ensure_object_entry(config, "channels"), channel_id);
  // Every save enables the channel, even with no settings.
  entry["enabled"] = true;
  for (const auto& setting : settings) {
    // A repeated key overwrites the earlier one, so the last value wins.
    entry[setting.key] = runtime::setting_text_to_json_value(setting.key, setting.value);
  }
}

Result<records::SaveProviderConfigResponse> save_channel_config(
    const records::SaveChannelConfigRequest& request) {
  auto channel_id = runtime::required_provider_id(request.provider_id);
  if (!channel_id) {
    return fail(std::move(channel_id.error()));
  }
  // The same filtered settings feed both the CLI arguments and the file edit.
  const auto settings = runtime::usable_settings(request.settings);
  const auto instance = runtime::Instance::of(request.remote);
  if (auto args = channel_add_arguments(*channel_id, settings)) {
    // Best effort: the file below is what the runtime reads; this only lets it act at once.
    (void)instance.run_cli(*args, std::chrono::seconds(40), kChannelAddTimeLimit);
  }
  auto written =
      instance.write_config(runtime::infallible_edit([&](runtime::TessoranConfig& config) {
                              apply_channel_settings(config, *channel_id, settings);
                            }),
                            runtime::kSaverWriteRule);
  if (!written) {
    return fail(std::move(written.error()));
  }
  // The response carries the written configuration's path and its backup path from the write.
  return records::SaveProviderConfigResponse{.config_path = std::move(written->config_path),
                                             .backup_path = std::move(written->backup_path),
                                             .provider_id = std::move(*channel_id)};
}

}  // namespace studio::channels
