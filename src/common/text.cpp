/*
 * Inspects and cuts UTF-8 text. utf8_sequence_length finds where each character ends, decode_at
 * turns its bytes into a code point, and is_unicode_white_space judges it. Trimming is built on
 * those three, and every splitter at a separator runs through the private pieces template, whose
 * keep callback decides what lands in the result. Most results are string_views into the caller's
 * text or JSON strings.
 */
#include "common/text.hpp"

#include <charconv>

#include "common/utf8.hpp"

namespace studio {

namespace {

// Expects a length already checked by utf8_sequence_length. The lead byte's marker bits are masked
// by length and each continuation byte adds 6 bits. So 0xC2 0xA0 gives (0x02<<6) | 0x20 = 0xA0.
char32_t decode_at(std::string_view text, std::size_t at, std::size_t length) {
  auto b = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[at + k]));
  };
  switch (length) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// Length of the white-space character ending right before `end`, or 0.
std::size_t white_space_before(std::string_view text, std::size_t end) {
  // A UTF-8 sequence is at most 4 bytes; find its lead byte.
  for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
    unsigned char byte = static_cast<unsigned char>(text[end - length]);
    if ((byte & 0xC0) == 0x80) {
      continue;
    }
    // The lead byte found by walking back over continuation bytes must start a sequence of exactly
    // this length. With "a\x80", the walk reaches 'a' at length 2, but 'a' is one byte, so no
    // white space is reported and trimming stops.
    if (utf8_sequence_length(text, end - length) != length) {
      return 0;
    }
    return is_unicode_white_space(decode_at(text, end - length, length)) ? length : 0;
  }
  return 0;
}

// Calls keep on every piece, including the one after the last separator. So "a,,b" at "," gives
// "a", "", "b", and an empty text gives one empty piece.
template <class Keep>
std::vector<std::string_view> pieces(std::string_view text, std::string_view separator,
                                     Keep&& keep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(separator, start);
    // npos as the length takes the rest of the text for the final piece.
    std::string_view piece = text.substr(start, at == std::string_view::npos ? at : at - start);
    keep(out, piece);
    if (at == std::string_view::npos) {
      return out;
    }
    start = at + separator.size();
  }
}

std::string utf8_of(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

void keep_trimmed_non_empty(std::vector<std::string_view>& out, std::string_view piece) {
  std::string_view trimmed = trim_white_space(piece);
  if (!trimmed.empty()) {
    out.push_back(trimmed);
  }
}

}  // namespace

// 25 code points in all. The run 0x2000–0x200A stops just before 0x200B, which is not White_Space.
bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::size_t white_space_at(std::string_view text, std::size_t at) {
  const std::size_t length = utf8_sequence_length(text, at);
  if (length == 0 || !is_unicode_white_space(decode_at(text, at, length))) {
    return 0;
  }
  return length;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = utf8_sequence_length(text, begin);
    // An ill-formed byte at the front counts as non-space and stops the leading trim.
    if (length == 0 || !is_unicode_white_space(decode_at(text, begin, length))) {
      break;
    }
    begin += length;
  }
  std::size_t end = text.size();
  // Walks back one whole character at a time and never past begin. An all-space text gives an
  // empty view.
  while (end > begin) {
    std::size_t length = white_space_before(text, end);
    if (length == 0) {
      break;
    }
    end -= length;
  }
  return text.substr(begin, end - begin);
}

bool contains_white_space(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = utf8_sequence_length(text, at);
    // An ill-formed byte is stepped over singly, so white space after it is still found.
    if (length == 0) {
      ++at;
      continue;
    }
    if (is_unicode_white_space(decode_at(text, at, length))) {
      return true;
    }
    at += length;
  }
  return false;
}

std::vector<std::string_view> collect_text_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t at = text.find('\n', start);
    std::size_t end = at == std::string_view::npos ? text.size() : at;
    std::string_view line = text.substr(start, end - start);
    // Only a carriage return right before a line feed is dropped. "a\r\nb\r" gives "a" and "b\r".
    if (at != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    out.push_back(line);
    // Together with the loop test, this makes "a\n" give one line, not a trailing empty one.
    if (at == std::string_view::npos) {
      break;
    }
    start = at + 1;
  }
  return out;
}

std::vector<std::string_view> collect_trimmed_lines(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::string_view line : collect_text_lines(text)) {
    keep_trimmed_non_empty(out, line);
  }
  return out;
}

std::vector<std::string_view> collect_trimmed_lines_of_text(std::string_view text,
                                                            char32_t separator) {
  // The separator is encoded to UTF-8 first, so a multi-byte code point splits on its whole byte
  // sequence.
  return pieces(text, utf8_of(separator), keep_trimmed_non_empty);
}

nlohmann::json lines_to_json_strings(std::string_view text) {
  nlohmann::json out = nlohmann::json::array();
  for (std::string_view piece : pieces(text, ",", keep_trimmed_non_empty)) {
    out.push_back(std::string(piece));
  }
  return out;
}

std::vector<std::string_view> collect_first_lines(std::string_view text, std::size_t limit) {
  std::vector<std::string_view> out;
  // A limit of 0 would never equal out.size() after a push below, so it is answered before any
  // line is read.
  if (limit == 0) {
    return out;
  }
  for (std::string_view line : collect_text_lines(text)) {
    std::string_view trimmed = trim_white_space(line);
    // The "#" test is on the trimmed line, so indented comment lines are skipped too.
    if (trimmed.empty() || trimmed.front() == '#') {
      continue;
    }
    out.push_back(trimmed);
    if (out.size() == limit) {
      break;
    }
  }
  return out;
}

std::vector<std::string_view> split_fields(std::string_view text, char separator) {
  return pieces(
      text, std::string_view(&separator, 1),
      [](std::vector<std::string_view>& out, std::string_view piece) { out.push_back(piece); });
}

std::vector<std::uint64_t> collect_version_pieces(std::string_view text) {
  std::vector<std::uint64_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      ++i;
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data() + start, text.data() + i, value);
    // from_chars reports result_out_of_range for a run above 2^64−1. That run is dropped, and the
    // scan goes on after it.
    if (ec == std::errc()) {
      out.push_back(value);
    }
  }
  return out;
}

std::vector<std::string_view> collect_non_empty_texts(std::string_view first,
                                                      std::string_view second) {
  std::vector<std::string_view> out;
  for (std::string_view text : {first, second}) {
    if (!text.empty()) {
      out.push_back(text);
    }
  }
  return out;
}

bool is_plain_request_id(std::string_view id) {
  for (char c : id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_';
    if (!plain) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> to_owned_strings(std::span<const std::string_view> words) {
  return {words.begin(), words.end()};
}

std::vector<std::string> port_texts(std::span<const std::uint16_t> ports) {
  std::vector<std::string> out;
  out.reserve(ports.size());
  for (std::uint16_t port : ports) {
    out.push_back(std::to_string(port));
  }
  return out;
}

std::vector<std::string_view> collect_json_string_refs(const nlohmann::json& array) {
  std::vector<std::string_view> out;
  if (!array.is_array()) {
    return out;
  }
  for (const nlohmann::json& item : array) {
    if (item.is_string()) {
      // These views point into the strings held by `array`, which must outlive them;
      // collect_json_strings copies them into owned strings.
      keep_trimmed_non_empty(out, item.get_ref<const std::string&>());
    }
  }
  return out;
}

std::vector<std::string> collect_json_strings(const nlohmann::json& array) {
  std::vector<std::string_view> refs = collect_json_string_refs(array);
  return {refs.begin(), refs.end()};
}

std::optional<std::string> join_skill_names(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) {
    return std::nullopt;
  }
  auto member = object.find(key);
  if (member == object.end()) {
    return std::nullopt;
  }
  std::vector<std::string_view> names = collect_json_string_refs(*member);
  if (names.empty()) {
    return std::nullopt;
  }
  // With {"added": [" a ", "", "b"]} and key "added", the result is "added: a, b".
  std::string out(key);
  out += ": ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      out += ", ";
    }
    out += names[i];
  }
  return out;
}

std::vector<std::string> collect_joined_json_string_lists(const nlohmann::json& object,
                                                          std::span<const std::string_view> keys) {
  std::vector<std::string> out;
  for (std::string_view key : keys) {
    // Keys that give nothing are skipped, so the list may be shorter than `keys`.
    if (auto joined = join_skill_names(object, key)) {
      out.push_back(std::move(*joined));
    }
  }
  return out;
}

std::vector<const nlohmann::json*> collect_btree_entries(const nlohmann::json& object) {
  std::vector<const nlohmann::json*> out;
  if (!object.is_object()) {
    return out;
  }
  // nlohmann::json keeps object members in a std::map ordered by key bytes.
  for (const nlohmann::json& value : object) {
    out.push_back(&value);
  }
  return out;
}

}  // namespace studio
