// Quoting for the remote shell and the names of signals, which need no server.

#include "ssh/command.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace studio::ssh {
namespace {

// Each single quote becomes '"'"' (close the quoted run, add a double-quoted quote, reopen), and
// nothing else is altered: $, backticks, backslashes, newlines and non-ASCII stay literal, and
// empty text still gives ''. Example: it's gives 'it' + "'" + 's'.
TEST(ShellSingleQuote, WrapsAndEscapesOnlySingleQuotes) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  for (const auto& [text, quoted] : std::vector<Case>{
           {"", "''"},
           {"it's", "'it'\"'\"'s'"},
           {"a b", "'a b'"},
           {"$HOME `x` \\ \"q\"", "'$HOME `x` \\ \"q\"'"},
           {"line\nnext ü", "'line\nnext ü'"},
           {"''", "''\"'\"''\"'\"''"},
       }) {
    EXPECT_EQ(shell_single_quote(text), quoted) << text;
  }
  // Both list forms quote each element on its own, so an empty argument stays '' and remains one
  // word.
  EXPECT_EQ(shell_quote_args({"agents", "it's"}),
            (std::vector<std::string>{"'agents'", "'it'\"'\"'s'"}));
  EXPECT_EQ(shell_quote_owned_args({"x", ""}), (std::vector<std::string>{"'x'", "''"}));
}

TEST(SignalNumber, SshNamesToNumbers) {
  EXPECT_EQ(signal_number("KILL"), 9);
  EXPECT_EQ(signal_number("TERM"), 15);
  EXPECT_EQ(signal_number("SIGSEGV"), 11);
  // The bare name and the SIG-prefixed name both map to a number, and an unknown name yields 0.
  EXPECT_EQ(signal_number("NOPE"), 0);
}

}  // namespace
}  // namespace studio::ssh
