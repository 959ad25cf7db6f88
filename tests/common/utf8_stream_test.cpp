#include "common/utf8_stream.hpp"

#include <gtest/gtest.h>

namespace studio {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

// Every way of cutting the bytes in two must give the same text as decoding them whole.
TEST(Utf8StreamDecoder, SequencesCutAnywhereComeOutWhole) {
  const std::string text = "a\xC3\xA9 \xE7\x99\xBB\xE5\xBD\x95 \xF0\x9F\x98\x80z";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    Utf8StreamDecoder decoder;
    std::string out = decoder.feed(text.substr(0, cut));
    out += decoder.feed(text.substr(cut));
    out += decoder.finish();
    EXPECT_EQ(out, text) << "cut at " << cut;
  }
}

TEST(Utf8StreamDecoder, OneByteAtATime) {
  const std::string text = "\xE7\x99\xBB\xE5\xBD\x95\xE6\x88\x90\xE5\x8A\x9F";
  Utf8StreamDecoder decoder;
  std::string out;
  for (char c : text) {
    out += decoder.feed(std::string(1, c));
  }
  EXPECT_EQ(out + decoder.finish(), text);
}

TEST(Utf8StreamDecoder, BadBytesAreReplacedAndDecodingGoesOn) {
  Utf8StreamDecoder decoder;
  EXPECT_EQ(decoder.feed("a\xFF"), "a" + kReplacement);
  EXPECT_EQ(decoder.feed("\x80z"), kReplacement + "z");
  // A lead byte followed by a byte that cannot continue it is not held back.
  EXPECT_EQ(decoder.feed("\xE7"
                         "b"),
            kReplacement + "b");
}

TEST(Utf8StreamDecoder, StreamEndingInsideASequenceGivesReplacement) {
  Utf8StreamDecoder decoder;
  EXPECT_EQ(decoder.feed("ok\xE7\x99"), "ok");
  EXPECT_EQ(decoder.finish(), kReplacement + kReplacement);
  EXPECT_EQ(decoder.finish(), "");
}

}  // namespace
}  // namespace studio
