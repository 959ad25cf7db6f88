#include "auth/login_terminal_reader.hpp"

#include <algorithm>

#include "auth/login_output.hpp"
#include "common/unicode_case.hpp"
#include "runtime/cli_output.hpp"

namespace studio::auth {

namespace {

constexpr std::size_t kPieceBytes = 1024;
constexpr std::string_view kCursorQuery = "\x1b[6n";

// The cleaned text without a last word that may still grow: when the output so far does not end
// in white space, its last word may be cut by the end of a read (an address or a code printed in
// two writes, or split by a piece boundary), and a note must not carry half of it.
std::string settled_text(const std::string& pending, const std::string& cleaned) {
  std::string visible = runtime::strip_ansi_escapes(pending);
  if (visible.empty() || std::string_view(" \t\r\n").find(visible.back()) != std::string::npos) {
    return cleaned;
  }
  std::size_t last_break = cleaned.find_last_of(" \t\n");
  return last_break == std::string::npos ? std::string() : cleaned.substr(0, last_break);
}

}  // namespace

LoginTerminalReader::LoginTerminalReader(std::function<void(std::string)> send,
                                         std::function<void()> answer_cursor_query)
    : send_(std::move(send)), answer_cursor_query_(std::move(answer_cursor_query)) {}

void LoginTerminalReader::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t size = std::min(bytes.size(), kPieceBytes);
    take_piece(bytes.substr(0, size));
    bytes.remove_prefix(size);
  }
}

void LoginTerminalReader::send_note(NoteKind kind, const std::string& value, std::string text) {
  if (last_notes_[kind] == value) {
    return;
  }
  last_notes_[kind] = value;
  send_(std::move(text));
}

void LoginTerminalReader::take_piece(std::string_view piece) {
  pending_ += decoder_.feed(piece);
  for (std::size_t at; (at = pending_.find(kCursorQuery)) != std::string::npos;) {
    pending_.erase(at, kCursorQuery.size());
    answer_cursor_query_();
  }

  std::string cleaned = runtime::normalize_cli_output(pending_);
  if (!cleaned.empty()) {
    std::string settled = settled_text(pending_, cleaned);
    if (auto address = find_auth_url(settled)) {
      send_note(kAddress, *address, "Open: " + *address);
    }
    if (auto page = find_device_verification_url(settled)) {
      send_note(kDevicePage, *page, "Verification URL: " + *page);
    }
    if (auto code = find_device_code(settled)) {
      send_note(kCode, *code, "Code: " + *code);
    }
    if (auto prompt = find_paste_prompt(cleaned)) {
      send_note(kPrompt, *prompt, *prompt);
    }
    std::string lower = ascii_lower(cleaned);
    if (lower.find("failed to bind http://127.0.0.1:") != std::string::npos ||
        lower.find("falling back to manual paste") != std::string::npos) {
      send_note(kBindFailure, cleaned, cleaned);
    }
  }

  std::size_t start = 0;
  for (std::size_t end; (end = pending_.find_first_of("\r\n", start)) != std::string::npos;
       start = end + 1) {
    std::string line =
        runtime::normalize_cli_output(std::string_view(pending_).substr(start, end - start));
    if (!line.empty()) {
      send_(std::move(line));
    }
  }
  pending_.erase(0, start);
}

void LoginTerminalReader::finish() {
  pending_ += decoder_.finish();
  std::string rest = runtime::normalize_cli_output(pending_);
  pending_.clear();
  if (!rest.empty()) {
    send_(std::move(rest));
  }
}

}  // namespace studio::auth
