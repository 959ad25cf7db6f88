/*
 * Tests the embedded-asset layer: mapping request paths to table keys, exact key lookup,
 * decompressing an entry with a length check, choosing a content type by extension, and building
 * the page's content security policy from the table's script hashes. Every lookup test shares one
 * five-entry table. All five entries point at the same compressed stylesheet, so only their keys
 * differ.
 */
#include "shell/assets.hpp"

#include <gtest/gtest.h>

#include <array>

#include "shell/app_context.hpp"

namespace studio::shell {
namespace {

// "body { color: red; }\n" as the brotli CLI writes it.
constexpr unsigned char kCss[] = {15,  10,  128, 98, 111, 100, 121, 32, 123, 32,  99, 111, 108,
                                  111, 114, 58,  32, 114, 101, 100, 59, 32,  125, 10, 3};

// Keys sorted, as the generator writes them. Only the stylesheet carries real bytes.
const std::array<EmbeddedAsset, 5> kEntries{{
    {"/assets/index-abc.css", kCss, sizeof kCss, 21},
    {"/docs.html", kCss, sizeof kCss, 21},
    {"/guide/index.html", kCss, sizeof kCss, 21},
    {"/index.html", kCss, sizeof kCss, 21},
    {"/logo.svg", kCss, sizeof kCss, 21},
}};

// Built fresh for each call from the shared entries plus one script hash; the policy test expects
// that hash string to be echoed into script-src.
EmbeddedAssetTable table() {
  return {kEntries, {"'sha256-abc='"}};
}

TEST(AssetLookup, ResolvesRequestPaths) {
  struct Case {
    const char* path;
    std::optional<std::string> key;
  };
  // Each case pairs a raw request path with the key it must resolve to. Percent escapes and
  // backslashes are normalised, and a key without an extension picks up .html or /index.html. A
  // path that matches no key, including traversal, a doubled slash, an invalid escape or a
  // dangling percent, falls back to the page instead of failing.
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-abc.css", "/assets/index-abc.css"},
      {"/assets/index-abc.css/", "/assets/index-abc.css"},  // one trailing slash is dropped
      {"/%61ssets/index%2Dabc.css", "/assets/index-abc.css"},
      {"\\assets\\index-abc.css", "/assets/index-abc.css"},
      {"/docs", "/docs.html"},
      {"/guide", "/guide/index.html"},
      {"/guide/", "/guide/index.html"},
      // Anything else is the page, which routes its own paths.
      {"/settings", "/index.html"},
      {"/assets/../index.html", "/index.html"},
      {"//index.html", "/index.html"},
      {"/%ff%fe", "/index.html"},
      {"/index.html%", "/index.html"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_asset_key(table(), c.path), c.key) << "path '" << c.path << "'";
  }
  // Keeping only the first three entries drops /index.html, so the fallback has no page and an
  // unknown path resolves to nothing, while the .html suffix rule still finds /docs.html.
  const EmbeddedAssetTable without_page{std::span(kEntries).first(3), {}};
  EXPECT_EQ(resolve_asset_key(without_page, "/settings"), std::nullopt);
  EXPECT_EQ(resolve_asset_key(without_page, "/docs"), "/docs.html");
}

// Unlike resolution, find_asset applies no normalisation: a missing leading slash, a missing
// extension, or a key sorting past the end of the table gives null.
TEST(AssetLookup, FindsExactKeysOnly) {
  EXPECT_NE(find_asset(table(), "/logo.svg"), nullptr);
  EXPECT_EQ(find_asset(table(), "/logo"), nullptr);
  EXPECT_EQ(find_asset(table(), "logo.svg"), nullptr);
  EXPECT_EQ(find_asset(table(), "/zzz"), nullptr);
}

TEST(AssetDecompression, GivesTheFileOrADamageReport) {
  EXPECT_EQ(decompress_asset(kEntries[0]), "body { color: red; }\n");

  // A truncated prefix of the stream, so the decoder runs out of input.
  const unsigned char broken[] = {15, 10, 128, 98, 111};
  EXPECT_EQ(decompress_asset({"/x.css", broken, sizeof broken, 21}).error(),
            "embedded file /x.css is damaged");
  // A stream that decodes to another length than the table says is damaged too.
  EXPECT_FALSE(decompress_asset({"/x.css", kCss, sizeof kCss, 20}).has_value());
  // The stored length of the stylesheet is 21, so claiming 20 or 22 must both fail even though the
  // stream itself decodes cleanly.
  EXPECT_FALSE(decompress_asset({"/x.css", kCss, sizeof kCss, 22}).has_value());
}

TEST(AssetContentType, FollowsTheExtension) {
  // The extension is matched case-insensitively (.CSS), a dot in a folder name does not count
  // (/v.1/README), and anything unrecognised is served as octet-stream.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-C6.js", "text/javascript; charset=utf-8"},
      {"/assets/index-BR.CSS", "text/css; charset=utf-8"},
      {"/favicon.svg", "image/svg+xml"},
      {"/assets/logo-DM.png", "image/png"},
      {"/fonts/a.woff2", "font/woff2"},
      {"/v.1/README", "application/octet-stream"},
      {"/noext", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases)
    EXPECT_EQ(content_type_for(key), type) << key;
}

TEST(ContentSecurityPolicy, AllowsOnlyTheAppAndTheHashedScripts) {
  // Hashes from the table are appended to script-src after 'self'; an empty table leaves
  // script-src as just 'self', and the generated app context carries the same string.
  EXPECT_EQ(content_security_policy(table()),
            "default-src 'self'; script-src 'self' 'sha256-abc='; img-src 'self' data:; "
            "object-src 'none'");
  EXPECT_EQ(content_security_policy({}),
            "default-src 'self'; script-src 'self'; img-src 'self' data:; object-src 'none'");
  EXPECT_EQ(generate_app_context(table()).content_security_policy,
            content_security_policy(table()));
}

}  // namespace
}  // namespace studio::shell
