/*
 * UTF-8 checking and encoding. lead_length and second_byte_ok hold the well-formedness rules.
 * utf8_sequence_length applies them to a whole sequence and utf8_incomplete_tail to one cut short
 * by the end of text. is_valid_utf8 and utf8_lossy walk a text with utf8_sequence_length, and
 * append_utf8 turns a code point back into bytes.
 */
#include "common/utf8.hpp"

namespace studio {

namespace {

// Length from the lead byte alone; 0 for bytes that never lead a sequence: continuation bytes, the
// overlong leads below 0xC2, and leads from 0xF5 up.
std::size_t lead_length(unsigned char lead) {
  if (lead < 0x80)
    return 1;
  if (lead < 0xC2)
    return 0;
  if (lead < 0xE0)
    return 2;
  if (lead < 0xF0)
    return 3;
  if (lead < 0xF5)
    return 4;
  return 0;
}

// Whether the second byte is allowed after this lead byte (rules out overlong forms, surrogates
// and code points past U+10FFFF).
bool second_byte_ok(unsigned char lead, unsigned char second) {
  if ((second & 0xC0) != 0x80)
    return false;
  if (lead == 0xE0)
    return second >= 0xA0;
  if (lead == 0xED)
    return second <= 0x9F;
  if (lead == 0xF0)
    return second >= 0x90;
  if (lead == 0xF4)
    return second <= 0x8F;
  return true;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  std::size_t len = lead_length(byte(0));
  if (len <= 1) {
    return len;
  }
  // The bounds test runs first, so byte(1) and later bytes are read only when the whole sequence
  // lies inside the text.
  if (at + len > text.size() || !second_byte_ok(byte(0), byte(1))) {
    return 0;
  }
  for (std::size_t k = 2; k < len; ++k) {
    if ((byte(k) & 0xC0) != 0x80) {
      return 0;
    }
  }
  return len;
}

// Checks only the bytes present. For example, E2 82 at the end gives len 3 and have 2, with an
// allowed second byte, so the answer is true. Once have reaches len, the sequence is not cut short
// and the answer is false.
bool utf8_incomplete_tail(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  std::size_t len = lead_length(byte(0));
  std::size_t have = text.size() - at;
  if (len <= 1 || have >= len) {
    return false;
  }
  if (have >= 2 && !second_byte_ok(byte(0), byte(1))) {
    return false;
  }
  for (std::size_t k = 2; k < have; ++k) {
    if ((byte(k) & 0xC0) != 0x80) {
      return false;
    }
  }
  return true;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    std::size_t length = utf8_sequence_length(text, at);
    if (length == 0)
      return false;
    at += length;
  }
  return true;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Well-formed runs go over whole: most output is plain ASCII.
    std::size_t end = i;
    while (end < text.size()) {
      std::size_t len =
          static_cast<unsigned char>(text[end]) < 0x80 ? 1 : utf8_sequence_length(text, end);
      if (len == 0) {
        break;
      }
      end += len;
    }
    out.append(text.substr(i, end - i));
    if (end < text.size()) {
      // Each failing byte gets its own replacement, and the scan resumes at the next byte: E2 82
      // 41 becomes two replacement characters, then "A".
      out += "\xEF\xBF\xBD";
      ++end;
    }
    i = end;
  }
  return out;
}

}  // namespace studio
