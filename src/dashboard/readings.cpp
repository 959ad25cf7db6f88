/*
 * Resolves JSON Pointers in a parsed document and turns what they find into counts or trimmed
 * text, and joins failure messages and the output streams of remote commands. find_json_at walks
 * the pointer one token at a time, unescaping each token and looking it up by name in objects or
 * through array_index in arrays. read_json_u64_at and read_json_text_at build on it, and both
 * numeric and text counts go through count_of_double for rounding and saturation. No state is kept
 * between calls.
 */
#include "dashboard/readings.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/text.hpp"

namespace studio::dashboard {

namespace {

// An array index as RFC 6901 writes it: "0", or digits without a leading zero.
std::optional<std::size_t> array_index(std::string_view token) {
  // "0" is index 0 but "01" finds nothing, and an empty token (as in "/list/") never indexes an
  // array.
  if (token.empty() || (token.size() > 1 && token.front() == '0')) {
    return std::nullopt;
  }
  std::size_t index = 0;
  // from_chars takes no sign and stops at the first non-digit, so the end check makes "1a" fail; a
  // value too large for size_t reports an error.
  auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), index);
  if (error != std::errc() || end != token.data() + token.size()) {
    return std::nullopt;
  }
  return index;
}

// Decodes in one left-to-right pass, so "~01" becomes "~1" and not "/"; a "~" not followed by 0 or
// 1 is kept as it is.
std::string unescape_token(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
      out.push_back(token[i + 1] == '0' ? '~' : '/');
      ++i;
    } else {
      out.push_back(token[i]);
    }
  }
  return out;
}

constexpr double kTwoTo64 = 18446744073709551616.0;

std::optional<std::uint64_t> count_of_double(double value) {
  if (std::isnan(value) || std::isinf(value) || value < 0) {
    return std::nullopt;
  }
  double rounded = std::round(value);
  // The largest uint64 value is itself a double equal to 2^64, so the test is >= and the cast
  // below only ever sees values that fit.
  if (rounded >= kTwoTo64) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(rounded);
}

std::optional<std::uint64_t> count_of_text(std::string_view text) {
  std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  // Every other character is dropped, the sign included: "-5" reads as 5.
  std::string kept;
  for (char c : trimmed) {
    if ((c >= '0' && c <= '9') || c == '.') {
      kept.push_back(c);
    }
  }
  if (kept.empty()) {
    return std::nullopt;
  }
  const char* first = kept.data();
  const char* last = kept.data() + kept.size();
  std::uint64_t whole = 0;
  // Whole numbers are read first so they stay exact past a double's precision;
  // "99999999999999999999" overflows here and falls through to the double read, which saturates it
  // at the largest uint64.
  if (auto [end, error] = std::from_chars(first, last, whole);
      error == std::errc() && end == last) {
    return whole;
  }
  double number = 0;
  // The fixed format accepts no exponent; "1.2.3" stops at the second dot, so the end check
  // rejects it.
  if (auto [end, error] = std::from_chars(first, last, number, std::chars_format::fixed);
      (error == std::errc() || error == std::errc::result_out_of_range) && end == last) {
    if (error == std::errc::result_out_of_range) {
      // Too many digits for a double: far beyond 64 bits.
      return std::numeric_limits<std::uint64_t>::max();
    }
    return count_of_double(number);
  }
  return std::nullopt;
}

}  // namespace

// An empty pointer is the whole document, while "/" names the member whose key is empty.
const nlohmann::json* find_json_at(const nlohmann::json& document, std::string_view pointer) {
  const nlohmann::json* at = &document;
  if (pointer.empty()) {
    return at;
  }
  if (pointer.front() != '/') {
    return nullptr;
  }
  std::string_view rest = pointer.substr(1);
  while (true) {
    std::size_t slash = rest.find('/');
    // Each token is cut at the next raw slash before it is unescaped, so an escaped "~1" stays
    // within its token.
    std::string token = unescape_token(rest.substr(0, slash));
    if (at->is_object()) {
      auto member = at->find(token);
      if (member == at->end()) {
        return nullptr;
      }
      at = &*member;
    } else if (at->is_array()) {
      auto index = array_index(token);
      if (!index || *index >= at->size()) {
        return nullptr;
      }
      at = &(*at)[*index];
    } else {
      return nullptr;
    }
    if (slash == std::string_view::npos) {
      return at;
    }
    rest = rest.substr(slash + 1);
  }
}

std::optional<std::uint64_t> read_json_u64_at(const nlohmann::json& document,
                                              std::string_view pointer) {
  const nlohmann::json* value = find_json_at(document, pointer);
  if (value == nullptr) {
    return std::nullopt;
  }
  // nlohmann also reports unsigned numbers as integers, so unsigned must be tested first to keep
  // values above the int64 range.
  if (value->is_number_unsigned()) {
    return value->get<std::uint64_t>();
  }
  if (value->is_number_integer()) {
    auto number = value->get<std::int64_t>();
    return number < 0 ? std::nullopt : std::optional<std::uint64_t>(number);
  }
  if (value->is_number_float()) {
    return count_of_double(value->get<double>());
  }
  if (value->is_string()) {
    return count_of_text(value->get_ref<const std::string&>());
  }
  return std::nullopt;
}

std::optional<std::string> read_json_text_at(const nlohmann::json& document,
                                             std::string_view pointer) {
  const nlohmann::json* value = find_json_at(document, pointer);
  if (value == nullptr || !value->is_string()) {
    return std::nullopt;
  }
  std::string_view trimmed = trim_white_space(value->get_ref<const std::string&>());
  if (trimmed.empty()) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

// For example, nothing plus "a" gives "a", "a" plus "b" gives "a | b", and "" plus "b" gives "b".
void append_source_error(std::optional<std::string>& target, std::string message) {
  if (!target) {
    target = std::move(message);
    return;
  }
  if (!target->empty()) {
    target->append(" | ");
  }
  target->append(message);
}

// Blank means whitespace only; the text that is kept is returned untrimmed.
std::string combine_remote_streams(std::string_view stdout_text, std::string_view stderr_text) {
  if (trim_white_space(stderr_text).empty()) {
    return std::string(stdout_text);
  }
  if (trim_white_space(stdout_text).empty()) {
    return std::string(stderr_text);
  }
  std::string text(stdout_text);
  text.push_back('\n');
  text.append(stderr_text);
  return text;
}

// __builtin_add_overflow reports whether the true sum wrapped.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return sum;
}

}  // namespace studio::dashboard
