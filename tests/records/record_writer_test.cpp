/*
 * Checks what the record writer emits: fields in declaration order with unset optionals as null,
 * string escaping including invalid bytes, integer, list, map, double and JSON-value output, a
 * write-then-read round trip, and the login-word test with its default port.
 */
#include <gtest/gtest.h>

#include "records/record.hpp"
#include "records/shared.hpp"

namespace studio::records {
namespace {

// Unset output and backupPath are written as null in their declared positions.
TEST(RecordWriter, FieldsInDeclarationOrderAbsentAsNull) {
  EXPECT_EQ(write(CommandOutputResponse{.success = true, .message = "Done."}),
            R"({"success":true,"message":"Done.","output":null})");
  EXPECT_EQ(write(SaveProviderConfigResponse{.config_path = "/h/.tessoran/tessoran.json",
                                             .provider_id = "openai"}),
            R"({"configPath":"/h/.tessoran/tessoran.json","backupPath":null,"providerId":"openai"})");
}

// Each invalid or truncated byte becomes one three-byte replacement. Byte 0x7f and valid
// multi-byte text pass through raw.
TEST(RecordWriter, Escaping) {
  const std::pair<std::string, std::string> cases[] = {
      {"line\nbreak \"quoted\" é/ü", R"("line\nbreak \"quoted\" é/ü")"},
      {"tab\tcr\rbs\bff\f\\", R"("tab\tcr\rbs\bff\f\\")"},
      {std::string("nul\0x\x1f\x7f", 7), "\"nul\\u0000x\\u001f\x7f\""},
      {"bad \xff byte \xe2\x82", "\"bad \xEF\xBF\xBD byte \xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"emoji 😀", "\"emoji 😀\""},
  };
  for (const auto& [text, json] : cases) {
    EXPECT_EQ(write(text), json);
  }
}

// Doubles in a list switch to exponent form for 1e21. Map and JSON keys come out sorted.
TEST(RecordWriter, NumbersListsMapsAndJsonValues) {
  EXPECT_EQ(write(std::vector<std::int64_t>{-5, 0, 9223372036854775807}),
            "[-5,0,9223372036854775807]");
  EXPECT_EQ(write(std::vector<std::string>{}), "[]");
  EXPECT_EQ(write(std::map<std::string, bool>{{"b", true}, {"a", false}}), R"({"a":false,"b":true})");
  EXPECT_EQ(write(std::vector<double>{1.0, 0.5, 1e21}), "[1.0,0.5,1e+21]");
  EXPECT_EQ(write(nlohmann::json::parse(R"({"z":[1,{"y":null,"x":"\n"}],"a":-1.5})")),
            R"({"a":-1.5,"z":[1,{"x":"\n","y":null}]})");
}

// Writing, reading back and writing again must give identical text.
TEST(RecordWriter, ReadBackGivesTheSameRecord) {
  RemoteTessoranConnectionRequest r{.host = "h\"ö", .port = 2222, .username = "u",
                                    .auth_method = "ssh", .ssh_private_key = "-----BEGIN\nkey"};
  auto back = read<RemoteTessoranConnectionRequest>(nlohmann::json::parse(write(r)));
  ASSERT_TRUE(back);
  EXPECT_EQ(write(*back), write(r));
  EXPECT_TRUE(back->uses_private_key());
}

// The auth word is trimmed and compared without case, and must match exactly. Unset port falls
// back to 22.
TEST(RecordWriter, PrivateKeyLoginWord) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false}, {"ssh", true},      {" SSH ", true},
      {"password", false},   {"sshkey", false},  {"", false},
  };
  for (const auto& [word, key] : cases) {
    RemoteTessoranConnectionRequest r{.host = "h", .username = "u", .auth_method = word};
    EXPECT_EQ(r.uses_private_key(), key) << word.value_or("<none>");
    EXPECT_EQ(r.port_or_default(), 22);
  }
}

}  // namespace
}  // namespace studio::records
