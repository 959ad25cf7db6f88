// Our JSON5 reader against the npm json5 package: the same documents must be accepted or refused
// alike, and read to the same values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "runtime/json5.hpp"
#include "support/temp_dir.hpp"

namespace studio::runtime {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Random JSON5 documents using every form the format has, some of them broken on purpose.
class DocumentMaker {
 public:
  // The seed fixes the sequence, so with a given standard library every run makes the same
  // documents and a failing "generated #n" can be made again.
  explicit DocumentMaker(unsigned seed) : random_(seed) {}

  std::string document() {
    std::string text = space() + value(0) + space();
    // About 40 percent of documents get one to three mutations, so refusals are exercised as well.
    if (chance(40)) {
      int mutations = pick(1, 3);
      for (int i = 0; i < mutations; ++i)
        mutate(text);
    }
    return text;
  }

 private:
  // Both ends are included.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool chance(int percent) { return pick(1, 100) <= percent; }
  template <class T, std::size_t N>
  const T& one_of(const T (&items)[N]) {
    return items[pick(0, N - 1)];
  }

  std::string space() {
    static const char* const kSpaces[] = {
        "",          " ",        "\n",           "\t",           "\r\n", "/* c */",
        "// line\n", "\xc2\xa0", "\xef\xbb\xbf", "\xe2\x80\xa8", "\v\f", "/**/ // x\r"};
    std::string out;
    int count = pick(0, 2);
    for (int i = 0; i < count; ++i)
      out += one_of(kSpaces);
    return out;
  }

  std::string number() {
    static const char* const kForms[] = {"0",
                                         "-0",
                                         "7",
                                         "-12",
                                         "+5",
                                         ".5",
                                         "5.",
                                         "-.25",
                                         "1e3",
                                         "2E-2",
                                         "6.e+1",
                                         "0x1F",
                                         "-0XaB",
                                         "+0x0",
                                         "Infinity",
                                         "-Infinity",
                                         "+NaN",
                                         "NaN",
                                         "1e400",
                                         "18446744073709551615",
                                         "18446744073709551616",
                                         "-9223372036854775808",
                                         "0xFFFFFFFFFFFFFFFFF",
                                         "123456789.123456789e-5"};
    // Half the time a fixed edge form is used (signs, bare dots, hex, Infinity, NaN, values too
    // large to hold); otherwise a random integer, a double printed with 17 significant digits so
    // that it reads back exactly, or hex.
    if (chance(50))
      return one_of(kForms);
    char buffer[64];
    switch (pick(0, 2)) {
      case 0:
        std::snprintf(buffer, sizeof buffer, "%d", pick(-100000, 100000));
        break;
      case 1:
        std::snprintf(buffer, sizeof buffer, "%.17g",
                      std::uniform_real_distribution<double>(-1e6, 1e6)(random_));
        break;
      default:
        std::snprintf(buffer, sizeof buffer, "0x%X", static_cast<unsigned>(pick(0, 1 << 30)));
    }
    return buffer;
  }

  std::string string_body(char quote) {
    static const char* const kPieces[] = {"a",
                                          "Zz",
                                          " ",
                                          "\\n",
                                          "\\t",
                                          "\\\\",
                                          "\\/",
                                          "\\x41",
                                          "\\u00e9",
                                          "\\u4E2D",
                                          "\\uD83D\\uDE00",
                                          "\\0",
                                          "\\\n",
                                          "\\\r\n",
                                          "\\v",
                                          "\\q",
                                          "\xc3\xa9",
                                          "\xe4\xb8\xad",
                                          "\xf0\x9f\x98\x80",
                                          "\xe2\x80\xa8",
                                          "\t",
                                          "\\'",
                                          "\\\"",
                                          "{",
                                          "]",
                                          "//",
                                          "/*"};
    // Zero to five pieces of escapes, line continuations, raw multi-byte text, a raw tab and
    // structural characters that must stay inside the string.
    std::string out;
    int count = pick(0, 5);
    for (int i = 0; i < count; ++i) {
      out += one_of(kPieces);
    }
    // Each body ends with the other quote unescaped, so both quote kinds appear in every document
    // that has a string.
    out += quote == '"' ? "'" : "\"";  // the other quote needs no escape
    return out;
  }

  std::string string_literal() {
    char quote = chance(50) ? '"' : '\'';
    return quote + string_body(quote) + quote;
  }

  std::string key() {
    static const char* const kNames[] = {
        "a",    "$x",       "_y1",      "caf\xc3\xa9", "\xe4\xb8\xad\xe6\x96\x87",
        "null", "Infinity", "\\u0061b", "x\\u0031",    "key_2"};
    // Half are identifiers, including escaped and keyword-like ones, and half are quoted.
    return chance(50) ? std::string(one_of(kNames)) : string_literal();
  }

  std::string value(int depth) {
    // From depth 4 on only kinds 0 to 3 are drawn, all of them scalars, so nesting stops; strings
    // take two of the six kinds.
    int kind = pick(0, depth >= 4 ? 3 : 5);
    switch (kind) {
      case 0:
        return one_of({"null", "true", "false"});
      case 1:
        return number();
      case 2:
      case 3:
        return string_literal();
      case 4: {
        std::string out = "[" + space();
        int count = pick(0, 4);
        for (int i = 0; i < count; ++i) {
          if (i > 0)
            out += "," + space();
          out += value(depth + 1) + space();
        }
        // A non-empty container gets a trailing comma 40 percent of the time.
        if (count > 0 && chance(40))
          out += "," + space();
        return out + "]";
      }
      default: {
        std::string out = "{" + space();
        int count = pick(0, 4);
        for (int i = 0; i < count; ++i) {
          if (i > 0)
            out += "," + space();
          out += key() + space() + ":" + space() + value(depth + 1) + space();
        }
        if (count > 0 && chance(40))
          out += "," + space();
        return out + "}";
      }
    }
  }

  // Changes one ASCII character so that the text stays valid UTF-8.
  void mutate(std::string& text) {
    static const char kInsert[] = "{}[],:'\"\\/*0x.+-eE \nabNI";
    std::vector<std::size_t> ascii;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (static_cast<unsigned char>(text[i]) < 0x80)
        ascii.push_back(i);
    }
    // With no ASCII character, the position is 0 and only an insert changes the text.
    std::size_t at = ascii.empty() ? 0 : ascii[pick(0, static_cast<int>(ascii.size()) - 1)];
    // sizeof counts the terminating NUL, so the last index drawn is sizeof - 2.
    char c = kInsert[pick(0, sizeof kInsert - 2)];
    switch (pick(0, 2)) {
      case 0:
        if (!ascii.empty())
          text.erase(at, 1);
        break;
      case 1:
        text.insert(at, 1, c);
        break;
      default:
        if (!ascii.empty())
          text[at] = c;
    }
  }

  std::mt19937 random_;
};

// Our value in the reference's form: numbers as doubles, the ones JSON cannot hold tagged.
json reference_form(const json& value) {
  switch (value.type()) {
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: {
      // Every number becomes a double here, so integers and floats compare as the reference holds
      // them; NaN and infinities are tagged because JSON has no literal for them.
      double number = value.get<double>();
      if (std::isnan(number))
        return {{"$number", "NaN"}};
      if (std::isinf(number))
        return {{"$number", number > 0 ? "Infinity" : "-Infinity"}};
      return number;
    }
    case json::value_t::array: {
      json out = json::array();
      for (const json& item : value)
        out.push_back(reference_form(item));
      return out;
    }
    case json::value_t::object: {
      json out = json::object();
      for (const auto& [key, item] : value.items())
        out[key] = reference_form(item);
      return out;
    }
    default:
      return value;
  }
}

TEST(Json5Reference, AgreesWithTheNpmPackage) {
  fs::path package = fs::path(JSON5_REFERENCE_DIR) / "node_modules" / "json5";
  // The test stops with the path instead of failing every document one by one.
  ASSERT_TRUE(fs::exists(package)) << "the json5 package is not installed in " << package;

  std::vector<std::string> names;
  std::vector<std::string> documents;
  for (const auto& entry : fs::directory_iterator(JSON5_CORPUS_DIR)) {
    names.push_back(entry.path().filename().string());
    documents.push_back(testing::read_text(entry.path()));
  }
  // Corpus files come first; their count is kept for the refusal check at the end.
  std::size_t hand_written = documents.size();
  DocumentMaker maker(20261101);
  for (int i = 0; i < 3000; ++i) {
    names.push_back("generated #" + std::to_string(i));
    documents.push_back(maker.document());
  }

  testing::TempDir work;
  fs::path input = work.path() / "documents.json";
  // All documents go to a single node run as one JSON array.
  std::ofstream(input) << json(documents).dump();
  std::string command = "node '" + std::string(JSON5_REFERENCE_SCRIPT) + "' '" + package.string() +
                        "' '" + input.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    output.append(buffer, n);
  // A non-zero close status means the reference script failed; the command is printed.
  ASSERT_EQ(::pclose(pipe), 0) << command;
  json results = json::parse(output);
  // The script answers one result per document, in the same order.
  ASSERT_EQ(results.size(), documents.size());

  std::size_t accepted = 0;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const json& theirs = results[i];
    // The error is filled when parsing fails and is printed if a document that should be accepted
    // is refused.
    Json5Error error;
    auto ours = parse_json5(documents[i], &error);
    SCOPED_TRACE(names[i] + ": " + documents[i]);
    // When the reference refuses, only the refusal must match, not the message.
    if (!theirs["ok"].get<bool>()) {
      EXPECT_FALSE(ours.has_value()) << "accepted what the reference refuses";
      continue;
    }
    if (theirs.value("loneSurrogate", false)) {
      // A lone surrogate has no UTF-8 form: refused on purpose.
      EXPECT_FALSE(ours.has_value());
      continue;
    }
    ++accepted;
    ASSERT_TRUE(ours.has_value()) << error.message;
    EXPECT_EQ(reference_form(*ours), theirs["value"]);
  }
  // The corpus must exercise both sides.
  EXPECT_GT(accepted, documents.size() / 3);
  // At least a third of the hand-written count must be refused. For 30 files and 3030 documents,
  // accepted must exceed 1010 and stay below 3020.
  EXPECT_LT(accepted, documents.size() - hand_written / 3);
}

}  // namespace
}  // namespace studio::runtime
