/*
 * Lower-cases text one code point at a time. ASCII bytes are mapped inline. Longer sequences are
 * measured with utf8_sequence_length, decoded by decode_at, looked up by binary search in
 * kLowerCaseRows and written back with append_utf8. Ill-formed bytes are copied unchanged, one
 * byte per step.
 */
#include "common/unicode_case.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "common/utf8.hpp"

namespace studio {

namespace {

// One table entry: a code point and its lower-case form as up to three code points, of which only
// the first `length` are written.
struct LowerCaseRow {
  char32_t from;
  std::uint8_t length;
  char32_t to[3];
};

#include "common/unicode_case_table.inc"

// Only called with a length of 2, 3 or 4 already accepted by utf8_sequence_length, so every byte
// read lies inside the text; the default branch is the four-byte case.
char32_t decode_at(std::string_view text, std::size_t at, std::size_t length) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  switch (length) {
    case 2:
      return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
      return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
             (byte(3) & 0x3F);
  }
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      out.push_back(lead >= 'A' && lead <= 'Z' ? static_cast<char>(lead + ('a' - 'A'))
                                               : static_cast<char>(lead));
      ++at;
      continue;
    }
    const std::size_t length = utf8_sequence_length(text, at);
    if (length == 0) {
      out.push_back(static_cast<char>(lead));
      ++at;
      continue;
    }
    const char32_t code_point = decode_at(text, at, length);
    // The binary search needs the table sorted by `from`. A code point with no row is copied as
    // its original bytes rather than re-encoded.
    const auto* row =
        std::lower_bound(std::begin(kLowerCaseRows), std::end(kLowerCaseRows), code_point,
                         [](const LowerCaseRow& r, char32_t cp) { return r.from < cp; });
    if (row != std::end(kLowerCaseRows) && row->from == code_point) {
      for (std::uint8_t i = 0; i < row->length; ++i) {
        append_utf8(out, row->to[i]);
      }
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + ('a' - 'A'));
    }
  }
  return out;
}

}  // namespace studio
