/*
 * Writes JSON text for the record engine and redacts failure texts. Strings are escaped with
 * invalid UTF-8 replaced, and floats stay recognisable as floats. Parsed nlohmann values are
 * written compactly through those two writers, and ReplyJson trees become nlohmann values for
 * fields that hold any JSON.
 */
#include "records/record.hpp"

#include <charconv>
#include <cmath>

#include "common/utf8.hpp"

namespace studio::records {

// Only the text between the first grave accent and the next one is replaced, so "x `abc` y"
// becomes "x `***` y"; with fewer than two accents the text is returned unchanged.
std::string redact_found_value(std::string text) {
  std::size_t open = text.find('`');
  if (open == std::string::npos) {
    return text;
  }
  std::size_t close = text.find('`', open + 1);
  if (close == std::string::npos) {
    return text;
  }
  return text.replace(open + 1, close - open - 1, "***");
}

void write_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // ASCII bytes are escaped or copied one at a time; only bytes from 0x80 up are checked as
    // UTF-8, and valid sequences are copied unescaped.
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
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
        default:
          if (c < 0x20) {
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    std::size_t len = utf8_sequence_length(text, i);
    // Zero marks an invalid sequence: one replacement is written and a single byte is skipped, so
    // each bad byte gets its own replacement.
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  out.push_back('"');
}

void write_json_float(std::string& out, double value) {
  // JSON has no NaN or infinity, so those become null.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[32];
  // std::to_chars gives the shortest text that reads back to the same double: 3.0 comes out as "3"
  // and gains ".0" below, while 1e20 comes out as "1e+20" and stays as it is.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  out += text;
  // Keep a floating-point number recognisable as one.
  if (text.find_first_of(".e") == std::string_view::npos) {
    out += ".0";
  }
}

void write_json_value(std::string& out, const nlohmann::json& value) {
  using V = nlohmann::json::value_t;
  switch (value.type()) {
    case V::null:
    case V::discarded:
      out += "null";
      break;
    case V::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case V::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      break;
    case V::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      break;
    case V::number_float:
      write_json_float(out, value.get<double>());
      break;
    case V::string:
      write_json_string(out, value.get_ref<const std::string&>());
      break;
    case V::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) {
          out.push_back(',');
        }
        first = false;
        write_json_value(out, element);
      }
      out.push_back(']');
      break;
    }
    case V::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, element] : value.items()) {
        if (!first) {
          out.push_back(',');
        }
        first = false;
        write_json_string(out, key);
        out.push_back(':');
        write_json_value(out, element);
      }
      out.push_back('}');
      break;
    }
    // Binary values, like discarded ones above, have no JSON text and are written as null.
    case V::binary:
      out += "null";
      break;
  }
}

nlohmann::json to_nlohmann(const ReplyJson& v) {
  switch (v.kind) {
    case JsonKind::Null:
      return nullptr;
    case JsonKind::Boolean:
      return v.boolean;
    case JsonKind::Unsigned:
      return v.unsigned_value;
    case JsonKind::Negative:
      return v.negative_value;
    case JsonKind::Float:
      return v.float_value;
    case JsonKind::String:
      return v.text;
    case JsonKind::Array: {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& element : v.elements) {
        out.push_back(to_nlohmann(element));
      }
      return out;
    }
    case JsonKind::Object: {
      nlohmann::json out = nlohmann::json::object();
      for (const auto& [key, element] : v.members) {
        // Assigning by key keeps only the last value of a repeated reply key, and the members end
        // up in the nlohmann object's own key order.
        out[key] = to_nlohmann(element);
      }
      return out;
    }
  }
  return nullptr;
}

}  // namespace studio::records
