// Readers of what the runtime CLI and remote shells print: JSON taken out of CLI output, the
// output cleaning, the condensed gateway failure, the status table and the remote health lines.
#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "common/text.hpp"
#include "dashboard/machine_health.hpp"
#include "dashboard/status_query.hpp"
#include "fuzz_target.hpp"
#include "runtime/cli_output.hpp"
#include "runtime/gateway_output.hpp"

namespace {

using studio::fuzz::expect;

// Printable ASCII only, so that it cannot end a line or a table cell.
std::string plain_cell(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 40)) {
    if (c > ' ' && c < 0x7f) {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// What is found in output is found again in its own JSON text, and again behind log lines that
// hold no bracket: the first complete value wins. A report object is found again behind a log
// line holding a small array.
STUDIO_FUZZ_TARGET(cli_json) {
  if (auto object = studio::runtime::parse_cli_json_object(input)) {
    expect(object->is_object(), "the report search finds only an object");
    auto behind_array =
        studio::runtime::parse_cli_json_object("Loaded plugins: []\n" + object->dump());
    expect(behind_array && *behind_array == *object, "a log line's array changes nothing");
  }
  auto value = studio::runtime::parse_cli_json_output(input);
  if (!value) {
    expect(value.error() == "Tessoran command returned empty output" ||
               value.error() == "failed to parse JSON from Tessoran output",
           "a failure is one of the two texts");
    return;
  }
  const std::string text = value->dump();
  auto again = studio::runtime::parse_cli_json_output(text);
  expect(again && *again == *value, "a value is found again in its own text");
  if (value->is_structured()) {
    auto behind_logs =
        studio::runtime::parse_cli_json_output("starting gateway call\n" + text + "\ndone.");
    expect(behind_logs && *behind_logs == *value, "log lines around the value change nothing");
  }
}

// Cleaning leaves no escape and no carriage return, only trimmed non-empty lines, and cleaning
// clean text changes nothing.
STUDIO_FUZZ_TARGET(cli_clean) {
  const std::string stripped = studio::runtime::strip_ansi_escapes(input);
  expect(stripped.find('\x1b') == std::string::npos, "no escape survives stripping");
  const std::string clean = studio::runtime::normalize_cli_output(input);
  expect(clean.find('\x1b') == std::string::npos && clean.find('\r') == std::string::npos,
         "clean text holds no escape and no carriage return");
  for (std::string_view line : studio::split_fields(clean, '\n')) {
    if (clean.empty()) {
      break;
    }
    expect(!line.empty() && studio::trim_white_space(line) == line,
           "clean lines are trimmed and not empty");
  }
  expect(studio::runtime::normalize_cli_output(clean) == clean, "cleaning is idempotent");
}

// The condensed failure is made of lines of the cleaned output, and condensing it again changes
// nothing.
STUDIO_FUZZ_TARGET(gateway_failure) {
  const std::string condensed = studio::runtime::condense_gateway_error(input);
  const std::string clean = studio::runtime::normalize_cli_output(input);
  const auto clean_lines = studio::split_fields(clean, '\n');
  if (!condensed.empty()) {
    for (std::string_view line : studio::split_fields(condensed, '\n')) {
      expect(std::find(clean_lines.begin(), clean_lines.end(), line) != clean_lines.end(),
             "each condensed line is a line of the cleaned output");
    }
  }
  expect(studio::runtime::condense_gateway_error(condensed) == condensed,
         "condensing is idempotent");
}

// Values read from a status table are trimmed single cells; a row put in front of any text is the
// one that is read.
STUDIO_FUZZ_TARGET(status_table) {
  namespace dashboard = studio::dashboard;
  auto summary = dashboard::parse_status_text_sections(input);
  for (const auto* value : {&summary.version, &summary.dashboard, &summary.gateway,
                            &summary.gateway_health, &summary.gateway_service}) {
    if (*value) {
      expect(!(*value)->empty() && studio::trim_white_space(**value) == **value &&
                 (*value)->find('\n') == std::string::npos,
             "a value is trimmed, not empty and one line");
    }
  }
  expect(summary.gateway_service == dashboard::parse_status_text_field(input, "gateway SERVICE"),
         "labels compare without ASCII case");
  const std::string cell = plain_cell(input);
  if (!cell.empty()) {
    const std::string row = "\xe2\x94\x82 Version \xe2\x94\x82 " + cell + " \xe2\x94\x82\n";
    expect(dashboard::parse_status_text_field(row + std::string(input), "Version") == cell,
           "the first matching row is read");
  }
}

// The first line that reads gives the value, clamped to 0..100, whatever follows it.
STUDIO_FUZZ_TARGET(health_lines) {
  using studio::dashboard::parse_remote_health_output;
  studio::fuzz::Steering steering(input, 8);
  std::int64_t number = 0;
  for (int i = 0; i < 8; ++i) {
    number = (number << 8) | steering.next();
  }
  const std::string_view text = steering.text();
  auto value = parse_remote_health_output(text, "CPU");
  expect(!value || *value <= 100, "a percentage is at most 100");
  const auto clamped = static_cast<std::uint8_t>(std::clamp<std::int64_t>(number, 0, 100));
  expect(parse_remote_health_output("CPU=" + std::to_string(number) + "\n" + std::string(text),
                                    "CPU") == clamped,
         "a line in front is the one read");
  expect(parse_remote_health_output(std::string(text) + "\n  CPU= " + std::to_string(number),
                                    "CPU") == value.value_or(clamped),
         "a line after the first that reads changes nothing");
}
