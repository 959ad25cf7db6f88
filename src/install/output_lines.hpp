#pragma once

// Cuts one output stream that arrives in pieces into lines.

#include <functional>
#include <string>
#include <string_view>

namespace studio::install {

// A line ends at a line feed; every carriage return and line feed at its end is removed. Text after
// the last line feed waits for the next piece, and finish() hands it out as the last line.
class OutputLineSplitter {
 public:
  using LineHandler = std::function<void(std::string_view line)>;

  void feed(std::string_view text, const LineHandler& on_line);
  void finish(const LineHandler& on_line);

 private:
  std::string pending_;
};

}  // namespace studio::install
