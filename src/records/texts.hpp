#pragma once

// The failure texts of the record readers. They reach the user unchanged (inside the bridge's
// refusal text), so their wording is part of the contract with the interface.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace studio::records {

// Kinds a JSON value can have once parsed. Integers keep their sign class apart from floating-point
// numbers written with a fraction or exponent: 22.0 is never an integer.
enum class JsonKind { Null, Boolean, Unsigned, Negative, Float, String, Array, Object };

// Shortest text that reads back as the same double, without exponent, keeping ".0" on whole
// numbers.
std::string float_text(double value);

// A string as the "found value" shows it: in double quotes with quotes, backslashes and control
// characters escaped.
std::string quoted_for_message(std::string_view text);

std::string found_null();
std::string found_boolean(bool value);
std::string found_integer(std::uint64_t value);
std::string found_integer(std::int64_t value);
std::string found_float(double value);
std::string found_string(std::string_view value);
std::string found_sequence();
std::string found_map();

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string short_array_expectation(std::string_view record_name, std::size_t field_count);
inline constexpr std::string_view kLongArrayExpectation = "fewer elements in array";
std::string unknown_variant(std::string_view word, std::span<const std::string_view> words);
std::string single_key_required();

}  // namespace studio::records
