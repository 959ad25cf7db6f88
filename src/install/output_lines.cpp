/*
 * Keeps the unfinished tail of a stream between feed calls and hands out each complete line with
 * its end trimmed; finish flushes the tail.
 */
#include "install/output_lines.hpp"

namespace studio::install {

namespace {

std::string_view without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
    line.remove_suffix(1);
  }
  return line;
}

}  // namespace

void OutputLineSplitter::feed(std::string_view text, const LineHandler& on_line) {
  std::size_t start = 0;
  for (std::size_t lf = text.find('\n'); lf != std::string_view::npos;
       lf = text.find('\n', start)) {
    std::string_view piece = text.substr(start, lf - start);
    // With no held tail the piece is passed straight through: feeding "ab" then "c\r\nd" hands out
    // "abc" and holds "d".
    if (pending_.empty()) {
      on_line(without_line_end(piece));
    } else {
      pending_.append(piece);
      on_line(without_line_end(pending_));
      pending_.clear();
    }
    start = lf + 1;
  }
  pending_.append(text.substr(start));
}

void OutputLineSplitter::finish(const LineHandler& on_line) {
  if (!pending_.empty()) {
    std::string last = std::move(pending_);
    pending_.clear();
    on_line(without_line_end(last));
  }
}

}  // namespace studio::install
