// Build-time generator: turns the built interface folder into a C++ table of brotli streams keyed
// by URL path, with the script hashes the content security policy allows.
//   studio-embed-assets <folder> <output.cpp>

#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string compress(const std::string& plain) {
  // BrotliEncoderMaxCompressedSize returns 0 when its bound does not fit in size_t; the fallback
  // then uses the input size plus 1024. The encoder writes the real length back into size.
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  if (size == 0)
    size = plain.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             plain.size(), reinterpret_cast<const uint8_t*>(plain.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  // Trims the buffer to the compressed length the encoder wrote back.
  out.resize(size);
  return out;
}

// 'sha256-<base64 of the digest>', a source expression of a content security policy.
std::string hash_source(const std::string& text) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()),
                    static_cast<gssize>(text.size()));
  // A SHA-256 digest is 32 bytes; length receives the count actually written.
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* encoded = g_base64_encode(digest, length);
  std::string source = std::string("'sha256-") + encoded + "'";
  g_free(encoded);
  return source;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The value of attribute `name` inside one start tag, or nullopt.
std::optional<std::string> attribute(const std::string& tag, const std::string& name) {
  // The search runs on a lower-cased copy while values are sliced from the original tag;
  // lower-casing keeps the length, so indices match both. The name must follow whitespace and
  // precede "=", allowing spaces, so "data-src=" does not match "src".
  std::string low = lower(tag);
  for (std::size_t at = low.find(name); at != std::string::npos; at = low.find(name, at + 1)) {
    bool starts = at > 0 && std::isspace(static_cast<unsigned char>(low[at - 1]));
    std::size_t after = at + name.size();
    while (after < low.size() && std::isspace(static_cast<unsigned char>(low[after])))
      ++after;
    if (!starts || after >= low.size() || low[after] != '=')
      continue;
    ++after;
    while (after < low.size() && std::isspace(static_cast<unsigned char>(low[after])))
      ++after;
    // An "=" at the very end of the tag gives an empty value.
    if (after >= tag.size())
      return std::string();
    char quote = tag[after];
    // A quoted value runs to the matching quote or the end of the tag; an unquoted one runs to
    // whitespace or ">".
    if (quote == '"' || quote == '\'') {
      std::size_t end = tag.find(quote, after + 1);
      return tag.substr(after + 1, end == std::string::npos ? std::string::npos : end - after - 1);
    }
    std::size_t end = tag.find_first_of(" \t\r\n>", after);
    return tag.substr(after, end == std::string::npos ? std::string::npos : end - after);
  }
  return std::nullopt;
}

// Hashes of the page's scripts: the text of each inline script, and the file of each script the
// page loads from the table.
std::vector<std::string> script_hashes(const std::string& page,
                                       const std::map<std::string, std::string>& files) {
  std::vector<std::string> hashes;
  std::string low = lower(page);
  // Each "<script" start tag is cut at its ">" and paired with the next "</script"; a tag without
  // ">" or without a closing tag ends the scan.
  for (std::size_t at = low.find("<script"); at != std::string::npos;
       at = low.find("<script", at + 1)) {
    std::size_t tag_end = low.find('>', at);
    if (tag_end == std::string::npos)
      break;
    std::string tag = page.substr(at, tag_end - at);
    std::size_t close = low.find("</script", tag_end);
    if (close == std::string::npos)
      break;
    std::optional<std::string> src = attribute(tag, "src");
    if (!src) {
      // An inline script is hashed on the exact text between its tags, because a policy hash must
      // match it byte for byte.
      hashes.push_back(hash_source(page.substr(tag_end + 1, close - tag_end - 1)));
      continue;
    }
    // A src like "./app.js" or "app.js" becomes the key "/app.js"; a src not in the table, such as
    // an outside URL, adds no hash.
    std::string key = *src;
    if (key.starts_with("./"))
      key.erase(0, 1);
    if (!key.starts_with("/"))
      key = "/" + key;
    auto file = files.find(key);
    if (file != files.end())
      hashes.push_back(hash_source(file->second));
  }
  // Sorting and removing duplicates gives one source expression for a script included twice, and
  // the same output order on every run.
  std::sort(hashes.begin(), hashes.end());
  hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
  return hashes;
}

// Escapes quote and backslash and writes every byte outside printable ASCII as a three-digit octal
// escape. An octal escape stops after three digits, so a digit that follows cannot join it; a
// UTF-8 "é" becomes two escapes.
std::string cpp_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\%03o", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 marks wrong usage; 1 marks any failure while building the table.
  if (argc != 3) {
    std::cerr << "usage: studio-embed-assets <folder> <output.cpp>\n";
    return 2;
  }
  const fs::path root = argv[1];
  try {
    std::map<std::string, std::string> files;  // key → bytes, in key order
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file())
        continue;
      // Keys are paths relative to the folder, with "/" separators and a leading "/", so
      // assets/app.js becomes "/assets/app.js"; the std::map keeps them sorted, as the table's
      // lookup requires.
      std::string key = "/" + fs::relative(entry.path(), root).generic_string();
      files[key] = read_file(entry.path());
    }
    // Required because the page's scripts are hashed from this file below, and files.at would
    // throw without it.
    if (!files.contains("/index.html")) {
      std::cerr << "studio-embed-assets: " << root << " has no index.html\n";
      return 1;
    }

    std::ostringstream out;
    out << "// Generated from " << root.generic_string() << " by studio-embed-assets.\n"
        << "#include \"shell/window/embedded_assets.hpp\"\n\n"
        << "namespace studio::shell {\nnamespace {\n\n";
    std::size_t index = 0;
    std::vector<std::string> rows;
    for (const auto& [key, bytes] : files) {
      std::string packed = compress(bytes);
      // Each stream gets its own array, numbered by position in key order and written 24 bytes per
      // line. Its row records sizeof the array as the compressed size and the original byte count
      // as plain_size.
      out << "alignas(16) const unsigned char kAsset" << index << "[] = {";
      for (std::size_t i = 0; i < packed.size(); ++i) {
        if (i % 24 == 0)
          out << "\n   ";
        out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(packed[i])) << ',';
      }
      out << "\n};\n\n";
      rows.push_back("    {" + cpp_string(key) + ", kAsset" + std::to_string(index) +
                     ", sizeof kAsset" + std::to_string(index) + ", " +
                     std::to_string(bytes.size()) + "},\n");
      ++index;
    }
    out << "constexpr EmbeddedAsset kEntries[] = {\n";
    for (const std::string& row : rows)
      out << row;
    out << "};\n\n}  // namespace\n\nEmbeddedAssetTable embedded_assets() {\n"
        << "  EmbeddedAssetTable table{kEntries, {}};\n";
    // The hashes come from index.html only: its inline scripts and the table files it loads by
    // src.
    for (const std::string& hash : script_hashes(files.at("/index.html"), files)) {
      out << "  table.script_hashes.push_back(" << cpp_string(hash) << ");\n";
    }
    out << "  return table;\n}\n\n}  // namespace studio::shell\n";

    // Written through a temporary file so an interrupted build leaves no half table behind.
    fs::path target = argv[2];
    fs::path temporary = target;
    temporary += ".tmp";
    {
      std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
      file << out.str();
      // The stream state is checked after writing, and the block closes the file before the
      // rename.
      if (!file)
        throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, target);
  } catch (const std::exception& error) {
    std::cerr << "studio-embed-assets: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
