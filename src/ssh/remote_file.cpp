/*
 * Builds a shell command that writes text to a remote file through a here-document with a
 * single-quoted delimiter. `heredoc_delimiter` picks a delimiter that does not occur in the text,
 * and `heredoc_write` places it around the text. For example, prefix "EOF" and millis 17 give
 * "EOF17__", or "EOF17___X" when the text contains "EOF17__".
 */
#include "ssh/remote_file.hpp"

#include <fmt/format.h>

namespace studio::ssh {

std::string heredoc_delimiter(std::string_view prefix, std::uint64_t millis,
                              std::string_view text) {
  std::string delimiter = fmt::format("{}{}__", prefix, millis);
  while (text.find(delimiter) != std::string_view::npos)
    delimiter += "_X";
  return delimiter;
}

std::string heredoc_write(std::string_view target_word, std::string_view delimiter,
                          std::string_view text) {
  return fmt::format("cat > {} <<'{}'\n{}\n{}", target_word, delimiter, text, delimiter);
}

}  // namespace studio::ssh
