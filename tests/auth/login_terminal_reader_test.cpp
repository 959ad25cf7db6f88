#include "auth/login_terminal_reader.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace studio::auth
