/*
 * Turns a setting typed as text into a JSON value by trying readings in a fixed order: bracketed
 * JSON, boolean, signed integer, a comma list for "channels", and finally the plain string.
 * usable_settings trims and filters key and value pairs apart from that conversion.
 */
#include "runtime/setting_values.hpp"

#include <cstdint>
#include <limits>
#include <optional>

#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "runtime/config_document.hpp"

namespace studio::runtime {

namespace {

// At least two characters are required, so a lone "{" is not taken as both of its own ends.
bool is_bracketed(std::string_view text) {
  return text.size() >= 2 && ((text.front() == '{' && text.back() == '}') ||
                              (text.front() == '[' && text.back() == ']'));
}

// A sign and decimal digits within the signed 64-bit range; the magnitude is gathered as an
// unsigned number so that the most negative value reads too.
std::optional<std::int64_t> signed_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  // Example: for "-9223372036854775808" the limit is 2^63, one more than the positive limit, so
  // the most negative value fits.
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 63
               : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The test runs before multiplying, so the value can never wrap. With limit 2^63−1, a
    // magnitude of 922337203685477580 still accepts the digit 7 but refuses 8, because
    // (limit−8)/10 is 922337203685477579.
    if (magnitude > (limit - digit) / 10) {
      return std::nullopt;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) {
    return static_cast<std::int64_t>(magnitude);
  }
  // Negating 2^63 as a signed value would overflow, so that magnitude maps straight to the
  // minimum.
  return magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                               : -static_cast<std::int64_t>(magnitude);
}

}  // namespace

nlohmann::json setting_text_to_json_value(std::string_view key, std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  // A bracketed text that does not parse falls through to the later readings. "{oops}" ends up as
  // that string.
  if (is_bracketed(trimmed)) {
    // The document reader tries JSON5 and then strict JSON, as a setting wants.
    if (auto parsed = parse_config_document(trimmed)) {
      return std::move(*parsed);
    }
  }
  if (const std::string lower = ascii_lower(trimmed); lower == "true" || lower == "false") {
    return lower == "true";
  }
  if (auto number = signed_decimal(trimmed)) {
    return *number;
  }
  // This reading comes last but one, so a channels value of "true" stays a boolean. Only a text
  // with a comma that no earlier reading took becomes a list.
  if (key == "channels" && trimmed.find(',') != std::string_view::npos) {
    return lines_to_json_strings(trimmed);
  }
  return std::string(trimmed);
}

std::vector<records::SaveChannelSetting> usable_settings(
    const std::vector<records::SaveChannelSetting>& settings) {
  std::vector<records::SaveChannelSetting> usable;
  for (const auto& setting : settings) {
    std::string_view key = trim_white_space(setting.key);
    std::string_view value = trim_white_space(setting.value);
    if (!key.empty() && !value.empty()) {
      usable.push_back({std::string(key), std::string(value)});
    }
  }
  return usable;
}

}  // namespace studio::runtime
