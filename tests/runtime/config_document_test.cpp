// The configuration document: how its text is read (JSON5 first, then strict JSON, each with its
// own message), how it is written out, and where it lives.

#include "runtime/config_document.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/host.hpp"
#include "runtime/instance.hpp"
#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"

namespace studio::runtime {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::TempDir;
using testing::write_text;

// Builds an array nested depth levels deep; nested(3) is "[[[]]]", six characters.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(ParseConfigDocument, ReadsJson5ThenStrictJson) {
  // Text of only whitespace reads as an empty object rather than failing.
  EXPECT_EQ(parse_config_document(" \n\t").value(), json::object());
  // Comments, unquoted keys and trailing commas pass the JSON5 reader.
  EXPECT_EQ(parse_config_document("{a: 1, // note\n b: [2,],}").value(),
            (json{{"a", 1}, {"b", {2}}}));
  auto broken = parse_config_document("{\"a\": ");
  ASSERT_FALSE(broken);
  // Column 7 lies just past the six characters of {"a": , so the JSON5 reader reports the end of
  // input there.
  EXPECT_EQ(broken.error().json5_message, "invalid end of input at line 1, column 7");
  EXPECT_THAT(broken.error().strict_message, ::testing::HasSubstr("parse error"));
}

// Each reader's message is kept for the callers that show one: the preparation quotes the strict
// reader, a remote document the JSON5 reader.
TEST(ParseConfigDocument, KeepsBothReadersMessages) {
  struct Case {
    const char* name;
    std::string text;
    std::string json5_message;
    std::string strict_message;  // the whole text, or its start when it ends in ": "
  };
  // Every case is refused by both readers, and each case pins both messages.
  const Case cases[] = {
      {"JSON5 and JSON both refuse", "{a: }", "invalid character '}' at line 1, column 5",
       "[json.exception.parse_error.101] parse error at line 1, column 2: "},
      {"a NUL byte never reaches the strict reader", std::string("{\"a\": 1}\0{\"lost\": 2}", 20),
       "invalid character U+0000 at line 1, column 9", "the text holds a NUL byte"},
      {"deeper than any configuration", nested(513), "nesting too deep at line 1, column 513",
       "nesting too deep"},
      {"deep objects too", "{\"a\":" + std::string(600, '[') + std::string(600, ']') + "}",
       "nesting too deep at line 1, column 517", "nesting too deep"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_config_document(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.name;
    EXPECT_EQ(parsed.error().json5_message, c.json5_message) << c.name;
    // A strict message ending in ": " is checked only by its start, since the library's text goes
    // on after the colon.
    if (c.strict_message.ends_with(": ")) {
      EXPECT_THAT(parsed.error().strict_message, ::testing::StartsWith(c.strict_message)) << c.name;
    } else {
      EXPECT_EQ(parsed.error().strict_message, c.strict_message) << c.name;
    }
  }
  // The deepest document a configuration may be is read.
  EXPECT_TRUE(parse_config_document(nested(512)).has_value());

  // A remote document's failure carries the JSON5 message behind its own prefix.
  EXPECT_EQ(parse_remote_config_text("{a: }").error(),
            "failed to parse remote tessoran config: invalid character '}' at line 1, column 5");
  // The path is quoted and the reader's message follows the colon unchanged.
  EXPECT_EQ(config_parse_error("/h/c.json", "nesting too deep"),
            "failed to parse config '/h/c.json': nesting too deep");
}

TEST(ConfigText, ParsesJson5ThenStrictAndRefusesTheRest) {
  // Empty text gives an empty object, like whitespace does.
  EXPECT_EQ(parse_config_text("").value(), json::object());
  EXPECT_EQ(parse_config_text("\xe3\x80\x80\n").value(), json::object());
  EXPECT_EQ(parse_config_text("{a: 1, /* c */}").value(), json({{"a", 1}}));
  // The top level need not be an object: a bare string is returned as it is.
  EXPECT_EQ(parse_config_text("\"text\"").value(), "text");
  // Unlike parse_config_document, only one fixed text is kept when both readers refuse.
  EXPECT_EQ(parse_config_text("{a: }").error(), "unsupported JSON/JSON5 format");
  // The strict reader alone would take the NUL for the end and drop what follows.
  EXPECT_EQ(parse_config_text(std::string_view("{\"a\": 1}\0{\"lost\": 2}", 20)).error(),
            "unsupported JSON/JSON5 format");
}

TEST(ConfigText, SerializesAsTheFileHoldsIt) {
  // Keys go in as b then a; the output sorts them, indents by two spaces, writes empty containers
  // as [] and {}, and keeps the multibyte text as raw bytes.
  json config = {{"b", {{"list", json::array()}, {"obj", json::object()}}}, {"a", "\xe4\xbd\xa0"}};
  EXPECT_EQ(
      serialize_config(config).value(),
      "{\n  \"a\": \"\xe4\xbd\xa0\",\n  \"b\": {\n    \"list\": [],\n    \"obj\": {}\n  }\n}");
}

TEST(EnsureObjectEntry, CreatesOrReplacesNestedObjects) {
  // "agents" starts as a string, which the first call replaces; "keep" must come through
  // untouched.
  json config = {{"agents", "text"}, {"keep", 1}};
  // Each call returns a reference to the member, so the calls chain down a path of nested objects.
  ensure_object_entry(ensure_object_entry(ensure_object_entry(config, "agents"), "defaults"),
                      "model")["primary"] = "m";
  EXPECT_EQ(config,
            json({{"agents", {{"defaults", {{"model", {{"primary", "m"}}}}}}}, {"keep", 1}}));
  // An entry that is already an object is returned with its contents kept.
  json& existing = ensure_object_entry(config, "agents");
  EXPECT_TRUE(existing.contains("defaults"));
  // Null, a number and an array are each replaced by an empty object.
  for (json old : {json(nullptr), json(3), json::array({1})}) {
    json holder = {{"k", old}};
    EXPECT_EQ(ensure_object_entry(holder, "k"), json::object());
  }
}

TEST(LocalAgentWorkspace, ChoosesTheConfiguredOrDefaultFolder) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::optional<std::string> configured;  // nothing: <home>/.tessoran/workspace
  };
  // Only a string that is not blank once trimmed counts; every other shape, and a file that cannot
  // be read, falls back to the default folder.
  const Case cases[] = {
      {"trimmed setting", R"({agents: {defaults: {workspace: "  D:\\ws \n"}}})", "D:\\ws"},
      {"no ~ expansion", R"({agents: {defaults: {workspace: "~/w"}}})", "~/w"},
      {"empty text", R"({agents: {defaults: {workspace: "  "}}})", std::nullopt},
      {"number", R"({agents: {defaults: {workspace: 5}}})", std::nullopt},
      {"defaults not an object", R"({agents: {defaults: []}})", std::nullopt},
      {"array document", "[1]", std::nullopt},
      {"unparsable file", "{", std::nullopt},
      {"no file", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh home per case keeps one case's file from leaking into the next.
    TempDir home;
    if (c.file) {
      write_text(config_path_in(home.path()), *c.file);
    }
    fs::path want =
        c.configured ? fs::path(*c.configured) : home.path() / ".tessoran" / "workspace";
    EXPECT_EQ(local_agent_workspace_dir(home.path()), want) << c.name;
  }
}

TEST(LocalHome, ComesFromTheHost) {
  TempDir home;
  testing::FakeHost fake;
  fake.vars["HOME"] = home.path().string();
  // For this scope, the runtime's host lookups go to the fake, so HOME comes from fake.vars.
  host::ScopedHostForTesting use(fake);
  EXPECT_EQ(local_config_path().value(), home.path() / ".tessoran" / "tessoran.json");
  ASSERT_TRUE(
      Instance::local().write_config(infallible_edit([](TessoranConfig& c) { c["x"] = 1; })));
  EXPECT_EQ(read_local_config(home.path() / ".tessoran" / "tessoran.json").value(),
            json({{"x", 1}}));
  EXPECT_EQ(Instance::local().read_config().value(), json({{"x", 1}}));
  EXPECT_EQ(local_agent_workspace_dir(), home.path() / ".tessoran" / "workspace");

  // An unset HOME and an empty one are both unusable.
  for (std::optional<std::string> unusable :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    fake.vars["HOME"] = unusable;
    // Each lookup that needs the home fails with the same text.
    EXPECT_EQ(local_config_path().error(), "failed to resolve home directory: unknown path");
    EXPECT_EQ(Instance::local()
                  .write_config(infallible_edit([](TessoranConfig& c) { c["x"] = 2; }))
                  .error(),
              "failed to resolve home directory: unknown path");
    EXPECT_EQ(Instance::local().read_config().error(),
              "failed to resolve home directory: unknown path");
    // The workspace lookup gives an empty path here instead of an error.
    EXPECT_EQ(local_agent_workspace_dir(), fs::path());
  }
}

}  // namespace
}  // namespace studio::runtime
