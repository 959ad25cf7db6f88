/*
 * Parses reply text into a ReplyJson tree with a strict recursive-descent reader. One Parser moves
 * a single cursor, pos_, over the text: each parse_ method starts on the first character of its
 * construct and leaves the cursor just past its end. The helpers return an empty string on success
 * and the failure text otherwise, mostly ending in "at offset N", where N is where the cursor
 * stopped. Object members keep their text order, repeated keys included, and numbers are sorted
 * into unsigned, negative and floating-point kinds.
 */
#include "records/reply_json.hpp"

#include <fmt/format.h>

#include <charconv>

#include "common/utf8.hpp"

namespace studio::records {
namespace {

class Parser {
 public:
  // Only a view is held, so the text must outlive the parser.
  explicit Parser(std::string_view text) : text_(text) {}

  // Blanks may surround the single value, but anything else after it fails as "trailing
  // characters" with no offset, so "{} x" is refused while "{} " is accepted. Empty text fails
  // with "EOF while parsing a value at offset 0".
  Result<ReplyJson> document() {
    skip_blanks();
    ReplyJson value;
    if (auto err = parse_value(value, 1); !err.empty()) {
      return fail(std::move(err));
    }
    skip_blanks();
    if (pos_ != text_.size()) {
      return fail("trailing characters");
    }
    return value;
  }

 private:
  // Only space, tab, line feed and carriage return count as blanks.
  void skip_blanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  std::string error(std::string_view what) const {
    return fmt::format("{} at offset {}", what, pos_);
  }

  // substr stops at the end of the text, so a cut-off word compares unequal and the cursor stays
  // put. Nothing after the word is checked, so "nullx" leaves the x for the caller.
  bool take_literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) == word) {
      pos_ += word.size();
      return true;
    }
    return false;
  }

  // Returns an empty string on success, the failure otherwise.
  std::string parse_value(ReplyJson& out, int depth) {
    if (at_end()) {
      return error("EOF while parsing a value");
    }
    char c = peek();
    switch (c) {
      case 'n':
        if (take_literal("null")) {
          out.kind = JsonKind::Null;
          return {};
        }
        // The cursor has not moved, so "nul" reports the offset of its n.
        return error("expected ident");
      case 't':
        if (take_literal("true")) {
          out.kind = JsonKind::Boolean;
          out.boolean = true;
          return {};
        }
        return error("expected ident");
      case 'f':
        if (take_literal("false")) {
          out.kind = JsonKind::Boolean;
          out.boolean = false;
          return {};
        }
        return error("expected ident");
      case '"':
        out.kind = JsonKind::String;
        return parse_string(out.text);
      case '[':
        return parse_array(out, depth);
      case '{':
        return parse_object(out, depth);
      default:
        // A number may only begin with a minus sign or a digit, so "+1" and ".5" fail as expected
        // value.
        if (c == '-' || (c >= '0' && c <= '9')) {
          return parse_number(out);
        }
        return error("expected value");
    }
  }

  std::string parse_array(ReplyJson& out, int depth) {
    // document starts at depth 1 and each nested value adds one, so containers nested more than
    // kReplyDepthLimit deep are refused; this failure carries no offset.
    if (depth > kReplyDepthLimit) {
      return "recursion limit exceeded";
    }
    out.kind = JsonKind::Array;
    ++pos_;
    skip_blanks();
    // The empty list is taken before the loop, because the loop always parses a value first; so
    // "[1,]" fails with expected value at its closing bracket.
    if (!at_end() && peek() == ']') {
      ++pos_;
      return {};
    }
    while (true) {
      skip_blanks();
      // The element is added before it is parsed so that the nested call fills it in place. The
      // reference stays valid because deeper values only grow their own vectors.
      ReplyJson& element = out.elements.emplace_back();
      if (auto err = parse_value(element, depth + 1); !err.empty()) {
        return err;
      }
      skip_blanks();
      if (at_end()) {
        return error("EOF while parsing a list");
      }
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ']') {
        ++pos_;
        return {};
      }
      return error("expected `,` or `]`");
    }
  }

  std::string parse_object(ReplyJson& out, int depth) {
    if (depth > kReplyDepthLimit) {
      return "recursion limit exceeded";
    }
    out.kind = JsonKind::Object;
    ++pos_;
    skip_blanks();
    if (!at_end() && peek() == '}') {
      ++pos_;
      return {};
    }
    while (true) {
      skip_blanks();
      // This also refuses a trailing comma, as in {"a":1,}.
      if (at_end() || peek() != '"') {
        return error("key must be a string");
      }
      // Repeated keys are appended, not merged; the record reader then refuses a repeated field
      // key.
      auto& member = out.members.emplace_back();
      if (auto err = parse_string(member.key); !err.empty()) {
        return err;
      }
      skip_blanks();
      if (at_end() || peek() != ':') {
        return error("expected `:`");
      }
      ++pos_;
      skip_blanks();
      if (auto err = parse_value(member.value, depth + 1); !err.empty()) {
        return err;
      }
      skip_blanks();
      if (at_end()) {
        return error("EOF while parsing an object");
      }
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == '}') {
        ++pos_;
        return {};
      }
      return error("expected `,` or `}`");
    }
  }

  // Exactly four hex digits of either case are required, and the cursor moves only when all four
  // parse.
  bool read_hex4(std::uint32_t& value) {
    if (pos_ + 4 > text_.size()) {
      return false;
    }
    auto [ptr, ec] = std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, value, 16);
    if (ec != std::errc() || ptr != text_.data() + pos_ + 4) {
      return false;
    }
    pos_ += 4;
    return true;
  }

  std::string parse_string(std::string& out) {
    ++pos_;  // opening quote
    while (true) {
      if (at_end()) {
        return error("EOF while parsing a string");
      }
      unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return {};
      }
      if (c < 0x20) {
        return error("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c == '\\') {
        ++pos_;
        if (at_end()) {
          return error("EOF while parsing a string");
        }
        char e = peek();
        ++pos_;
        switch (e) {
          case '"':
            out.push_back('"');
            break;
          case '\\':
            out.push_back('\\');
            break;
          case '/':
            out.push_back('/');
            break;
          case 'b':
            out.push_back('\b');
            break;
          case 'f':
            out.push_back('\f');
            break;
          case 'n':
            out.push_back('\n');
            break;
          case 'r':
            out.push_back('\r');
            break;
          case 't':
            out.push_back('\t');
            break;
          case 'u': {
            std::uint32_t cp = 0;
            if (!read_hex4(cp)) {
              return error("invalid escape");
            }
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              std::uint32_t low = 0;
              if (!take_literal("\\u") || !read_hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                return error("lone leading surrogate in hex escape");
              }
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
              return error("lone trailing surrogate in hex escape");
            }
            append_utf8(out, static_cast<char32_t>(cp));
            break;
          }
          default:
            return error("invalid escape");
        }
        continue;
      }
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++pos_;
        continue;
      }
      // Unlike the string writer, which replaces bad bytes, the parser refuses invalid UTF-8.
      std::size_t len = utf8_sequence_length(text_, pos_);
      if (len == 0) {
        return error("invalid unicode code point");
      }
      out.append(text_.substr(pos_, len));
      pos_ += len;
    }
  }

  // The grammar is checked by hand first, then the whole span is converted. Without a point or an
  // exponent the span is tried as a 64-bit integer, signed when it starts with a minus, so "-0"
  // becomes the negative kind holding 0.
  std::string parse_number(ReplyJson& out) {
    std::size_t start = pos_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      ++pos_;
    }
    auto digit = [&] { return !at_end() && peek() >= '0' && peek() <= '9'; };
    if (!digit()) {
      return error("invalid number");
    }
    // A leading zero must stand alone: "0" and "0.5" pass, "01" fails.
    if (peek() == '0') {
      ++pos_;
      if (digit()) {
        return error("invalid number");
      }
    } else {
      while (digit()) {
        ++pos_;
      }
    }
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      is_float = true;
      ++pos_;
      if (!digit()) {
        return error("invalid number");
      }
      while (digit()) {
        ++pos_;
      }
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) {
        ++pos_;
      }
      if (!digit()) {
        return error("invalid number");
      }
      while (digit()) {
        ++pos_;
      }
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    if (!is_float) {
      if (negative) {
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(first, last, v);
        if (ec == std::errc() && p == last) {
          out.kind = JsonKind::Negative;
          out.negative_value = v;
          return {};
        }
      } else {
        std::uint64_t v = 0;
        auto [p, ec] = std::from_chars(first, last, v);
        if (ec == std::errc() && p == last) {
          out.kind = JsonKind::Unsigned;
          out.unsigned_value = v;
          return {};
        }
      }
      // Integers too large for 64 bits are read as floating-point numbers.
    }
    // An integer too large for its 64-bit type lands here, so 18446744073709551616 becomes the
    // float 1.8446744073709552e19.
    double v = 0;
    auto [p, ec] = std::from_chars(first, last, v);
    // A value beyond the range of double, such as 1e400, is refused here instead of being stored.
    if (ec == std::errc::result_out_of_range) {
      return error("number out of range");
    }
    if (ec != std::errc() || p != last) {
      return error("invalid number");
    }
    out.kind = JsonKind::Float;
    out.float_value = v;
    return {};
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

Result<ReplyJson> parse_reply_json(std::string_view text) {
  return Parser(text).document();
}

}  // namespace studio::records
