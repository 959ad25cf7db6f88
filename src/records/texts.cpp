/*
 * Builds the failure texts of the record readers: the found_* functions describe the value met,
 * and invalid_type, invalid_value and the others wrap such a description with what was expected.
 * float_text writes a double as plain decimal text by rebuilding its scientific form, and
 * quoted_for_message escapes a string so it shows on one line.
 */
#include "records/texts.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace studio::records {

std::string float_text(double value) {
  char buf[64];
  // With no precision given, to_chars writes the shortest digits that read back as the same
  // double.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc()) {
    return "NaN";
  }
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  // to_chars spells the non-finite values "inf", "-inf", "nan" and "-nan"; a NaN of either sign is
  // shown as "NaN".
  if (sci == "inf" || sci == "-inf" || sci == "nan" || sci == "-nan") {
    return std::string(sci == "inf" ? "inf" : sci == "-inf" ? "-inf" : "NaN");
  }
  // Scientific form is "[-]d[.ddd]e[+-]xx"; rebuild it positionally.
  std::string out;
  std::size_t pos = 0;
  if (sci[0] == '-') {
    out.push_back('-');
    pos = 1;
  }
  // Any finite value in scientific form holds an 'e', so the digit loop stops at it.
  std::size_t e_at = sci.find('e');
  std::string digits;
  for (std::size_t i = pos; i < e_at; ++i) {
    if (sci[i] != '.') {
      digits.push_back(sci[i]);
    }
  }
  // atoi takes the sign, so "+02" gives 2 and "-03" gives -3.
  int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
  // Examples: 1.25e+02 gives digits "125" and point 3, so "125.0"; 1.5e-03 gives point -2, so
  // "0.0015"; 1.25e+00 gives "1.25"; 0e+00 gives "0.0".
  int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string quoted_for_message(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += '"';
  return out;
}

std::string found_null() {
  return "null";
}
std::string found_boolean(bool value) {
  return value ? "boolean `true`" : "boolean `false`";
}
std::string found_integer(std::uint64_t value) {
  return fmt::format("integer `{}`", value);
}
std::string found_integer(std::int64_t value) {
  return fmt::format("integer `{}`", value);
}
std::string found_float(double value) {
  return "floating point `" + float_text(value) + "`";
}
std::string found_string(std::string_view value) {
  return "string " + quoted_for_message(value);
}
std::string found_sequence() {
  return "sequence";
}
std::string found_map() {
  return "map";
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string missing_field(std::string_view key) {
  return fmt::format("missing field `{}`", key);
}

std::string duplicate_field(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

// Gives texts such as "struct Foo with 1 element" or "struct Foo with 3 elements".
std::string short_array_expectation(std::string_view record_name, std::size_t field_count) {
  return fmt::format("struct {} with {} {}", record_name, field_count,
                     field_count == 1 ? "element" : "elements");
}

// Two words give "`a` or `b`", one word gives "`a`", and any other count gives "one of " followed
// by the words separated by commas, so an empty list ends right after "one of ".
std::string unknown_variant(std::string_view word, std::span<const std::string_view> words) {
  std::string out = fmt::format("unknown variant `{}`, expected ", word);
  if (words.size() == 2) {
    out += fmt::format("`{}` or `{}`", words[0], words[1]);
  } else if (words.size() == 1) {
    out += fmt::format("`{}`", words[0]);
  } else {
    out += "one of ";
    for (std::size_t i = 0; i < words.size(); ++i) {
      out += fmt::format("{}`{}`", i == 0 ? "" : ", ", words[i]);
    }
  }
  return out;
}

// The result is "invalid value: map, expected map with a single key".
std::string single_key_required() {
  return invalid_value("map", "map with a single key");
}

}  // namespace studio::records
