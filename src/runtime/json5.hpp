#pragma once

// The JSON5 reader of the runtime's configuration file.
//
// This header and json5.cpp stay free of std::expected and of the rest of the program, so that the
// fuzz target can build them alone with clang.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace studio::runtime {

// Where and why a text is not JSON5. Line and column count from 1; the column counts code points.
struct Json5Error {
  std::size_t offset = 0;
  std::size_t line = 1;
  std::size_t column = 1;
  std::string message;  // e.g. "invalid character '}' at line 3, column 1"
};

// Reads one JSON5 value (comments, trailing commas, unquoted keys, single-quoted strings,
// hexadecimal numbers, leading or trailing decimal points, explicit plus signs, Infinity, NaN,
// escaped line breaks) followed by nothing but white space and comments.
//
// Promises:
// - A text that is strict JSON gives exactly the value nlohmann::json::parse gives it: the same
//   number kinds (unsigned, signed, floating), the same strings, the last of duplicate keys.
// - Numbers of JSON5's own forms: hexadecimal as an integer when it fits 64 bits (else the nearest
//   double); "+1" as 1; ".5" and "5." as doubles; Infinity and NaN as doubles. Numbers beyond the
//   double range become infinities, as JavaScript reads them.
// - Never throws and never crashes, whatever the bytes; the parser itself does not recurse.
// - Text that is not valid UTF-8 is refused, and so is a \u escape naming a lone surrogate (it has
//   no UTF-8 form).
// - A `max_depth` above 0 refuses objects and arrays nested deeper than that, for callers that
//   go on to copy, compare or print the value with recursive code.
// On failure returns nothing and, when `error` is given, fills it.
std::optional<nlohmann::json> parse_json5(std::string_view text, Json5Error* error = nullptr,
                                          std::size_t max_depth = 0);

}  // namespace studio::runtime
