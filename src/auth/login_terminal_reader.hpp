#pragma once

// What the local login's reader thread makes of the terminal's output: lines for the session, and
// notes ahead of them for addresses, codes and prompts that are still on an unfinished line (a
// prompt waits for input without ending its line). Cursor-position queries are answered and never
// reach the session.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/utf8_stream.hpp"

namespace studio::auth {

class LoginTerminalReader {
 public:
  // `send` gets every note and line in order; `answer_cursor_query` is called once for each
  // cursor-position query (ESC "[6n") and must tell the terminal the cursor stands at row 1,
  // column 1.
  LoginTerminalReader(std::function<void(std::string)> send,
                      std::function<void()> answer_cursor_query);
  ~LoginTerminalReader();
  LoginTerminalReader(const LoginTerminalReader&) = delete;
  LoginTerminalReader& operator=(const LoginTerminalReader&) = delete;

  // Takes bytes as read from the terminal, in pieces of at most 1024 bytes. A character split
  // between reads is decoded whole; ill-formed bytes become U+FFFD. For each piece: queries are
  // answered, then notes are sent for what is new on the whole pending text (cleaned): "Open: "
  // with a login address, "Verification URL: " with a device page, "Code: " with a user code, a
  // paste prompt, and the text itself when it tells of a failed callback bind or a fall back to
  // manual paste; each only when it differs from the last note of its kind. Addresses and codes
  // are looked for only in words that are complete (followed by white space or more text), so
  // that a value cut by the end of a read never reaches the session half. Then every line
  // ended by a carriage return or line feed is sent cleaned, blank ones not at all.
  // A piece that ends no line costs about its own length however long the unfinished line has
  // grown (but for a prompt or bind-failure note, which carries the whole line); a piece that ends
  // lines costs the text it ends once.
  void feed(std::string_view bytes);

  // The end of the output: the unfinished line, cleaned, is sent when not blank.
  void finish();

  // What the detectors find on the pending text: each note's value, when there is one.
  struct Findings {
    std::optional<std::string> address;
    std::optional<std::string> device_page;
    std::optional<std::string> code;
    std::optional<std::string> prompt;
    std::optional<std::string> bind_failure;
  };

 private:
  class LineScan;
  enum NoteKind { kAddress, kDevicePage, kCode, kPrompt, kBindFailure, kNoteKinds };

  void take_piece(std::string_view piece);
  void send_notes(const Findings& found);
  void send_note(NoteKind kind, const std::string& value, std::string text);
  void send_lines();

  std::function<void(std::string)> send_;
  std::function<void()> answer_cursor_query_;
  Utf8StreamDecoder decoder_;
  // The text since the last line break.
  std::string pending_;
  // What was already cleaned and searched of `pending_`.
  std::unique_ptr<LineScan> line_;
  std::array<std::string, kNoteKinds> last_notes_;
};

}  // namespace studio::auth
