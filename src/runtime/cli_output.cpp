/*
 * Turns raw terminal output of the runtime CLI and scripts into plain text and finds JSON inside
 * it. strip_ansi_escapes feeds normalize_cli_output, which callers apply to each stream before
 * join_outputs merges them. parse_cli_json_output and parse_cli_json_object share one search: the
 * whole text first, then each opening bracket in turn, read by parse_json_prefix.
 */
#include "runtime/cli_output.hpp"

#include <fmt/format.h>

#include "common/text.hpp"
#include "common/utf8.hpp"

namespace studio::runtime {

namespace {

constexpr char kEscape = '\x1B';

// Reads one strict JSON value starting at the first character of `text`; what follows the value is
// not looked at.
std::optional<nlohmann::json> parse_json_prefix(std::string_view text) {
  nlohmann::json value;
  // The DOM builder is made with exceptions off, so a syntax error marks the value discarded
  // instead of throwing.
  nlohmann::detail::json_sax_dom_parser<nlohmann::json> sax(value, false);
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &sax,
                                      nlohmann::json::input_format_t::json, /*strict=*/false);
  if (!ok || value.is_discarded()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::string strip_ansi_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Plain text up to the next escape goes over in one piece.
    std::size_t escape = text.find(kEscape, i);
    out.append(text.substr(i, escape == std::string_view::npos ? text.npos : escape - i));
    if (escape == std::string_view::npos) {
      break;
    }
    i = escape;
    // Only ESC "[" has a body to skip; e.g. "\x1B[31mred" scans '3' and '1', stops at 'm' (0x6D),
    // so i lands on 'r' and "red" remains.
    if (i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7E)) {
        ++j;
      }
      // An unfinished sequence swallows the rest of the text rather than leaving its bytes behind.
      i = j < text.size() ? j + 1 : text.size();
    } else {
      ++i;
    }
  }
  return out;
}

std::string normalize_cli_output(std::string_view text) {
  std::string cleaned = strip_ansi_escapes(text);
  for (char& c : cleaned) {
    // Done after stripping, so a carriage return inside a control sequence goes with it, and a
    // progress bar redrawn with "\r" gives one line per redraw.
    if (c == '\r') {
      c = '\n';
    }
  }
  std::string out;
  for (std::string_view line : collect_trimmed_lines(cleaned)) {
    if (!out.empty()) {
      out += '\n';
    }
    out += line;
  }
  return out;
}

std::string join_outputs(std::string_view stdout_text, std::string_view stderr_text) {
  std::string joined;
  for (std::string_view text : collect_non_empty_texts(stdout_text, stderr_text)) {
    if (!joined.empty()) {
      joined += '\n';
    }
    joined += text;
  }
  return joined;
}

std::string exit_code_failure(std::string_view what, std::int32_t exit_code,
                              std::string_view detail) {
  std::string text = fmt::format("{} (exit code: {})", what, exit_code);
  // An empty detail leaves the text ending at the parenthesis, e.g. ("bash command failed", 2, "")
  // gives "bash command failed (exit code: 2)".
  if (!detail.empty()) {
    text += ". ";
    text += detail;
  }
  return text;
}

std::string join_process_output(std::string_view stdout_bytes, std::string_view stderr_bytes) {
  std::string out_text = utf8_lossy(stdout_bytes);
  std::string err_text = utf8_lossy(stderr_bytes);
  return join_outputs(trim_white_space(out_text), trim_white_space(err_text));
}

namespace {

// The whole trimmed text when it is strict JSON that `wanted` accepts, else the first complete
// value starting at one of `openers`.
template <class Wanted>
Result<nlohmann::json> search_cli_json(std::string_view text, std::string_view openers,
                                       Wanted wanted) {
  std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) {
    return fail("Tessoran command returned empty output");
  }
  nlohmann::json whole = nlohmann::json::parse(trimmed, nullptr, false);
  if (!whole.is_discarded() && wanted(whole)) {
    return whole;
  }
  // Every occurrence of an opener is tried, each search starting one past the last, so a bracket
  // opening broken text does not hide a later valid value; with "{" as the only opener the value
  // found is always an object, so wanted is not asked again.
  for (std::size_t at = trimmed.find_first_of(openers); at != std::string_view::npos;
       at = trimmed.find_first_of(openers, at + 1)) {
    if (auto value = parse_json_prefix(trimmed.substr(at))) {
      return std::move(*value);
    }
  }
  return fail("failed to parse JSON from Tessoran output");
}

}  // namespace

Result<nlohmann::json> parse_cli_json_output(std::string_view text) {
  return search_cli_json(text, "{[", [](const nlohmann::json&) { return true; });
}

Result<nlohmann::json> parse_cli_json_object(std::string_view text) {
  return search_cli_json(text, "{", [](const nlohmann::json& value) { return value.is_object(); });
}

}  // namespace studio::runtime
