/*
 * Strips terminal control from CLI output in two passes: the first drops ESC sequences and turns
 * each carriage return into a line feed, the second trims each line and keeps only the non-empty
 * ones.
 */
#include "exec/ssh_cli_output.hpp"

#include "exec/ssh_internal.hpp"

namespace studio::exec::ssh_detail {

std::string clean_cli_output(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // An ESC that is not followed by '[' drops only itself.
    if (c == '\x1b') {
      if (i + 1 < text.size() && text[i + 1] == '[') {
        // A control sequence runs to its final byte, '@' to '~'; one cut short runs to the end.
        std::size_t end = i + 2;
        while (end < text.size() && !(text[end] >= '@' && text[end] <= '~'))
          ++end;
        i = end;
      }
      continue;
    }
    plain.push_back(c == '\r' ? '\n' : c);
  }
  std::string cleaned;
  std::size_t start = 0;
  // The <= gives one last pass for the text after the final line feed; "OK\r\n" becomes "OK\n\n",
  // whose lines "OK", "" and "" leave just "OK".
  while (start <= plain.size()) {
    std::size_t end = plain.find('\n', start);
    if (end == std::string::npos)
      end = plain.size();
    std::string_view line = trim_white(std::string_view(plain).substr(start, end - start));
    if (!line.empty()) {
      if (!cleaned.empty())
        cleaned.push_back('\n');
      cleaned.append(line);
    }
    start = end + 1;
  }
  return cleaned;
}

}  // namespace studio::exec::ssh_detail
