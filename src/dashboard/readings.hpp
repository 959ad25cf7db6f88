#pragma once

// How every dashboard reader takes values out of the runtime's JSON and collects the failures of
// its sources. Pure functions, callable from any thread.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace studio::dashboard {

// The value at a JSON Pointer (RFC 6901: "/a/0/b", "~1" for "/", "~0" for "~"), or nullptr. A
// step that cannot be taken (a member of something that is no object, an index into an array
// that is not a number in range, a word into an array) finds nothing; nothing throws.
const nlohmann::json* find_json_at(const nlohmann::json& document, std::string_view pointer);

// An unsigned count at the pointer:
// - a non-negative integer as it is;
// - a number with a fraction rounded half away from zero, saturating at the largest unsigned
//   64-bit value; negative, infinite and not-a-number values give nothing (-0.0 gives 0);
// - a text trimmed, blank giving nothing, then stripped of every character but 0-9 and ".", read
//   as a whole number or else as a decimal number under the rule above ("1,234 ms" gives 1234,
//   "12.6" gives 13, "1.2.3" gives nothing);
// - anything else, or nothing at the pointer, gives nothing.
std::optional<std::uint64_t> read_json_u64_at(const nlohmann::json& document,
                                              std::string_view pointer);

// A text at the pointer, trimmed, when it is a JSON string that is not blank; nothing otherwise.
std::optional<std::string> read_json_text_at(const nlohmann::json& document,
                                             std::string_view pointer);

// Adds one failure to a dashboard answer's `sourceError`: nothing becomes the message, a text
// gets " | " and the message, an empty text gets the message alone.
void append_source_error(std::optional<std::string>& target, std::string message);

// The report of a remote command whose two streams the caller reads as one, taken raw: standard
// output when standard error is blank, standard error when standard output is blank, otherwise
// both joined by a line feed, standard output first.
std::string combine_remote_streams(std::string_view stdout_text, std::string_view stderr_text);

// a + b, the largest unsigned 64-bit value instead of wrapping.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);

}  // namespace studio::dashboard
