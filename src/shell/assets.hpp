#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace studio::shell {

// One file of the built interface, held as a brotli stream and keyed by its URL path ("/…").
struct EmbeddedAsset {
  std::string_view key;
  const unsigned char* data;
  std::size_t size;        // bytes of the brotli stream
  std::size_t plain_size;  // bytes once decompressed
};

// The interface files compiled into the program. Entries are sorted by key (the generator writes
// them so), which the lookup relies on.
struct EmbeddedAssetTable {
  std::span<const EmbeddedAsset> entries;
  // Script sources the policy allows besides 'self', each written as a source expression
  // ('sha256-<base64>'): the script bundle and every inline script of the page.
  std::vector<std::string> script_hashes;
};

// The entry with exactly this key, or null.
const EmbeddedAsset* find_asset(const EmbeddedAssetTable& table, std::string_view key);

// The key served for a request path, or nullopt when the request is to be answered "not found".
// One trailing "/" is dropped and the path percent-decoded (ill-formed UTF-8 replaced); a
// backslash counts as "/"; an empty path means the page "/index.html". The path is looked up as
// it is, then with ".html" and with "/index.html" appended, and last the page itself; only a
// table without the page answers "not found".
std::optional<std::string> resolve_asset_key(const EmbeddedAssetTable& table,
                                             std::string_view request_path);

// The file's bytes. Fails only when the stored stream is damaged.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

// The media type a file is served with, from its extension (text types carry charset=utf-8).
std::string_view content_type_for(std::string_view key);

// The content security policy served with the embedded files: only the app's own origin, the
// allowed script hashes, images also from data: URLs, and no plug-in objects.
std::string content_security_policy(const EmbeddedAssetTable& table);

}  // namespace studio::shell
