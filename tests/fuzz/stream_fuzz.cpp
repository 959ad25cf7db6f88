// The UTF-8 stream decoder and the line splitter behind it, fed the same bytes in random cuts.
#include <string>
#include <vector>

#include "common/utf8.hpp"
#include "common/utf8_stream.hpp"
#include "fuzz_target.hpp"
#include "runtime/step_scripts.hpp"

namespace {

using studio::fuzz::expect;

struct StreamOutcome {
  std::string text;
  std::vector<std::string> lines;
  std::vector<std::string> trimmed_lines;
};

// What comes out of one stream fed in the given pieces.
StreamOutcome read_stream(const std::vector<std::string_view>& pieces) {
  StreamOutcome out;
  studio::Utf8StreamDecoder decoder;
  studio::runtime::ScriptLineSplitter lines(
      [&out](std::string_view line) { out.lines.emplace_back(line); });
  studio::runtime::ScriptLineSplitter trimmed(
      [&out](std::string_view line) { out.trimmed_lines.emplace_back(line); }, true);
  auto pass_on = [&](const std::string& decoded) {
    out.text += decoded;
    lines.feed(decoded);
    trimmed.feed(decoded);
  };
  for (std::string_view piece : pieces) {
    pass_on(decoder.feed(piece));
  }
  pass_on(decoder.finish());
  lines.finish();
  trimmed.finish();
  return out;
}

}  // namespace

// Cutting the bytes anywhere changes neither the text nor the lines; the text is the whole input
// decoded at once, and it is well-formed UTF-8 however ill-formed the input.
STUDIO_FUZZ_TARGET(utf8_lines) {
  studio::fuzz::Steering steering(input, 32);
  const std::string_view bytes = steering.text();
  const StreamOutcome whole = read_stream({bytes});
  const StreamOutcome cut = read_stream(studio::fuzz::cut_into_pieces(bytes, steering));
  expect(studio::is_valid_utf8(whole.text), "the decoded text is UTF-8");
  expect(whole.text == studio::utf8_lossy(bytes), "the stream decodes as the whole text does");
  expect(cut.text == whole.text, "cuts do not change the text");
  expect(cut.lines == whole.lines, "cuts do not change the lines");
  expect(cut.trimmed_lines == whole.trimmed_lines, "cuts do not change the trimmed last line");
  for (const std::string& line : whole.lines) {
    expect(line.find('\n') == std::string::npos, "a line holds no line feed");
  }
}
