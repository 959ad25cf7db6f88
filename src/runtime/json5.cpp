/*
 * Parses JSON5 text into an nlohmann::json value without recursion. The whole text is first
 * checked to be valid UTF-8, which lets later code decode code points without further checks.
 * parse_document then drives a four-state machine over an explicit stack of frames pointing into
 * the tree being built, so deep nesting uses heap memory and can be capped by max_depth. Helpers
 * for scalars, strings, keys, white space and comments advance the shared position pos_. The first
 * failure records an offset and maybe a message, which describe_failure turns into a line, column
 * and text.
 */
#include "runtime/json5.hpp"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <vector>

#include "common/utf8.hpp"

namespace studio::runtime {

namespace {

using json = nlohmann::json;

// Inclusive range of code points. in_ranges needs each table sorted by first, with ranges that do
// not overlap.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

#include "runtime/json5_identifier_tables.inc"

template <std::size_t N>
bool in_ranges(const CodePointRange (&ranges)[N], char32_t c) {
  // Finds the first range starting after c; c is inside only if a range before that one exists and
  // ends at or after c. With ranges 0x41–0x5A and 0x61–0x7A, c = 0x60 lands before the second
  // range, and the first ends at 0x5A, so the answer is false.
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                             [](char32_t v, const CodePointRange& r) { return v < r.first; });
  return it != std::begin(ranges) && c <= std::prev(it)->last;
}

bool is_ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char32_t c) {
  return c >= '0' && c <= '9';
}

// ASCII is decided directly, so the tables are consulted only for code points from 0x80 up.
bool is_id_start(char32_t c) {
  if (c < 0x80) {
    return is_ascii_letter(c) || c == '$' || c == '_';
  }
  return in_ranges(kIdStartRanges, c);
}

bool is_id_continue(char32_t c) {
  if (c < 0x80) {
    return is_ascii_letter(c) || is_digit(c) || c == '$' || c == '_';
  }
  // Zero-width non-joiner and joiner may continue an identifier but never start one.
  return c == 0x200C || c == 0x200D || in_ranges(kIdContinueRanges, c);
}

bool is_space_separator(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool is_line_terminator(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}

// The full JSON5 white-space set: tab, vertical tab, form feed, byte order mark, the four line
// terminators and the space separators.
bool is_json5_space(char32_t c) {
  return c == '\t' || c == '\v' || c == '\f' || c == 0xFEFF || is_line_terminator(c) ||
         is_space_separator(c);
}

// Returns -1 for anything that is not a hex digit; every caller tests for a negative value.
int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// strtod reads the decimal point of the current locale, which the window toolkit sets from the
// user's environment; numbers in the file always use ".".
double strtod_c(const std::string& text) {
  // Created once, on first use, and shared by every later parse.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(text.c_str(), nullptr, c_locale);
}

class Parser {
 public:
  // text_ is only a view, so the caller's text must outlive the parser.
  Parser(std::string_view text, std::size_t max_depth) : text_(text), max_depth_(max_depth) {}

  // A UTF-8 failure stops before any parsing. *error is written only when the result is empty.
  std::optional<json> parse(Json5Error* error) {
    std::optional<json> result;
    if (check_utf8()) {
      result = parse_document();
    }
    if (!result && error != nullptr) {
      *error = describe_failure();
    }
    return result;
  }

 private:
  // node points into the tree under construction. The pointer stays valid because a parent array
  // only grows again after the child frame above it is popped, and object members never move.
  // object selects the closing bracket and the state that follows a comma.
  struct Frame {
    json* node;
    bool object;
  };

  // value expects any value. key_or_end follows '{' or a comma in an object. value_or_end follows
  // '[' or a comma in an array. after_value expects a comma, the matching closer, or the end of
  // input at top level.
  enum class State { value, key_or_end, value_or_end, after_value };

  std::optional<json> parse_document() {
    json root;
    std::vector<Frame> stack;
    json* slot = &root;
    State state = State::value;
    while (true) {
      switch (state) {
        case State::key_or_end: {
          if (!skip_space())
            return std::nullopt;
          // Reached right after '{' or after a comma, so this covers both {} and a trailing comma
          // such as {a:1,}.
          if (peek() == '}') {
            ++pos_;
            stack.pop_back();
            state = State::after_value;
            break;
          }
          std::string key;
          if (!parse_key(key) || !skip_space())
            return std::nullopt;
          if (peek() != ':')
            return fail_here();
          ++pos_;
          // operator[] returns the existing member for a repeated key, so the later value replaces
          // the earlier: {a:1,a:2} gives {"a":2}.
          slot = &stack.back().node->get_ref<json::object_t&>()[std::move(key)];
          state = State::value;
          break;
        }
        case State::value_or_end:
          if (!skip_space())
            return std::nullopt;
          if (peek() == ']') {
            ++pos_;
            stack.pop_back();
            state = State::after_value;
            break;
          }
          // The element is appended as null first and then filled through slot by the value case
          // below. The same applies after a comma, so [1,] closes here.
          slot = &stack.back().node->get_ref<json::array_t&>().emplace_back();
          [[fallthrough]];
        case State::value: {
          if (!skip_space())
            return std::nullopt;
          int c = peek();
          if (c == '{' || c == '[') {
            ++pos_;
            bool object = c == '{';
            // Depth counts open containers. With max_depth 2, [[1]] passes and [[[1]]] fails at
            // the third '['; 0 means no limit.
            if (max_depth_ > 0 && stack.size() >= max_depth_) {
              fail_message(pos_ - 1, "nesting too deep");
              return std::nullopt;
            }
            *slot = object ? json::object() : json::array();
            stack.push_back({slot, object});
            state = object ? State::key_or_end : State::value_or_end;
            break;
          }
          if (!parse_scalar(*slot))
            return std::nullopt;
          state = State::after_value;
          break;
        }
        case State::after_value: {
          if (!skip_space())
            return std::nullopt;
          // With the stack empty the root is complete, and only space or comments may follow: "1
          // 2" fails at the '2'.
          if (stack.empty()) {
            if (pos_ != text_.size())
              return fail_here();
            return root;
          }
          int c = peek();
          const Frame& top = stack.back();
          if (c == ',') {
            ++pos_;
            state = top.object ? State::key_or_end : State::value_or_end;
          } else if (c == (top.object ? '}' : ']')) {
            ++pos_;
            stack.pop_back();
          } else {
            return fail_here();
          }
          break;
        }
      }
    }
  }

  // -- characters --

  // The byte at the current position, or -1 at the end.
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }

  // The code point at `at` (the text is known to be valid UTF-8) and its length in bytes.
  char32_t decode(std::size_t at, std::size_t& length) const {
    auto b = [&](std::size_t k) {
      return static_cast<char32_t>(static_cast<unsigned char>(text_[at + k]));
    };
    char32_t lead = b(0);
    if (lead < 0x80) {
      length = 1;
      return lead;
    }
    // Callers reach this only after check_utf8 accepted the text, because continuation bytes are
    // read without bounds checks. The lead byte picks the length, and each continuation byte adds
    // six bits: E2 80 A8 gives (0x2<<12)|(0x00<<6)|0x28 = 0x2028.
    if (lead < 0xE0) {
      length = 2;
      return ((lead & 0x1F) << 6) | (b(1) & 0x3F);
    }
    if (lead < 0xF0) {
      length = 3;
      return ((lead & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    }
    length = 4;
    return ((lead & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }

  bool check_utf8() {
    std::size_t i = 0;
    while (i < text_.size()) {
      if (static_cast<unsigned char>(text_[i]) < 0x80) {
        ++i;
        continue;
      }
      // A non-ASCII byte must start a sequence utf8_sequence_length accepts; 0 marks it invalid,
      // and that byte becomes the failure offset.
      std::size_t length = utf8_sequence_length(text_, i);
      if (length == 0) {
        failure_offset_ = i;
        failure_message_ = "invalid UTF-8";
        return false;
      }
      i += length;
    }
    return true;
  }

  // Skips white space and comments; false on an unterminated block comment or a stray "/".
  bool skip_space() {
    while (pos_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[pos_]);
      // ASCII white space takes the fast path. Non-ASCII is decoded and tested against the JSON5
      // set, and a non-space character ends the skip without consuming it.
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        ++pos_;
      } else if (c == '/') {
        if (!skip_comment())
          return false;
      } else if (c >= 0x80) {
        std::size_t length = 0;
        if (!is_json5_space(decode(pos_, length)))
          return true;
        pos_ += length;
      } else {
        return true;
      }
    }
    return true;
  }

  bool skip_comment() {
    std::size_t at = pos_ + 1;
    // A line comment runs up to any line terminator, U+2028 and U+2029 included. The terminator is
    // left for the white-space loop, and reaching the end of the text also ends the comment.
    if (at < text_.size() && text_[at] == '/') {
      pos_ = at + 1;
      while (pos_ < text_.size()) {
        std::size_t length = 0;
        if (is_line_terminator(decode(pos_, length)))
          break;
        pos_ += length;
      }
      return true;
    }
    if (at < text_.size() && text_[at] == '*') {
      std::size_t end = text_.find("*/", at + 1);
      if (end == std::string_view::npos) {
        // Moving to the end makes the message "invalid end of input".
        pos_ = text_.size();
        fail_here();
        return false;
      }
      pos_ = end + 2;
      return true;
    }
    // A '/' followed by anything else is reported at the character after the slash.
    pos_ = at;
    fail_here();
    return false;
  }

  // Consumes `word` (the first character is already known to match).
  bool expect_word(std::string_view word) {
    // Stops at the first mismatching byte and reports there: "nul" fails at the end of input,
    // "nulx" at 'x'.
    for (char w : word) {
      if (peek() != static_cast<unsigned char>(w)) {
        fail_here();
        return false;
      }
      ++pos_;
    }
    return true;
  }

  // -- values --

  bool parse_scalar(json& out) {
    int c = peek();
    switch (c) {
      case '"':
      case '\'': {
        std::string text;
        if (!parse_string(text))
          return false;
        out = std::move(text);
        return true;
      }
      case 'n':
        if (!expect_word("null"))
          return false;
        out = nullptr;
        return true;
      case 't':
        if (!expect_word("true"))
          return false;
        out = true;
        return true;
      case 'f':
        if (!expect_word("false"))
          return false;
        out = false;
        return true;
      case 'I':
        if (!expect_word("Infinity"))
          return false;
        out = std::numeric_limits<double>::infinity();
        return true;
      case 'N':
        if (!expect_word("NaN"))
          return false;
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
      default:
        // JSON5 allows a leading '+' and a leading or trailing decimal point, so all three start a
        // number.
        if (c == '-' || c == '+' || c == '.' || is_digit(c)) {
          return parse_number(out);
        }
        fail_here();
        return false;
    }
  }

  bool consume_digits() {
    std::size_t start = pos_;
    while (pos_ < text_.size() && is_digit(text_[pos_]))
      ++pos_;
    return pos_ > start;
  }

  bool parse_number(json& out) {
    bool negative = false;
    int c = peek();
    // The sign is taken off here and applied last. It may also precede Infinity or NaN, as in
    // -Infinity.
    if (c == '-' || c == '+') {
      negative = c == '-';
      ++pos_;
      c = peek();
      if (c == 'I' || c == 'N') {
        double special = std::numeric_limits<double>::quiet_NaN();
        if (c == 'I') {
          if (!expect_word("Infinity"))
            return false;
          special = std::numeric_limits<double>::infinity();
        } else if (!expect_word("NaN")) {
          return false;
        }
        out = negative ? -special : special;
        return true;
      }
    }
    std::size_t digits_start = pos_;
    // A 0x or 0X after an optional sign switches to hex; "0x" with no digits fails in parse_hex.
    if (c == '0' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X')) {
      pos_ += 2;
      return parse_hex(negative, out);
    }
    bool have_integer = false;
    // A leading zero takes just that digit, so "01" yields 0 here and then fails in after_value at
    // the '1'.
    if (c == '0') {
      ++pos_;
      have_integer = true;
    } else if (c >= '1' && c <= '9') {
      have_integer = consume_digits();
    } else if (c != '.') {
      fail_here();
      return false;
    }
    bool floating = false;
    if (peek() == '.') {
      ++pos_;
      floating = true;
      // A decimal point needs digits on at least one side: "5." and ".5" pass, "." fails.
      if (!consume_digits() && !have_integer) {
        fail_here();
        return false;
      }
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      floating = true;
      if (peek() == '+' || peek() == '-')
        ++pos_;
      if (!consume_digits()) {
        fail_here();
        return false;
      }
    }
    // digits excludes the sign and ends where the number does.
    std::string_view digits = text_.substr(digits_start, pos_ - digits_start);
    if (!floating) {
      // As the strict reader does: unsigned when it fits, signed when negative and it fits,
      // floating point otherwise.
      if (negative) {
        // The sign is put back for from_chars so that -9223372036854775808 still fits in int64.
        std::string with_sign = "-";
        with_sign += digits;
        std::int64_t value = 0;
        auto [end, ec] =
            std::from_chars(with_sign.data(), with_sign.data() + with_sign.size(), value);
        if (ec == std::errc() && end == with_sign.data() + with_sign.size()) {
          out = value;
          return true;
        }
      } else {
        std::uint64_t value = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // 18446744073709551616, one past the uint64 maximum, fails here and is read below as a
        // double.
        if (ec == std::errc() && end == digits.data() + digits.size()) {
          out = value;
          return true;
        }
      }
    }
    // Fractions, exponents and integers beyond 64 bits are read by strtod in the C locale, and the
    // sign is applied afterwards.
    std::string number(digits);
    double value = strtod_c(number);
    out = negative ? -value : value;
    return true;
  }

  bool parse_hex(bool negative, json& out) {
    std::size_t start = pos_;
    while (pos_ < text_.size() && hex_value(text_[pos_]) >= 0)
      ++pos_;
    if (pos_ == start) {
      fail_here();
      return false;
    }
    std::string_view digits = text_.substr(start, pos_ - start);
    std::uint64_t magnitude = 0;
    // Hex digits were taken greedily above, so from_chars must use all of them to give a 64-bit
    // magnitude.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, 16);
    if (ec == std::errc() && end == digits.data() + digits.size()) {
      if (!negative) {
        out = magnitude;
        return true;
      }
      // Negating 2^63 as int64 would overflow, so that one magnitude maps straight to the minimum:
      // -0x8000000000000000 gives -9223372036854775808.
      constexpr std::uint64_t most_negative = std::uint64_t{1} << 63;
      if (magnitude <= most_negative) {
        out = magnitude == most_negative ? std::numeric_limits<std::int64_t>::min()
                                         : -static_cast<std::int64_t>(magnitude);
        return true;
      }
    }
    // Larger hex magnitudes fall back to strtod, which reads the 0x prefix as a hexadecimal
    // number.
    std::string number = "0x";
    number += digits;
    double value = strtod_c(number);
    out = negative ? -value : value;
    return true;
  }

  // -- strings and keys --

  bool parse_string(std::string& out) {
    // The opening quote may be " or ', and only the same kind closes the string, so the other kind
    // appears literally inside.
    char quote = text_[pos_++];
    while (true) {
      std::size_t run = pos_;
      while (run < text_.size()) {
        char c = text_[run];
        // Unescaped runs are copied in bulk. A raw CR or LF byte ends the run and fails, while
        // U+2028 and U+2029 pass through as ordinary bytes.
        if (c == quote || c == '\\' || c == '\n' || c == '\r')
          break;
        ++run;
      }
      out.append(text_.substr(pos_, run - pos_));
      pos_ = run;
      int c = peek();
      if (c == static_cast<unsigned char>(quote)) {
        ++pos_;
        return true;
      }
      if (c != '\\') {
        fail_here();
        return false;
      }
      ++pos_;
      if (!parse_escape(out))
        return false;
    }
  }

  bool parse_escape(std::string& out) {
    int c = peek();
    switch (c) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'v':
        out += '\v';
        break;
      // A backslash before a line terminator is a line continuation and adds nothing; \r\n is
      // consumed as one terminator.
      case '\n':
        break;
      case '\r':
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n')
          ++pos_;
        break;
      case '0':
        // \0 is allowed only when no digit follows: "\01" fails at the '1'.
        if (pos_ + 1 < text_.size() && is_digit(text_[pos_ + 1])) {
          ++pos_;
          fail_here();
          return false;
        }
        out += '\0';
        break;
      case 'x': {
        ++pos_;
        int value = 0;
        // \x takes exactly two hex digits and yields a code point below 0x100, so "\xE9" appends
        // U+00E9 as two UTF-8 bytes.
        for (int k = 0; k < 2; ++k) {
          int digit = pos_ < text_.size() ? hex_value(text_[pos_]) : -1;
          if (digit < 0) {
            fail_here();
            return false;
          }
          value = value * 16 + digit;
          ++pos_;
        }
        append_utf8(out, static_cast<char32_t>(value));
        return true;
      }
      case 'u': {
        ++pos_;
        char32_t unit = 0;
        if (!read_hex4(unit))
          return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          std::size_t pair_at = pos_;
          char32_t low = 0;
          if (pos_ + 1 < text_.size() && text_[pos_] == '\\' && text_[pos_ + 1] == 'u') {
            pos_ += 2;
            if (!read_hex4(low))
              return false;
          }
          if (low < 0xDC00 || low > 0xDFFF) {
            return fail_message(pair_at, "unpaired surrogate in \\u escape");
          }
          append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          // pos_ - 6 is the backslash of the lone low-surrogate escape.
          return fail_message(pos_ - 6, "unpaired surrogate in \\u escape");
        } else {
          append_utf8(out, unit);
        }
        return true;
      }
      default:
        if (c < 0) {
          fail_here();
          return false;
        }
        // \1 to \9 are not allowed in JSON5.
        if (c >= '1' && c <= '9') {
          fail_here();
          return false;
        }
        if (c >= 0x80) {
          std::size_t length = 0;
          char32_t cp = decode(pos_, length);
          // A backslash before U+2028 or U+2029 is a line continuation; any other escaped
          // non-ASCII character is kept as it is.
          if (cp != 0x2028 && cp != 0x2029) {
            out.append(text_.substr(pos_, length));
          }
          pos_ += length;
          return true;
        }
        out += static_cast<char>(c);
        break;
    }
    ++pos_;
    return true;
  }

  bool read_hex4(char32_t& value) {
    value = 0;
    for (int k = 0; k < 4; ++k) {
      int digit = pos_ < text_.size() ? hex_value(text_[pos_]) : -1;
      if (digit < 0) {
        fail_here();
        return false;
      }
      value = value * 16 + static_cast<char32_t>(digit);
      ++pos_;
    }
    return true;
  }

  bool parse_key(std::string& out) {
    int c = peek();
    if (c == '"' || c == '\'') {
      return parse_string(out);
    }
    bool first = true;
    while (true) {
      char32_t cp = 0;
      std::size_t at = pos_;
      if (peek() == '\\') {
        ++pos_;
        if (peek() != 'u') {
          fail_here();
          return false;
        }
        ++pos_;
        if (!read_hex4(cp))
          return false;
        if (first ? !is_id_start(cp) : !is_id_continue(cp)) {
          return fail_message(at, "invalid identifier character");
        }
        append_utf8(out, cp);
      } else {
        // A bare key ends at the first character that cannot continue it, here the end of input;
        // an empty identifier fails.
        if (pos_ >= text_.size()) {
          if (first)
            fail_here();
          return !first;
        }
        std::size_t length = 0;
        cp = decode(pos_, length);
        if (first ? !is_id_start(cp) : !is_id_continue(cp)) {
          if (first)
            fail_here();
          return !first;
        }
        out.append(text_.substr(pos_, length));
        pos_ += length;
      }
      first = false;
    }
  }

  // -- failures --

  std::nullopt_t fail_here() {
    // Only the first failure is kept, so a helper's precise offset or message is not overwritten
    // when its callers fail in turn.
    if (!failure_offset_)
      failure_offset_ = pos_;
    return std::nullopt;
  }

  bool fail_message(std::size_t at, std::string message) {
    if (!failure_offset_) {
      failure_offset_ = at;
      failure_message_ = std::move(message);
    }
    return false;
  }

  Json5Error describe_failure() const {
    Json5Error e;
    // Falls back to pos_ when no offset was recorded, and clamps the offset to the text length.
    e.offset = std::min(failure_offset_.value_or(pos_), text_.size());
    for (std::size_t i = 0; i < e.offset;) {
      std::size_t length = 1;
      char32_t c = decode(i, length);
      // A new line starts at LF, U+2028, U+2029 or a lone CR; in "a\r\nb" the CR adds a column and
      // the LF starts the next line.
      if (c == '\n' || c == 0x2028 || c == 0x2029 ||
          (c == '\r' && !(i + 1 < text_.size() && text_[i + 1] == '\n'))) {
        ++e.line;
        e.column = 1;
      } else {
        ++e.column;
      }
      i += length;
    }
    std::string what = failure_message_;
    // A UTF-8 failure always carries a message, so the invalid byte is never decoded here.
    if (what.empty()) {
      if (e.offset >= text_.size()) {
        what = "invalid end of input";
      } else {
        std::size_t length = 0;
        char32_t c = decode(e.offset, length);
        char name[16];
        // Printable ASCII is shown quoted, anything else as U+XXXX; a tab appears as U+0009.
        if (c >= 0x20 && c < 0x7F) {
          std::snprintf(name, sizeof name, "'%c'", static_cast<char>(c));
        } else {
          std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
        }
        what = std::string("invalid character ") + name;
      }
    }
    e.message =
        what + " at line " + std::to_string(e.line) + ", column " + std::to_string(e.column);
    return e;
  }

  std::string_view text_;
  std::size_t max_depth_;
  std::size_t pos_ = 0;
  // Set only by the first failure; empty means the failure point is wherever pos_ stands when
  // describe_failure runs.
  std::optional<std::size_t> failure_offset_;
  // Empty unless a helper gave a specific message; describe_failure then names the character at
  // the offset instead.
  std::string failure_message_;
};

}  // namespace

std::optional<nlohmann::json> parse_json5(std::string_view text, Json5Error* error,
                                          std::size_t max_depth) {
  try {
    // The parser's allocations of values, strings and stack frames may throw. The exception
    // becomes a failed parse with only the message set.
    return Parser(text, max_depth).parse(error);
  } catch (const std::exception& e) {
    // Only running out of memory can get here.
    if (error != nullptr) {
      error->message = e.what();
    }
    return std::nullopt;
  }
}

}  // namespace studio::runtime
