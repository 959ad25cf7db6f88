#include "auth/login_terminal_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace studio::auth {
namespace {

struct Reading {
  std::vector<std::string> sent;
  int cursor_answers = 0;
  LoginTerminalReader reader{[this](std::string text) { sent.push_back(std::move(text)); },
                             [this] { ++cursor_answers; }};
};

using Texts = std::vector<std::string>;

constexpr std::string_view kNoteKinds[] = {"Open: ", "Verification URL: ", "Code: "};

TEST(LoginTerminalReader, SendsNotesBeforeLinesAndOnlyNewValues) {
  Reading r;
  r.reader.feed("Open this URL:\r\nhttps://auth.test/a\r\n");
  r.reader.feed("https://auth.test/a\n");  // printed again: no further note
  r.reader.feed("https://auth.test/b\n");
  r.reader.feed("https://auth.test/a\n");  // back to the first: noted again
  EXPECT_EQ(r.sent,
            (Texts{"Open: https://auth.test/a", "Open this URL:", "https://auth.test/a",
                   "https://auth.test/a", "Open: https://auth.test/b", "https://auth.test/b",
                   "Open: https://auth.test/a", "https://auth.test/a"}));
}

TEST(LoginTerminalReader, NotesAPromptWithoutALineEndAndTheBindFailure) {
  Reading r;
  r.reader.feed(
      "failed to bind http://127.0.0.1:1455 (EADDRINUSE); falling back to manual paste\n");
  r.reader.feed("\x1b[32mPaste the redirect URL here: \x1b[0m");
  EXPECT_EQ(
      r.sent,
      (Texts{"Open: http://127.0.0.1:1455",
             "failed to bind http://127.0.0.1:1455 (EADDRINUSE); falling back to manual paste",
             "failed to bind http://127.0.0.1:1455 (EADDRINUSE); falling back to manual paste",
             "Paste the redirect URL here:"}));
  r.reader.finish();
  EXPECT_EQ(r.sent.back(), "Paste the redirect URL here:");
}

TEST(LoginTerminalReader, DeviceNotes) {
  Reading r;
  r.reader.feed(
      "First copy your one-time code: WDJB-MJHT\nThen open https://github.com/login/device:\n");
  EXPECT_EQ(r.sent, (Texts{"Open: https://github.com/login/device:",
                           "Verification URL: https://github.com/login/device", "Code: WDJB-MJHT",
                           "First copy your one-time code: WDJB-MJHT",
                           "Then open https://github.com/login/device:"}));
}

TEST(LoginTerminalReader, AnswersCursorQueriesEvenWhenSplit) {
  Reading r;
  r.reader.feed("\x1b[6nab\x1b[");
  r.reader.feed("6ncd\n");
  EXPECT_EQ(r.cursor_answers, 2);
  EXPECT_EQ(r.sent, (Texts{"abcd"}));
}

TEST(LoginTerminalReader, LinesEndAtEitherBreakBlankOnesAreDropped) {
  Reading r;
  r.reader.feed("one\rtwo\r\n\n   \nthr");
  r.reader.feed("ee\nunfinished");
  EXPECT_EQ(r.sent, (Texts{"one", "two", "three"}));
  r.reader.finish();
  EXPECT_EQ(r.sent.back(), "unfinished");
}

TEST(LoginTerminalReader, CarriesACharacterSplitBetweenReads) {
  Reading r;
  std::string text = "成功 done\n";
  r.reader.feed(text.substr(0, 2));
  r.reader.feed(text.substr(2));
  r.reader.feed("bad \xFF byte\n");
  EXPECT_EQ(r.sent, (Texts{"成功 done", "bad \xEF\xBF\xBD byte"}));
}

TEST(LoginTerminalReader, HandsOnALongLineInPieces) {
  Reading r;
  std::string line(5000, 'x');
  r.reader.feed(line + "\n");
  EXPECT_EQ(r.sent, (Texts{line}));
}

TEST(LoginTerminalReader, NotesNoHalfAddressOrCode) {
  Reading r;
  r.reader.feed("Open https://auth.test/oauth/auth");
  r.reader.feed("orize?state=S");
  r.reader.feed(" then paste. Code: WDJB-MJ");
  r.reader.feed("HT\n");
  EXPECT_EQ(r.sent, (Texts{"Open: https://auth.test/oauth/authorize?state=S", "Code: WDJB-MJHT",
                           "Open https://auth.test/oauth/authorize?state=S then paste. Code: "
                           "WDJB-MJHT"}));
}

// A long line of a login dialogue that ends in a prompt waiting for input, with what the reader
// must find on it wherever the reads cut it.
struct LongDialogue {
  std::string filler = [] {
    std::string text;
    while (text.size() < 128 * 1024) {
      text += "progress \x1b[2m" + std::to_string(text.size()) + "\x1b[0m 成功 ";
    }
    return text;
  }();
  std::string text = "\x1b[1mStarting\x1b[0m\r\n" + filler +
                     "Open https://auth.test/oauth/authorize?state=S\x1b[6n then enter code: "
                     "WDJB-MJHT at https://github.com/login/device " +
                     filler + "\x1b[32mPaste the redirect URL here: \x1b[0m";
  std::size_t at(std::string_view part) const { return text.find(part); }
};

// What may not depend on where reads cut the output: the lines, the notes of each kind, the
// answered queries, and the prompt the session is left with. (Notes of different kinds may come in
// another order, and a prompt seen while it is still being printed is noted as far as it goes.)
struct Outcome {
  Texts lines;
  std::map<std::string, Texts> notes;
  std::string last_prompt;
  int cursor_answers = 0;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* out) {
  *out << o.cursor_answers << " answers, prompt of " << o.last_prompt.size() << " bytes";
  for (const auto& [kind, values] : o.notes) {
    for (const auto& value : values) {
      *out << "\n  " << kind << value;
    }
  }
  for (const auto& text : o.lines) {
    *out << "\n  line " << text.substr(0, 60) << (text.size() > 60 ? "..." : "");
  }
}

// The session's view once the output has ended.
Outcome outcome_of(Reading& r) {
  r.reader.finish();
  Outcome out{{}, {}, "", r.cursor_answers};
  for (std::size_t i = 0; i < r.sent.size(); ++i) {
    const std::string& text = r.sent[i];
    bool last = i + 1 == r.sent.size();  // the unfinished line, sent at the end
    auto kind = std::find_if(std::begin(kNoteKinds), std::end(kNoteKinds),
                             [&](std::string_view k) { return text.starts_with(k); });
    if (kind != std::end(kNoteKinds)) {
      out.notes[std::string(*kind)].push_back(text.substr(kind->size()));
    } else if (!last && text.find("Paste the redirect URL") != std::string::npos) {
      out.last_prompt = text;
    } else {
      out.lines.push_back(text);
    }
  }
  return out;
}

TEST(LoginTerminalReader, FindsTheSameOnALongLineWhereverTheReadsCutIt) {
  LongDialogue d;
  Reading whole;
  whole.reader.feed(d.text);
  Outcome expected = outcome_of(whole);
  EXPECT_EQ(expected.cursor_answers, 1);
  EXPECT_EQ(expected.notes, (std::map<std::string, Texts>{
                                {"Open: ", {"https://auth.test/oauth/authorize?state=S"}},
                                {"Verification URL: ", {"https://github.com/login/device"}},
                                {"Code: ", {"WDJB-MJHT"}}}));
  // The prompt note and the last line are the whole line, cleaned.
  EXPECT_TRUE(expected.last_prompt.starts_with("progress 0 成功 progress"));
  EXPECT_EQ(expected.lines, (Texts{"Starting", expected.last_prompt}));

  struct Cuts {
    const char* what;
    std::size_t piece;            // every read this long
    std::vector<std::size_t> at;  // or cut at these places only
  };
  auto inside = [&](std::string_view part, std::size_t offset) { return d.at(part) + offset; };
  const Cuts table[] = {
      {"one byte a read", 1, {}},
      {"three bytes a read", 3, {}},
      {"1000 bytes a read", 1000, {}},
      {"1025 bytes a read", 1025, {}},
      {"8192 bytes a read", 8192, {}},
      {"inside an escape sequence", 0, {inside("\x1b[1m", 2), inside("\x1b[32m", 3)}},
      {"inside the cursor query", 0, {inside("\x1b[6n", 3)}},
      {"inside a character", 0, {inside("成功", 1), inside("成功", 4)}},
      {"inside an address", 0, {inside("oauth/authorize", 5), inside("login/device", 3)}},
      {"inside a phrase", 0, {inside("enter code", 4), inside("Paste the redirect", 12)}},
      {"inside the code", 0, {inside("WDJB-MJHT", 5)}},
      {"between the line break's two bytes", 0, {inside("\r\n", 1)}},
  };
  for (const auto& cuts : table) {
    SCOPED_TRACE(cuts.what);
    Reading pieces;
    std::size_t from = 0;
    auto feed_to = [&](std::size_t to) {
      pieces.reader.feed(std::string_view(d.text).substr(from, to - from));
      from = to;
    };
    if (cuts.piece != 0) {
      while (from < d.text.size()) {
        feed_to(std::min(d.text.size(), from + cuts.piece));
      }
    } else {
      for (std::size_t at : cuts.at) {
        feed_to(at);
      }
      feed_to(d.text.size());
    }
    EXPECT_EQ(outcome_of(pieces), expected);
  }
}

}  // namespace
}  // namespace studio::auth
