#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace studio {

// Length of the well-formed UTF-8 sequence that starts at text[at] (1 for ASCII), or 0 when the
// bytes there are not one (bad lead byte, overlong form, surrogate, cut short).
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// True when a sequence starting at text[at] is merely cut short by the end of text: the bytes so
// far could still become a well-formed sequence. Used to carry a chunk's tail into the next one.
bool utf8_incomplete_tail(std::string_view text, std::size_t at);

// Appends the UTF-8 form of a code point (which must not be a surrogate).
void append_utf8(std::string& out, char32_t code_point);

// Whether every byte of the text belongs to a well-formed UTF-8 sequence.
bool is_valid_utf8(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

}  // namespace studio
