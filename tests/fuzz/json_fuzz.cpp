// The readers of configuration text: JSON5, and the configuration document that falls back to
// strict JSON.
#include <cmath>
#include <nlohmann/json.hpp>

#include "fuzz_target.hpp"
#include "runtime/config_document.hpp"
#include "runtime/json5.hpp"

namespace {

using nlohmann::json;

bool holds_non_finite_number(const json& value) {
  if (value.is_number_float()) {
    return !std::isfinite(value.get<double>());
  }
  if (value.is_structured()) {
    for (const json& child : value) {
      if (holds_non_finite_number(child)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

// Any bytes are read or refused with a message and a place inside the text; a depth limit only
// refuses, it never changes a value; text the strict JSON reader accepts reads to the same value.
STUDIO_FUZZ_TARGET(json5) {
  using studio::fuzz::expect;
  studio::runtime::Json5Error error;
  auto value = studio::runtime::parse_json5(input, &error);
  expect(value || (error.offset <= input.size() && !error.message.empty()),
         "a refusal names where and why");
  auto limited = studio::runtime::parse_json5(input, nullptr, 8);
  // dump() writes NaN as null, so NaN compares equal to itself here.
  expect(!limited || (value && limited->dump() == value->dump()),
         "the depth limit refuses or gives the same value");
  // The strict reader takes a NUL byte for the end of its input; such text is no JSON to compare.
  if (input.find('\0') != std::string_view::npos) {
    return;
  }
  json strict = json::parse(input, nullptr, false);
  if (!strict.is_discarded()) {
    // dump() also tells apart number kinds that compare equal (1 and 1.0).
    expect(value && value->dump() == strict.dump(), "strict JSON reads as JSON5 to the same value");
  }
}

// A document that is read, written and read again is the same document, and writing it again
// gives the same text: a save never changes what it did not mean to.
STUDIO_FUZZ_TARGET(config_document) {
  using studio::fuzz::expect;
  auto first = studio::runtime::parse_config_document(input);
  if (!first) {
    expect(!first.error().json5_message.empty() && !first.error().strict_message.empty(),
           "a refused document has both readers' messages");
    return;
  }
  auto written = studio::runtime::serialize_config_document(*first);
  expect(written.has_value(), "a document that was read can be written");
  auto second = studio::runtime::parse_config_document(*written);
  expect(second.has_value(), "a written document reads again");
  // Infinity and NaN have no JSON form: they are written as null, once.
  expect(holds_non_finite_number(*first) || *second == *first, "read, write, read gives the same");
  auto rewritten = studio::runtime::serialize_config_document(*second);
  expect(rewritten && *rewritten == *written, "writing again gives the same text");
}
