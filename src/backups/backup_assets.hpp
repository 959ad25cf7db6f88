#pragma once

// What a backup saves: the chosen components and, for each, the files, folders and patterns of
// the runtime's state folder and workspaces, worked out from a home folder and the runtime's
// configuration document.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backups/backup_records.hpp"

namespace studio::backups {

using records::BackupComponent;

// The requested components without repeats, in order of first appearance; all five ("config",
// "skills", "workspace", "sessions", "credentials") when none are requested.
std::vector<BackupComponent> normalize_backup_components(
    const std::optional<std::vector<BackupComponent>>& requested);

// The words of the components ("config", ...), in order: the lines of components.txt.
std::vector<std::string> component_words(const std::vector<BackupComponent>& components);

// The configuration document for the workspace settings: strict JSON, else JSON5; nothing for
// blank or unreadable text (a broken file never stops a backup).
std::optional<nlohmann::json> parse_backup_config_text(std::string_view text);

// The path with every "\" replaced by "/".
std::string normalize_backup_path(std::string_view path);

enum class BackupAssetKind { File, Dir, Glob };

// One thing the backup script is to save; `path` uses "/" only.
struct BackupAssetRow {
  BackupComponent component = BackupComponent::Config;
  BackupAssetKind kind = BackupAssetKind::File;
  std::string path;

  bool operator==(const BackupAssetRow&) const = default;
};

// "<component><TAB><file|dir|glob><TAB><path>", a line of the backup's assets.tsv.
std::string backup_asset_line(const BackupAssetRow& row);

// The rows of the chosen components, in their order, for the state folder <home>/.tessoran (paths
// joined by this machine's rules, then normalised):
//   config: file tessoran.json, file .env; skills: dir skills; workspace: dir of each workspace
//   (the document's agents.defaults.workspace, then each agents.list[].workspace, "~" and "~/…"
//   expanded, repeats dropped; <state>/workspace when there is none); sessions: glob
//   <state>/agents/*/sessions; credentials: dir credentials, glob <state>/agents/*/agent.
// Repeated lines are dropped, and so is a row whose path holds a tab, a carriage return or a line
// feed: it could not be written as one line.
std::vector<BackupAssetRow> collect_backup_assets(std::string_view home,
                                                  const std::optional<nlohmann::json>& document,
                                                  const std::vector<BackupComponent>& components);

}  // namespace studio::backups
