// The record engine: the reader's refusal texts reach the user verbatim, so every case pins the
// exact text; the writer's output is what the page reads.

#include "records/record.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/shared.hpp"

namespace studio::records {

// The errors name the word lists in their listed order: two words are joined with "or", and three
// are listed after "one of". Word matching is exact, so "Skills" is unknown.
enum class Source { Local, Remote };
enum class Part { Config, Skills, Workspace };
template <>
struct WordList<Source> {
  static constexpr std::array<std::string_view, 2> words{"local", "remote"};
};
template <>
struct WordList<Part> {
  static constexpr std::array<std::string_view, 3> words{"config", "skills", "workspace"};
};

namespace {

// A record that exercises every type word and presence the engine offers.
struct Probe {
  std::optional<std::uint8_t> u8;
  std::optional<std::int32_t> i32;
  std::optional<std::int64_t> i64;
  std::optional<std::uint32_t> u32;
  std::optional<std::uint64_t> u64;
  std::optional<Usize> limit;
  std::optional<double> f64;
  std::optional<std::vector<std::string>> list;
  std::optional<std::map<std::string, bool>> flags;
  std::optional<nlohmann::json> any;
  std::optional<Source> source;
  std::optional<std::vector<Part>> parts;
  // The field below has a reader default returning true, so an absent "ensure" reads as true while
  // an explicit null or a string is rejected.
  bool ensure = true;

  static constexpr std::string_view record_name = "Probe";
  // The tuple order is the order fields are written back. Each entry pairs a key with a member,
  // plus an optional reader default.
  static constexpr auto fields() {
    return std::tuple{field("u8", &Probe::u8),
                      field("i32", &Probe::i32),
                      field("i64", &Probe::i64),
                      field("u32", &Probe::u32),
                      field("u64", &Probe::u64),
                      field("limit", &Probe::limit),
                      field("f64", &Probe::f64),
                      field("list", &Probe::list),
                      field("flags", &Probe::flags),
                      field("any", &Probe::any),
                      field("source", &Probe::source),
                      field("parts", &Probe::parts),
                      field("ensure", &Probe::ensure, [] { return true; })};
  }
};

// Two fields with reader defaults after a required one, for the array-form length rules.
struct Defaults {
  // absent_is_empty on the last two fields lets the array form end after "name". In object form
  // they are written as null when absent.
  std::string name;
  std::optional<std::string> remote_os;
  std::optional<RemoteTessoranConnectionRequest> remote;

  static constexpr std::string_view record_name = "Defaults";
  static constexpr auto fields() {
    return std::tuple{field("name", &Defaults::name),
                      field("remoteOs", &Defaults::remote_os, absent_is_empty),
                      field("remote", &Defaults::remote, absent_is_empty)};
  }
};

// The defaulted b sits between two plain fields. In the array [null], a takes the null, b falls
// back to its default, and c is missing, so the error reports position 2.
struct MiddleDefault {
  std::optional<std::string> a;
  bool b = false;
  std::string c;
  static constexpr std::string_view record_name = "MiddleDefault";
  static constexpr auto fields() {
    return std::tuple{field("a", &MiddleDefault::a), field("b", &MiddleDefault::b, absent_is_empty),
                      field("c", &MiddleDefault::c)};
  }
};

// One string holds either outcome, so a single table can check both successes and failures.
struct Case {
  const char* input;
  const char* expected;  // the failure text, or the record written back as compact JSON
};

// The input is parsed with nlohmann first, so every table input must be well-formed JSON. The
// result is the record written back as compact JSON, or the reader's error text.
template <class T>
std::string outcome(const char* input) {
  auto r = read<T>(nlohmann::json::parse(input));
  return r ? write(*r) : r.error();
}

// Absent optional fields are written as null. Unknown keys are ignored at any depth. Keys match
// exactly, so "Host" and "host " do not count. port accepts integers 0 to 65535 only: 22.0 is a
// type error, while 65536 and -1 are value errors. For password and sshPrivateKey the offending
// value is shown as *** while its type word stays.
TEST(RecordReader, ConnectionRecord) {
  // Array form takes six elements in field order: host, port, username, authMethod, password,
  // sshPrivateKey. Elements are checked before the length, so in the seven-element array with 5 in
  // sixth place the masked type error wins. With "host":5 and "port":"x", host fails first because
  // keys are visited in byte order. A wrong top-level type names the record; strings are echoed in
  // quotes, other values in backticks, and null without a value.
  const Case cases[] = {
      {R"({"host":"h","username":"u"})",
       R"({"host":"h","port":null,"username":"u","authMethod":null,"password":null,"sshPrivateKey":null})"},
      {R"({"host":"h","username":"u","port":null,"zzz":[1,{"x":[]}]})",
       R"({"host":"h","port":null,"username":"u","authMethod":null,"password":null,"sshPrivateKey":null})"},
      {R"({"username":"u"})", "missing field `host`"},
      {R"({})", "missing field `host`"},
      {R"({"host":"h"})", "missing field `username`"},
      {R"({"host":"h","username":"u","port":"22"})", R"(invalid type: string "22", expected u16)"},
      {R"({"host":"h","username":"u","port":22.0})",
       "invalid type: floating point `22.0`, expected u16"},
      {R"({"host":"h","username":"u","port":65536})",
       "invalid value: integer `65536`, expected u16"},
      {R"({"host":"h","username":"u","port":70000})",
       "invalid value: integer `70000`, expected u16"},
      {R"({"host":"h","username":"u","port":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"host":"h","username":"u","port":65535})",
       R"({"host":"h","port":65535,"username":"u","authMethod":null,"password":null,"sshPrivateKey":null})"},
      {R"({"host":5,"port":"x","username":"u"})", "invalid type: integer `5`, expected a string"},
      {R"({"Host":"h","username":"u"})", "missing field `host`"},
      {R"({"host ":"h","username":"u"})", "missing field `host`"},
      {R"({"host":null,"username":"u"})", "invalid type: null, expected a string"},
      // Secrets are never echoed, whatever was sent in their place.
      {R"({"host":"h","username":"u","password":1234})",
       "invalid type: integer `***`, expected a string"},
      {R"(["h",22,"u",null,true,null])", "invalid type: boolean `***`, expected a string"},
      {R"({"host":"h","username":"u","sshPrivateKey":1.5})",
       "invalid type: floating point `***`, expected a string"},
      {R"(["h",22,"u",null,null,null])",
       R"({"host":"h","port":22,"username":"u","authMethod":null,"password":null,"sshPrivateKey":null})"},
      {R"(["h",22,"u"])",
       "invalid length 3, expected struct RemoteTessoranConnectionRequest with 6 elements"},
      {R"(["h",22,"u",null,null,null,null])", "invalid length 7, expected fewer elements in array"},
      {R"(["h",22,"u",null,null,5,null])", "invalid type: integer `***`, expected a string"},
      {R"("h")", R"(invalid type: string "h", expected struct RemoteTessoranConnectionRequest)"},
      {R"(null)", "invalid type: null, expected struct RemoteTessoranConnectionRequest"},
      {R"(true)", "invalid type: boolean `true`, expected struct RemoteTessoranConnectionRequest"},
      {R"(1.5)",
       "invalid type: floating point `1.5`, expected struct RemoteTessoranConnectionRequest"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome<RemoteTessoranConnectionRequest>(c.input), c.expected) << c.input;
  }
}

// A nested record's own failure text is passed through unchanged, as with the missing `username`
// inside "remote". A record of one field says "1 element", singular.
TEST(RecordReader, SharedShapes) {
  // SaveChannelSetting needs both key and value as strings. Extra keys are dropped on write-back.
  const Case settings[] = {
      {R"({"key":"k","value":"v","extra":1})", R"({"key":"k","value":"v"})"},
      {R"({"key":"k"})", "missing field `value`"},
      {R"({"key":"k","value":1})", "invalid type: integer `1`, expected a string"},
      {R"(["k"])", "invalid length 1, expected struct SaveChannelSetting with 2 elements"},
      {R"(7)", "invalid type: integer `7`, expected struct SaveChannelSetting"},
  };
  for (const auto& c : settings) {
    EXPECT_EQ(outcome<SaveChannelSetting>(c.input), c.expected) << c.input;
  }
  // An absent "remote" and an explicit null both read as null. A string in its place fails with
  // the nested record's name.
  const Case remote_only[] = {
      {R"({})", R"({"remote":null})"},
      {R"({"remote":null})", R"({"remote":null})"},
      {R"({"remote":"x"})",
       R"(invalid type: string "x", expected struct RemoteTessoranConnectionRequest)"},
      {R"({"remote":{"host":"h"}})", "missing field `username`"},
      {R"([])", "invalid length 0, expected struct RepairTessoranSecurityRequest with 1 element"},
      {R"([null,null])", "invalid length 2, expected fewer elements in array"},
  };
  for (const auto& c : remote_only) {
    EXPECT_EQ(outcome<RepairTessoranSecurityRequest>(c.input), c.expected) << c.input;
  }
  // This request takes the same six fields as the connection record, with the same array-length
  // and write-back behavior under its own name.
  const Case six_fields[] = {
      {R"(["h",22,"u",null,null])",
       "invalid length 5, expected struct LoadRemoteTessoranDashboardOverviewRequest with 6 "
       "elements"},
      {R"({"host":"h","username":"u","x":{}})",
       R"({"host":"h","port":null,"username":"u","authMethod":null,"password":null,"sshPrivateKey":null})"},
      {R"(false)",
       "invalid type: boolean `false`, expected struct LoadRemoteTessoranDashboardOverviewRequest"},
  };
  for (const auto& c : six_fields) {
    EXPECT_EQ(outcome<LoadRemoteTessoranDashboardOverviewRequest>(c.input), c.expected) << c.input;
  }
}

// Each integer width has its own range check. A u64 beyond range reaches the reader as a float, so
// it fails as a type error echoing 18446744073709552000.0. An integral 1e3 is still a float, while
// negatives are value errors for unsigned widths. A word field takes a bare string or a single-key
// map whose value is null (the "unit" in the error). An integer 3 read into f64 is written back as
// 3.0. A JSON value is written with its keys sorted.
TEST(RecordReader, TypeWordsAndWordLists) {
  const Case cases[] = {
      {R"({"u8":256})", "invalid value: integer `256`, expected u8"},
      {R"({"u8":255,"ensure":false})",
       R"({"u8":255,"i32":null,"i64":null,"u32":null,"u64":null,"limit":null,"f64":null,"list":null,"flags":null,"any":null,"source":null,"parts":null,"ensure":false})"},
      {R"({"i32":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"i32":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"i64":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"u64":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {R"({"u64":1e3})", "invalid type: floating point `1000.0`, expected u64"},
      {R"({"u64":-5})", "invalid value: integer `-5`, expected u64"},
      {R"({"limit":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"limit":10.0})", "invalid type: floating point `10.0`, expected usize"},
      {R"({"limit":"3"})", R"(invalid type: string "3", expected usize)"},
      {R"({"f64":"1"})", R"(invalid type: string "1", expected f64)"},
      {R"({"list":"a"})", R"(invalid type: string "a", expected a sequence)"},
      {R"({"list":["a",2]})", "invalid type: integer `2`, expected a string"},
      {R"({"flags":[]})", "invalid type: sequence, expected a map"},
      {R"({"flags":{"a":1}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"source":"zip"})", "unknown variant `zip`, expected `local` or `remote`"},
      {R"({"parts":["config","Skills"]})",
       "unknown variant `Skills`, expected one of `config`, `skills`, `workspace`"},
      {R"({"source":{"remote":null}})",
       R"({"u8":null,"i32":null,"i64":null,"u32":null,"u64":null,"limit":null,"f64":null,"list":null,"flags":null,"any":null,"source":"remote","parts":null,"ensure":true})"},
      {R"({"source":{"remote":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"source":{}})", "invalid value: map, expected map with a single key"},
      {R"({"source":{"local":null,"remote":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"source":{"zip":null}})", "unknown variant `zip`, expected `local` or `remote`"},
      {R"({"source":5})", "invalid type: integer `5`, expected string or map"},
      {R"({"source":["local"]})", "invalid type: sequence, expected string or map"},
      {R"({"ensure":null})", "invalid type: null, expected a boolean"},
      {R"({"ensure":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"list":"a\"b\\c\nd\u0001"})",
       R"(invalid type: string "a\"b\\c\nd\u{1}", expected a sequence)"},
      {R"({"any":{"b":[1,2.5,null],"a":"x"},"f64":3})",
       R"({"u8":null,"i32":null,"i64":null,"u32":null,"u64":null,"limit":null,"f64":3.0,"list":null,"flags":null,"any":{"a":"x","b":[1,2.5,null]},"source":null,"parts":null,"ensure":true})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome<Probe>(c.input), c.expected) << c.input;
  }
}

// nlohmann keeps object keys sorted, which gives the byte order in which fields are visited. On a
// duplicate key the parsed object holds only the later value.
TEST(RecordReader, KeysAreVisitedInByteOrderAndMissingFieldsJudgedLast) {
  // "f64" sorts before "u8": its failure wins although "u8" is declared first.
  EXPECT_EQ(outcome<Probe>(R"({"u8":"x","f64":"y"})"), R"(invalid type: string "y", expected f64)");
  // A value is read while its key is visited; the missing `host` is judged only afterwards.
  EXPECT_EQ(outcome<LoadRemoteTessoranSystemHealthRequest>(R"({"port":"x"})"),
            R"(invalid type: string "x", expected u16)");
  // A key named twice in the invoke text: the later value is the one read.
  EXPECT_EQ(outcome<SaveChannelSetting>(R"({"key":"a","key":"b","value":"v"})"),
            R"({"key":"b","value":"v"})");
}

// Trailing fields with reader defaults may be left out of the array form. The required "name"
// makes an empty array fail, and a fourth element is one too many.
TEST(RecordReader, ArrayFormWithReaderDefaults) {
  const Case cases[] = {
      {R"(["n"])", R"({"name":"n","remoteOs":null,"remote":null})"},
      {R"(["n","linux"])", R"({"name":"n","remoteOs":"linux","remote":null})"},
      {R"([])", "invalid length 0, expected struct Defaults with 3 elements"},
      {R"(["n",null,null,null])", "invalid length 4, expected fewer elements in array"},
      {R"({"name":"n","remote":null})", R"({"name":"n","remoteOs":null,"remote":null})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome<Defaults>(c.input), c.expected) << c.input;
  }
  // The position is that of the first missing field without a default, past defaulted ones.
  EXPECT_EQ(outcome<MiddleDefault>(R"([null])"),
            "invalid length 2, expected struct MiddleDefault with 3 elements");
  // An optional field without a default still needs its element.
  EXPECT_EQ(outcome<MiddleDefault>(R"([])"),
            "invalid length 0, expected struct MiddleDefault with 3 elements");
}

// float_text writes the shortest digits that read back to the same double. It always shows a
// fractional part and never uses an exponent: 1e-7 becomes 0.0000001, 1e21 is written in full with
// ".0", and 5e-324 becomes 323 zeros after the point, then 5.
TEST(RecordReader, FloatTexts) {
  const std::pair<double, std::string> cases[] = {
      {22.0, "22.0"},
      {1.5, "1.5"},
      {-0.25, "-0.25"},
      {-3.0, "-3.0"},
      {0.1, "0.1"},
      {123456.789, "123456.789"},
      {1e-7, "0.0000001"},
      {1e21, "1000000000000000000000.0"},
      {5e-324, "0." + std::string(323, '0') + "5"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(float_text(value), text) << value;
  }
}

}  // namespace
}  // namespace studio::records

namespace studio::records {
namespace {

// Keys come out in field order, not sorted, under the record's key names, so config_path is
// written as configPath. Unset optionals are written as null.
TEST(RecordWriter, FieldsInDeclarationOrderAbsentAsNull) {
  EXPECT_EQ(write(CommandOutputResponse{.success = true, .message = "Done."}),
            R"({"success":true,"message":"Done.","output":null})");
  EXPECT_EQ(
      write(SaveProviderConfigResponse{.config_path = "/h/.tessoran/tessoran.json",
                                       .provider_id = "openai"}),
      R"({"configPath":"/h/.tessoran/tessoran.json","backupPath":null,"providerId":"openai"})");
}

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

// int64 values keep every digit up to the maximum. A std::map is written in key order. Doubles in
// a list keep ".0" but switch to exponent form for 1e21, unlike float_text. JSON values are
// written compactly with sorted keys.
TEST(RecordWriter, NumbersListsMapsAndJsonValues) {
  EXPECT_EQ(write(std::vector<std::int64_t>{-5, 0, 9223372036854775807}),
            "[-5,0,9223372036854775807]");
  EXPECT_EQ(write(std::vector<std::string>{}), "[]");
  EXPECT_EQ(write(std::map<std::string, bool>{{"b", true}, {"a", false}}),
            R"({"a":false,"b":true})");
  EXPECT_EQ(write(std::vector<double>{1.0, 0.5, 1e21}), "[1.0,0.5,1e+21]");
  EXPECT_EQ(write(nlohmann::json::parse(R"({"z":[1,{"y":null,"x":"\n"}],"a":-1.5})")),
            R"({"a":-1.5,"z":[1,{"x":"\n","y":null}]})");
}

// A quote and a non-ASCII character in host, and a newline in the key, survive write then read.
// The auth method "ssh" makes uses_private_key true after the round trip.
TEST(RecordWriter, ReadBackGivesTheSameRecord) {
  RemoteTessoranConnectionRequest r{.host = "h\"ö",
                                    .port = 2222,
                                    .username = "u",
                                    .auth_method = "ssh",
                                    .ssh_private_key = "-----BEGIN\nkey"};
  auto back = read<RemoteTessoranConnectionRequest>(nlohmann::json::parse(write(r)));
  ASSERT_TRUE(back);
  EXPECT_EQ(write(*back), write(r));
  EXPECT_TRUE(back->uses_private_key());
}

// uses_private_key trims and ignores case, so " SSH " counts, but "sshkey" does not. An absent or
// empty word is false. port_or_default gives 22 whenever port is unset.
TEST(RecordWriter, PrivateKeyLoginWord) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false}, {"ssh", true},     {" SSH ", true},
      {"password", false},   {"sshkey", false}, {"", false},
  };
  for (const auto& [word, key] : cases) {
    RemoteTessoranConnectionRequest r{.host = "h", .username = "u", .auth_method = word};
    EXPECT_EQ(r.uses_private_key(), key) << word.value_or("<none>");
    EXPECT_EQ(r.port_or_default(), 22);
  }
}

}  // namespace
}  // namespace studio::records
