/*
 * Works out what a backup saves: the component list, the workspace settings from the configuration
 * text, and rows of files, folders and glob patterns under the runtime's state folder.
 * collect_backup_assets turns a home folder, the parsed configuration and the chosen components
 * into deduplicated rows, and backup_asset_line writes each row as one tab-separated line. Paths
 * are joined by this machine's rules and then normalised to forward slashes, so equal paths
 * compare equal however they were spelled.
 */
#include "backups/backup_assets.hpp"

#include <algorithm>
#include <array>

#include "common/text.hpp"
#include "host/host.hpp"
#include "runtime/json5.hpp"

namespace studio::backups {

namespace {

// This order is the default when the request names no components.
constexpr std::array<BackupComponent, 5> kAllComponents{
    BackupComponent::Config, BackupComponent::Skills, BackupComponent::Workspace,
    BackupComponent::Sessions, BackupComponent::Credentials};

// `base` and `name` joined as this machine joins paths: one separator between them unless `base`
// already ends with one.
std::string join(std::string_view base, std::string_view name) {
  // On Windows either slash counts as a trailing separator and a backslash is added; elsewhere
  // only "/" counts. An empty base yields the name alone. For example, "C:\Users\a" and "x" give
  // "C:\Users\a\x" on Windows.
  const bool windows = host::current().system_word() == "windows";
  std::string joined(base);
  const bool ends_with_separator =
      !joined.empty() && (joined.back() == '/' || (windows && joined.back() == '\\'));
  if (!joined.empty() && !ends_with_separator) {
    joined += windows ? '\\' : '/';
  }
  joined += name;
  return joined;
}

// A workspace text as the runtime reads it: "~" alone and "~/…" below the home folder.
std::string expand_workspace(std::string_view home, std::string_view text) {
  // "~user" and "~\w" are left as written. With home "/home/u", "~/w" becomes "/home/u/w".
  if (text == "~") {
    return std::string(home);
  }
  if (text.starts_with("~/")) {
    return join(home, text.substr(2));
  }
  return std::string(text);
}

// The member `key` of an object; nothing for anything else.
const nlohmann::json* member(const nlohmann::json* value, const char* key) {
  // Null and non-object inputs give null, so lookups chain without checks, as in
  // member(member(doc, "agents"), "defaults").
  if (value == nullptr || !value->is_object()) {
    return nullptr;
  }
  auto found = value->find(key);
  return found == value->end() ? nullptr : &*found;
}

std::optional<std::string> workspace_text(const nlohmann::json* value) {
  if (value == nullptr || !value->is_string()) {
    return std::nullopt;
  }
  // A whitespace-only workspace is ignored, and surrounding whitespace is dropped from a kept one.
  std::string_view text = trim_white_space(value->get_ref<const std::string&>());
  if (text.empty()) {
    return std::nullopt;
  }
  return std::string(text);
}

std::vector<std::string> workspaces(std::string_view home, std::string_view state,
                                    const std::optional<nlohmann::json>& document) {
  std::vector<std::string> found;
  // Each workspace is expanded and normalised before repeats are removed, so "~/w" and "/home/u/w"
  // collapse into one.
  auto add = [&](const nlohmann::json* value) {
    if (auto text = workspace_text(value)) {
      found.push_back(normalize_backup_path(expand_workspace(home, *text)));
    }
  };
  // Defaults come first, then list entries in order; a missing or non-array list adds nothing.
  const nlohmann::json* agents = member(document ? &*document : nullptr, "agents");
  if (const nlohmann::json* defaults = member(agents, "defaults")) {
    add(member(defaults, "workspace"));
  }
  if (const nlohmann::json* list = member(agents, "list"); list != nullptr && list->is_array()) {
    for (const nlohmann::json& agent : *list) {
      add(member(&agent, "workspace"));
    }
  }
  // The state folder's workspace is used only when the document names none, and also when there is
  // no document.
  if (found.empty()) {
    found.push_back(normalize_backup_path(join(state, "workspace")));
  }
  // Repeats are removed keeping the first occurrence, so the document's order survives.
  std::vector<std::string> unique;
  for (std::string& workspace : found) {
    if (std::find(unique.begin(), unique.end(), workspace) == unique.end()) {
      unique.push_back(std::move(workspace));
    }
  }
  return unique;
}

}  // namespace

std::vector<BackupComponent> normalize_backup_components(
    const std::optional<std::vector<BackupComponent>>& requested) {
  // An absent list and an empty one both mean every component.
  if (!requested || requested->empty()) {
    return {kAllComponents.begin(), kAllComponents.end()};
  }
  std::vector<BackupComponent> chosen;
  for (BackupComponent component : *requested) {
    if (std::find(chosen.begin(), chosen.end(), component) == chosen.end()) {
      chosen.push_back(component);
    }
  }
  return chosen;
}

std::vector<std::string> component_words(const std::vector<BackupComponent>& components) {
  std::vector<std::string> words;
  for (BackupComponent component : components) {
    words.emplace_back(records::word_of(component));
  }
  return words;
}

std::optional<nlohmann::json> parse_backup_config_text(std::string_view text) {
  std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  // Strict JSON is tried first without exceptions; JSON5 is the fallback, and its failure gives an
  // empty optional.
  nlohmann::json strict = nlohmann::json::parse(trimmed, nullptr, false);
  if (!strict.is_discarded()) {
    return strict;
  }
  return runtime::parse_json5(trimmed);
}

std::string normalize_backup_path(std::string_view path) {
  std::string normalized(path);
  std::replace(normalized.begin(), normalized.end(), '\\', '/');
  return normalized;
}

std::string backup_asset_line(const BackupAssetRow& row) {
  // The array is indexed by the kind's ordinal, so it must stay in the enum's order: File, Dir,
  // Glob.
  static constexpr std::array<std::string_view, 3> kKinds{"file", "dir", "glob"};
  std::string line(records::word_of(row.component));
  line += '\t';
  line += kKinds[static_cast<std::size_t>(row.kind)];
  line += '\t';
  line += row.path;
  return line;
}

std::vector<BackupAssetRow> collect_backup_assets(std::string_view home,
                                                  const std::optional<nlohmann::json>& document,
                                                  const std::vector<BackupComponent>& components) {
  // The state folder stays in native form for further joins; each row's path is normalised only
  // after its own join.
  const std::string state = join(home, ".tessoran");
  const std::string agents = normalize_backup_path(join(state, "agents"));
  auto in_state = [&](std::string_view name) { return normalize_backup_path(join(state, name)); };

  std::vector<BackupAssetRow> rows;
  auto add = [&](BackupComponent component, BackupAssetKind kind, std::string path) {
    // A path containing a tab, carriage return or line feed is dropped without notice, because it
    // would break the one-line-per-row format.
    if (path.find_first_of("\t\r\n") != std::string::npos) {
      return;
    }
    BackupAssetRow row{component, kind, std::move(path)};
    // Whole rows are compared, so the same path under two components or kinds yields two rows.
    if (std::find(rows.begin(), rows.end(), row) == rows.end()) {
      rows.push_back(std::move(row));
    }
  };
  for (BackupComponent component : components) {
    switch (component) {
      case BackupComponent::Config:
        add(component, BackupAssetKind::File, in_state("tessoran.json"));
        add(component, BackupAssetKind::File, in_state(".env"));
        break;
      case BackupComponent::Skills:
        add(component, BackupAssetKind::Dir, in_state("skills"));
        break;
      case BackupComponent::Workspace:
        // A workspace whose row repeats one already added, such as the skills folder written as a
        // workspace, is still checked by add; only exact duplicates of the whole row are skipped.
        for (std::string& workspace : workspaces(home, state, document)) {
          add(component, BackupAssetKind::Dir, std::move(workspace));
        }
        break;
      case BackupComponent::Sessions:
        // The agents path is already normalised, so "/" is appended directly and "*" stays a
        // literal pattern character in the row.
        add(component, BackupAssetKind::Glob, agents + "/*/sessions");
        break;
      case BackupComponent::Credentials:
        add(component, BackupAssetKind::Dir, in_state("credentials"));
        add(component, BackupAssetKind::Glob, agents + "/*/agent");
        break;
    }
  }
  return rows;
}

}  // namespace studio::backups
