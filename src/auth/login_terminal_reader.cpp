#include "auth/login_terminal_reader.hpp"

#include <algorithm>

#include "auth/login_output.hpp"
#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "runtime/cli_output.hpp"

namespace studio::auth {

namespace {

constexpr std::size_t kPieceBytes = 1024;
constexpr std::string_view kCursorQuery = "\x1b[6n";
constexpr std::array<std::string_view, 2> kBindFailurePhrases{"failed to bind http://127.0.0.1:",
                                                              "falling back to manual paste"};
constexpr auto npos = std::string::npos;
const std::string kLoginPagePrefix = "https://" + std::string(kDeviceLoginDomain) + "/login/device";
const std::string kDevicePagePrefix = "https://" + std::string(kDeviceLoginDomain) + "/device";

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

// The detectors run over the whole pending text at once: for a piece that ends lines, whose
// pending text is looked at once and then let go.
LoginTerminalReader::Findings whole_text_findings(const std::string& pending) {
  LoginTerminalReader::Findings found;
  std::string cleaned = runtime::normalize_cli_output(pending);
  if (cleaned.empty()) {
    return found;
  }
  std::string settled = settled_text(pending, cleaned);
  found.address = find_auth_url(settled);
  found.device_page = find_device_verification_url(settled);
  found.code = find_device_code(settled);
  found.prompt = find_paste_prompt(cleaned);
  std::string lower = ascii_lower(cleaned);
  if (std::any_of(kBindFailurePhrases.begin(), kBindFailurePhrases.end(),
                  [&](std::string_view phrase) { return lower.find(phrase) != npos; })) {
    found.bind_failure = std::move(cleaned);
  }
  return found;
}

// Where `needle` first stands in a text that grows only at its end. Each call searches only what
// was added since the last one, plus the bytes an occurrence can straddle.
class FirstOccurrence {
 public:
  explicit FirstOccurrence(std::string_view needle) : needle_(needle) {}

  // Searches `text` up to `end`.
  void advance(std::string_view text, std::size_t end) {
    if (at_ != npos || end <= searched_) {
      return;
    }
    std::size_t from = searched_ >= needle_.size() ? searched_ - (needle_.size() - 1) : 0;
    at_ = text.substr(0, end).find(needle_, from);
    searched_ = end;
  }

  // Where it starts, when it lies wholly before `end`.
  std::optional<std::size_t> before(std::size_t end) const {
    if (at_ == npos || at_ + needle_.size() > end) {
      return std::nullopt;
    }
    return at_;
  }

 private:
  std::string_view needle_;
  std::size_t at_ = npos;
  std::size_t searched_ = 0;
};

template <std::size_t N>
std::array<FirstOccurrence, N> first_occurrences(const std::array<std::string_view, N>& needles) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<FirstOccurrence, N>{FirstOccurrence(needles[I])...};
  }
  (std::make_index_sequence<N>());
}

// The first run of device-code characters with a code's shape from a starting place on, in a text
// that grows only at its end; the scan goes on where it stopped. Every end it is given must fall
// on a character that is no code character (or the text's end), so that no run is judged half.
class CodeScan {
 public:
  explicit CodeScan(std::size_t from) : next_(from) {}

  void advance(std::string_view text, std::size_t end) {
    while (!found_ && next_ < end) {
      if (!is_device_code_char(text[next_])) {
        ++next_;
        continue;
      }
      std::size_t start = next_;
      while (next_ < end && is_device_code_char(text[next_])) {
        ++next_;
      }
      std::string token(text.substr(start, next_ - start));
      std::transform(token.begin(), token.end(), token.begin(),
                     [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
      if (is_device_code(token)) {
        found_ = Found{next_, std::move(token)};
      }
    }
  }

  // The code, when it ends before `end`.
  std::optional<std::string> before(std::size_t end) const {
    if (!found_ || found_->end > end) {
      return std::nullopt;
    }
    return found_->code;
  }

 private:
  struct Found {
    std::size_t end;
    std::string code;
  };
  std::size_t next_;
  std::optional<Found> found_;
};

}  // namespace

// The unfinished line as the detectors see it, kept from piece to piece, so that a line that grows
// by a piece costs only the new bytes: the line without escape sequences (`visible_`, taken in as
// the bytes come), where its trimmed text (the cleaned line) and its settled part begin and end,
// and how far each search has looked. Its findings equal whole_text_findings of the line.
class LoginTerminalReader::LineScan {
 public:
  // Raw bytes of the line taken so far.
  std::size_t taken() const { return taken_; }

  // Takes the next bytes of the line, which hold no line break.
  void take(std::string_view raw) {
    taken_ += raw.size();
    std::size_t old_size = visible_.size();
    strip_escapes(raw);
    for (std::size_t i = old_size; i < visible_.size(); ++i) {
      char c = visible_[i];
      lower_.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c);
    }
    find_white_space();
  }

  LoginTerminalReader::Findings findings() {
    LoginTerminalReader::Findings found;
    if (lead_ == npos) {
      return found;  // the cleaned line is empty
    }
    // Settled: the whole cleaned line when the output ends in white space, else the cleaned line
    // up to its last blank (nothing when it has none).
    char last = visible_.back();
    std::size_t settled_end = last == ' ' || last == '\t' ? content_end_
                              : inner_space_ != npos      ? inner_space_
                                                          : lead_;
    for (auto& search : {&https_, &http_, &login_page_, &device_page_}) {
      search->advance(visible_, settled_end);
    }
    found.address = address_at(https_, http_, settled_end, find_auth_url, auth_url_);
    found.device_page = address_at(login_page_, device_page_, settled_end,
                                   find_device_verification_url, device_page_url_);
    found.code = code(settled_end);

    for (auto& search : paste_) {
      search.advance(lower_, content_end_);
    }
    for (auto& search : bind_) {
      search.advance(lower_, content_end_);
    }
    auto in_cleaned = [&](const FirstOccurrence& search) {
      return search.before(content_end_).has_value();
    };
    bool prompt = std::any_of(paste_.begin(), paste_.end(), in_cleaned);
    bool bind = std::any_of(bind_.begin(), bind_.end(), in_cleaned);
    if (prompt || bind) {
      std::string cleaned = visible_.substr(lead_, content_end_ - lead_);
      if (prompt) {
        found.prompt = cleaned;
      }
      if (bind) {
        found.bind_failure = std::move(cleaned);
      }
    }
    return found;
  }

 private:
  // An address found by its first prefix, else by its second, cut as the one-shot detector cuts
  // it. The settled text ends before white space, so the address is whole; it is cut once and
  // kept, by where it starts.
  struct Cut {
    std::size_t at = npos;
    std::string address;
  };
  std::optional<std::string> address_at(const FirstOccurrence& preferred,
                                        const FirstOccurrence& other, std::size_t settled_end,
                                        std::optional<std::string> (*detect)(std::string_view),
                                        Cut& cut) {
    auto at = preferred.before(settled_end);
    if (!at) {
      at = other.before(settled_end);
    }
    if (!at) {
      return std::nullopt;
    }
    if (cut.at != *at) {
      std::string_view from_there = std::string_view(visible_).substr(*at, settled_end - *at);
      cut = Cut{*at, detect(from_there).value_or("")};
    }
    return cut.address;
  }

  // The first code after the first word announcing one, else the first code of the line.
  std::optional<std::string> code(std::size_t settled_end) {
    std::size_t hint_end = npos;
    for (std::size_t i = 0; i < hints_.size(); ++i) {
      hints_[i].advance(lower_, settled_end);
      if (auto at = hints_[i].before(settled_end)) {
        hint_end = std::min(hint_end, *at + kDeviceCodeHints[i].size());
      }
    }
    if (hint_end == npos) {
      return std::nullopt;
    }
    // Once a hint is found, every later one ends after it: the scan's start stays.
    if (!after_hint_) {
      after_hint_.emplace(hint_end);
    }
    after_hint_->advance(visible_, settled_end);
    if (auto code = after_hint_->before(settled_end)) {
      return code;
    }
    from_start_.advance(visible_, settled_end);
    return from_start_.before(settled_end);
  }

  // Drops escape sequences as runtime::strip_ansi_escapes does, carrying a sequence cut by the end
  // of the bytes into the next ones: ESC "[" up to a final byte from "@" to "~", or a lone ESC.
  void strip_escapes(std::string_view raw) {
    for (char c : raw) {
      switch (strip_) {
        case Strip::kText:
          break;
        case Strip::kEscape:
          if (c == '[') {
            strip_ = Strip::kSequence;
            continue;
          }
          strip_ = Strip::kText;
          break;
        case Strip::kSequence:
          if (c >= 0x40 && c <= 0x7E) {
            strip_ = Strip::kText;
          }
          continue;
      }
      if (c == '\x1b') {
        strip_ = Strip::kEscape;
      } else {
        visible_.push_back(c);
      }
    }
  }

  // Follows the new visible characters: where the line's first and last non-blank ones are, and
  // its last space or tab before the last non-blank one.
  void find_white_space() {
    while (spaced_ < visible_.size()) {
      if (std::size_t blank = white_space_at(visible_, spaced_)) {
        if (lead_ != npos && (visible_[spaced_] == ' ' || visible_[spaced_] == '\t')) {
          last_space_ = spaced_;
        }
        spaced_ += blank;
        continue;
      }
      if (lead_ == npos) {
        lead_ = spaced_;
      }
      ++spaced_;  // a byte of a character that is not white space
      content_end_ = spaced_;
      inner_space_ = last_space_;
    }
  }

  enum class Strip { kText, kEscape, kSequence };
  Strip strip_ = Strip::kText;
  std::size_t taken_ = 0;
  std::string visible_;
  std::string lower_;  // `visible_` in ASCII lower case
  std::size_t spaced_ = 0;
  std::size_t lead_ = npos;
  std::size_t content_end_ = 0;
  std::size_t last_space_ = npos;
  std::size_t inner_space_ = npos;

  FirstOccurrence https_{"https://"};
  FirstOccurrence http_{"http://"};
  FirstOccurrence login_page_{kLoginPagePrefix};
  FirstOccurrence device_page_{kDevicePagePrefix};
  Cut auth_url_;
  Cut device_page_url_;
  std::array<FirstOccurrence, kDeviceCodeHints.size()> hints_ = first_occurrences(kDeviceCodeHints);
  std::optional<CodeScan> after_hint_;
  CodeScan from_start_{0};
  std::array<FirstOccurrence, kPastePhrases.size()> paste_ = first_occurrences(kPastePhrases);
  std::array<FirstOccurrence, kBindFailurePhrases.size()> bind_ =
      first_occurrences(kBindFailurePhrases);
};

LoginTerminalReader::LoginTerminalReader(std::function<void(std::string)> send,
                                         std::function<void()> answer_cursor_query)
    : send_(std::move(send)),
      answer_cursor_query_(std::move(answer_cursor_query)),
      line_(std::make_unique<LineScan>()) {}

LoginTerminalReader::~LoginTerminalReader() = default;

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

void LoginTerminalReader::send_notes(const Findings& found) {
  if (found.address) {
    send_note(kAddress, *found.address, "Open: " + *found.address);
  }
  if (found.device_page) {
    send_note(kDevicePage, *found.device_page, "Verification URL: " + *found.device_page);
  }
  if (found.code) {
    send_note(kCode, *found.code, "Code: " + *found.code);
  }
  if (found.prompt) {
    send_note(kPrompt, *found.prompt, *found.prompt);
  }
  if (found.bind_failure) {
    send_note(kBindFailure, *found.bind_failure, *found.bind_failure);
  }
}

void LoginTerminalReader::take_piece(std::string_view piece) {
  // Only the new text, and the few bytes before it that a query can straddle, are looked at.
  std::size_t changed_from = pending_.size();
  pending_ += decoder_.feed(piece);
  std::size_t from = changed_from - std::min(changed_from, kCursorQuery.size() - 1);
  for (std::size_t at; (at = pending_.find(kCursorQuery, from)) != npos;) {
    pending_.erase(at, kCursorQuery.size());
    answer_cursor_query_();
    changed_from = std::min(changed_from, at);
    from = at - std::min(at, kCursorQuery.size() - 1);
  }

  if (pending_.find_first_of("\r\n", changed_from) != npos) {
    send_notes(whole_text_findings(pending_));
    send_lines();
    // The next line starts unscanned; a scan that took nothing yet serves as it is.
    if (line_->taken() != 0) {
      line_ = std::make_unique<LineScan>();
    }
    return;
  }
  // A removed query that reached into the scanned text changed it: it is scanned anew.
  if (changed_from < line_->taken()) {
    line_ = std::make_unique<LineScan>();
  }
  line_->take(std::string_view(pending_).substr(line_->taken()));
  send_notes(line_->findings());
}

void LoginTerminalReader::send_lines() {
  std::size_t start = 0;
  for (std::size_t end; (end = pending_.find_first_of("\r\n", start)) != npos; start = end + 1) {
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
  line_ = std::make_unique<LineScan>();
  if (!rest.empty()) {
    send_(std::move(rest));
  }
}

}  // namespace studio::auth
