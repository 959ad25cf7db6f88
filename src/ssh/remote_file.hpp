#pragma once

// The one way text is shipped to a file on a remote host: a quoted here-document inside the
// remote shell command, so that nothing in the text is expanded and no second transfer is needed.

#include <cstdint>
#include <string>
#include <string_view>

namespace studio::ssh {

// "<prefix><millis>__", with "_X" added while `text` holds it anywhere, so that no line of the
// text can end the here-document early.
std::string heredoc_delimiter(std::string_view prefix, std::uint64_t millis, std::string_view text);

// The shell lines `cat > <target_word> <<'<delimiter>'`, `text` unchanged, and the delimiter. The
// file receives the text and one line feed. `target_word` is placed as written: the caller quotes
// it for the shell.
std::string heredoc_write(std::string_view target_word, std::string_view delimiter,
                          std::string_view text);

}  // namespace studio::ssh
