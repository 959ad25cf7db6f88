/*
 * Reads, writes and locates the runtime configuration document. Text goes through
 * parse_config_document, which tries the JSON5 reader with a nesting cap and falls back to strict
 * JSON checked against the same cap by deeper_than; the other parse and serialise functions only
 * wrap results in their own wording. read_local_config turns a missing file into an empty object,
 * while backup_config_file and config_write_lock serve writers.
 */
#include "runtime/config_document.hpp"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "common/clock.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "host/files.hpp"
#include "host/host.hpp"
#include "runtime/json5.hpp"

namespace studio::runtime {

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Copying, comparing and printing a json value recurse once per level; a document nested deeper
// than any real configuration is refused at reading so that none of that can exhaust the stack.
constexpr std::size_t kMaxConfigDepth = 512;

constexpr std::string_view kUnsupportedFormat = "unsupported JSON/JSON5 format";

// Walks with its own stack instead of recursion, so the check cannot itself exhaust the stack. The
// root counts as depth 1 and only objects and arrays are measured: with limit 512, 512 nested
// arrays holding a number pass, and a 513th array fails.
bool deeper_than(const json& root, std::size_t limit) {
  std::vector<std::pair<const json*, std::size_t>> pending{{&root, 1}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) {
      continue;
    }
    if (depth > limit) {
      return true;
    }
    for (const json& child : *node) {
      pending.emplace_back(&child, depth + 1);
    }
  }
  return false;
}

std::string backup_name(std::int64_t seconds, int attempt) {
  // The first attempt has no counter; e.g. seconds 100 gives "tessoran.backup-100.json", then
  // "tessoran.backup-100-2.json" for attempt 2.
  return attempt == 1 ? fmt::format("tessoran.backup-{}.json", seconds)
                      : fmt::format("tessoran.backup-{}-{}.json", seconds, attempt);
}

}  // namespace

std::expected<TessoranConfig, ConfigParseFailure> parse_config_document(std::string_view text) {
  // Checked before either reader, so a file of only spaces or line breaks is an empty object
  // rather than a parse error.
  if (trim_white_space(text).empty()) {
    return json::object();
  }
  Json5Error json5_error;
  if (auto value = parse_json5(text, &json5_error, kMaxConfigDepth)) {
    return std::move(*value);
  }
  // The JSON5 message is kept whatever the strict reader then says; callers choose which of the
  // two to show.
  ConfigParseFailure failure{std::move(json5_error.message), {}};
  // The strict reader stops at a NUL byte as if the text ended there; it is not JSON anywhere
  // outside a string, and reading on would drop the rest of the file at the next save.
  if (text.find('\0') != std::string_view::npos) {
    failure.strict_message = "the text holds a NUL byte";
    return std::unexpected(std::move(failure));
  }
  try {
    json strict = json::parse(text);
    // The strict value is built first and its depth measured afterwards, on the finished tree.
    if (!deeper_than(strict, kMaxConfigDepth)) {
      return strict;
    }
    failure.strict_message = "nesting too deep";
  } catch (const json::exception& error) {
    failure.strict_message = error.what();
  }
  return std::unexpected(std::move(failure));
}

Result<TessoranConfig> parse_config_text(std::string_view text) {
  auto parsed = parse_config_document(text);
  if (!parsed) {
    return fail(std::string(kUnsupportedFormat));
  }
  return std::move(*parsed);
}

Result<TessoranConfig> parse_remote_config_text(std::string_view text) {
  auto parsed = parse_config_document(text);
  if (!parsed) {
    return fail("failed to parse remote tessoran config: " + parsed.error().json5_message);
  }
  return std::move(*parsed);
}

std::string config_parse_error(std::string_view path, std::string_view parser_message) {
  return fmt::format("failed to parse config '{}': {}", path, parser_message);
}

std::expected<std::string, std::string> serialize_config_document(const TessoranConfig& config) {
  // Refused before dump so that the recursive printer never sees a value that is too deep, whoever
  // built it.
  if (deeper_than(config, kMaxConfigDepth)) {
    return std::unexpected(std::string("nesting too deep"));
  }
  try {
    // Strict error handling makes a string that is not valid UTF-8 throw, and the exception's text
    // becomes the error; false keeps non-ASCII characters unescaped.
    return config.dump(2, ' ', false, json::error_handler_t::strict);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

Result<std::string> serialize_config(const TessoranConfig& config) {
  auto text = serialize_config_document(config);
  if (!text) {
    return fail("failed to serialize config: " + text.error());
  }
  return std::move(*text);
}

Result<fs::path> local_home_dir() {
  auto home = host::current().home_dir();
  if (!home) {
    return fail("failed to resolve home directory: unknown path");
  }
  return *home;
}

fs::path config_path_in(const fs::path& home) {
  return home / ".tessoran" / "tessoran.json";
}

Result<fs::path> local_config_path() {
  auto home = local_home_dir();
  if (!home) {
    return fail(home.error());
  }
  return config_path_in(*home);
}

Result<TessoranConfig> read_local_config(const fs::path& path) {
  auto read = host::read_file(path);
  if (!read) {
    return fail(fmt::format("failed to read config '{}': {}", path.string(), read.error()));
  }
  // An empty optional from read_file is taken as no file and gives an empty object.
  if (!*read) {
    return json::object();
  }
  // Checked before parsing, so invalid bytes get their own message instead of the generic format
  // failure.
  if (!is_valid_utf8((*read)->bytes)) {
    return fail(
        fmt::format("failed to read config '{}': {}", path.string(), "file is not valid UTF-8"));
  }
  auto parsed = parse_config_text((*read)->bytes);
  if (!parsed) {
    return fail(
        fmt::format("failed to parse existing config '{}': {}", path.string(), kUnsupportedFormat));
  }
  return parsed;
}

json& ensure_object_entry(json& object, std::string_view key) {
  json& member = object[std::string(key)];
  if (!member.is_object()) {
    member = json::object();
  }
  return member;
}

std::string config_backup_error(const fs::path& source, const fs::path& backup,
                                std::string_view error) {
  return fmt::format("failed to create config backup '{}' -> '{}': {}", source.string(),
                     backup.string(), error);
}

std::string config_write_error(const fs::path& path, std::string_view error) {
  return fmt::format("failed to write config '{}': {}", path.string(), error);
}

std::string tessoran_config_write_error(const fs::path& path, std::string_view error) {
  return fmt::format("failed to write Tessoran config '{}': {}", path.string(), error);
}

Result<void> ensure_config_dir(const fs::path& dir) {
  return host::make_private_dir(dir);
}

std::expected<fs::path, BackupFailure> backup_config_file(const fs::path& config_path) {
  const std::int64_t seconds = unix_seconds_now();
  const fs::path dir = config_path.parent_path();
  auto read = host::read_file(config_path);
  // A file that read_file reports absent fails with ENOENT's text, naming the first backup name
  // that would have been tried.
  if (!read || !*read) {
    return std::unexpected(BackupFailure{dir / backup_name(seconds, 1),
                                         read ? host::system_error_text(ENOENT) : read.error()});
  }
  // The lambda maps each attempt number to a name with the same seconds every time; the original's
  // bytes and status are handed over for the copy.
  auto copy = host::write_new_file_exclusively(
      dir, [seconds](int attempt) { return backup_name(seconds, attempt); }, (*read)->bytes,
      (*read)->status);
  if (!copy) {
    return std::unexpected(BackupFailure{copy.error().path, copy.error().error});
  }
  return *copy;
}

std::unique_lock<std::mutex> config_write_lock() {
  static std::mutex* const mutex = new std::mutex;  // never destroyed: workers may outlive main
  // The lock is already held on return and is released when the caller's unique_lock is destroyed.
  return std::unique_lock<std::mutex>(*mutex);
}

fs::path agent_workspace_dir(const TessoranConfig& config, const fs::path& home) {
  fs::path fallback = home / ".tessoran" / "workspace";
  const json* node = &config;
  // Any step that is not an object or lacks its key falls back; e.g.
  // {"agents":{"defaults":{"workspace":" ~/w "}}} gives "~/w", while {"agents":[]} gives the
  // fallback.
  for (const char* key : {"agents", "defaults", "workspace"}) {
    if (!node->is_object()) {
      return fallback;
    }
    auto it = node->find(key);
    if (it == node->end()) {
      return fallback;
    }
    node = &*it;
  }
  if (!node->is_string()) {
    return fallback;
  }
  std::string_view workspace = trim_white_space(node->get_ref<const std::string&>());
  if (workspace.empty()) {
    return fallback;
  }
  return fs::path(std::string(workspace));
}

fs::path local_agent_workspace_dir(const fs::path& home) {
  // Any read or parse failure gives the default; a top-level value that is not an object is
  // handled by agent_workspace_dir's walk.
  auto config = read_local_config(config_path_in(home));
  if (!config) {
    return home / ".tessoran" / "workspace";
  }
  return agent_workspace_dir(*config, home);
}

fs::path local_agent_workspace_dir() {
  auto home = local_home_dir();
  if (!home) {
    // Callers see a home that cannot be resolved only as this empty path, not as an error.
    return {};
  }
  return local_agent_workspace_dir(*home);
}

}  // namespace studio::runtime
