/*
 * Serves the embedded, Brotli-compressed interface files. A request path is normalised and tried
 * against a short list of keys, each looked up by binary search in the table. The chosen entry is
 * then decompressed to its recorded plain size and labelled with a content type from its
 * extension. The content security policy is built from the table's script hashes.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <utility>

#include "common/text.hpp"
#include "common/utf8.hpp"

namespace studio::shell {
namespace {

// Request paths are turned into text whatever bytes their escapes stand for.
std::string decode_request_path(std::string_view text) {
  return utf8_lossy(percent_decode(text));
}

}  // namespace

// lower_bound needs `table.entries` sorted by key in ascending order; otherwise present keys can
// be missed.
const EmbeddedAsset* find_asset(const EmbeddedAssetTable& table, std::string_view key) {
  auto it = std::lower_bound(table.entries.begin(), table.entries.end(), key,
                             [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
  if (it == table.entries.end() || it->key != key)
    return nullptr;
  return &*it;
}

std::optional<std::string> resolve_asset_key(const EmbeddedAssetTable& table,
                                             std::string_view request_path) {
  // Only one trailing slash is dropped, and the path is decoded afterwards, so an escaped slash at
  // the end is kept.
  if (request_path.ends_with('/'))
    request_path.remove_suffix(1);
  std::string path = decode_request_path(request_path);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty())
    path = "index.html";
  if (path.starts_with('/'))
    path.erase(0, 1);

  // The page is the last resort: the interface routes its own paths, so a reload on any of them
  // must still get the page.
  const std::array<std::string, 4> candidates{"/" + path, "/" + path + ".html",
                                              "/" + path + "/index.html", "/index.html"};
  for (const std::string& key : candidates) {
    if (find_asset(table, key) != nullptr)
      return key;
  }
  return std::nullopt;
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  // The buffer is sized to the recorded plain size; a result other than success, or a decoded
  // length other than that size, counts as damage.
  std::string out(asset.plain_size, '\0');
  std::size_t decoded = out.size();
  BrotliDecoderResult result = BrotliDecoderDecompress(asset.size, asset.data, &decoded,
                                                       reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.plain_size) {
    return fail("embedded file " + std::string(asset.key) + " is damaged");
  }
  return out;
}

std::string_view content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
  }};
  std::size_t slash = key.rfind('/');
  std::size_t dot = key.rfind('.');
  // A dot counts only after the last slash: "/assets/app.JS" gives ".js" and JavaScript, while
  // "/v1.2/readme" has no extension and gets octet-stream.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string extension(key.substr(dot));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [suffix, type] : kTypes) {
      if (extension == suffix)
        return type;
    }
  }
  return "application/octet-stream";
}

std::string content_security_policy(const EmbeddedAssetTable& table) {
  // Each hash is appended as written, e.g. one hash H gives "default-src 'self'; script-src 'self'
  // H; img-src 'self' data:; object-src 'none'".
  std::string policy = "default-src 'self'; script-src 'self'";
  for (const std::string& hash : table.script_hashes)
    policy += " " + hash;
  policy += "; img-src 'self' data:; object-src 'none'";
  return policy;
}

}  // namespace studio::shell
