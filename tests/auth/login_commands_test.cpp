/*
 * Exercises the command layer over one registered login session. The status, input and completion
 * commands each trim the id, look the session up, and answer either its fields or a fixed refusal
 * text. The fixture empties the stores and registers a session under model-auth-1-2 before each
 * test, then empties them again afterwards.
 */
#include "auth/login_commands.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "auth/login_session.hpp"

namespace studio::auth {
namespace {

class LoginCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_login_stores_for_testing();
    session = make_login_session("openai", "provider");
    // Asserted so a failing store stops the test before commands run against a missing session.
    ASSERT_TRUE(register_login_session("model-auth-1-2", session));
  }
  void TearDown() override { reset_login_stores_for_testing(); }

  SharedLoginSession session;
};

// Fields set directly on the shared state come back serialized with the id trimmed. Unset
// optionals appear as null, and the message keeps its starting text.
TEST_F(LoginCommandsTest, StatusAnswersTheTrimmedIdAndTheFields) {
  (void)session->with([](ModelAuthLoginSession& s) {
    s.logs = {"one", "two"};
    s.login_url = "https://a.test";
    s.awaiting_input = true;
    s.input_prompt = "Paste";
    s.status = "waiting_input";
  });
  auto s = get_login_session_status({" model-auth-1-2 "});
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(
      records::write(*s),
      R"({"sessionId":"model-auth-1-2","status":"waiting_input","message":"Starting model auth login...","loginUrl":"https://a.test","verificationUri":null,"userCode":null,"awaitingInput":true,"inputPrompt":"Paste","success":false,"finished":false,"logs":["one","two"]})");
}

TEST_F(LoginCommandsTest, RefusalTexts) {
  // Blank ids are refused before any lookup; an unknown id is echoed trimmed in the not-found
  // text.
  EXPECT_EQ(get_login_session_status({"  "}).error(), "sessionId is required");
  EXPECT_EQ(get_login_session_status({" nope "}).error(),
            "model auth login session not found: nope");
  EXPECT_EQ(submit_login_session_input({"", "x"}).error(), "sessionId is required");
  // Input of only whitespace counts as empty. With no input sender registered, the session refuses
  // input.
  EXPECT_EQ(submit_login_session_input({"model-auth-1-2", " \t"}).error(), "input is required");
  EXPECT_EQ(submit_login_session_input({"model-auth-1-2", "x"}).error(),
            "model auth login session does not accept input");
  EXPECT_EQ(complete_login_session({" ", true, std::nullopt}).error(), "sessionId is required");
  EXPECT_EQ(complete_login_session({"nope", true, std::nullopt}).error(),
            "model auth login session not found: nope");

  // Throwing inside with() poisons the session lock. Status reads then fail with the lock text,
  // while completion still succeeds.
  EXPECT_THROW((void)session->with([](auto&) -> int { throw 1; }), int);
  EXPECT_EQ(get_login_session_status({"model-auth-1-2"}).error(),
            "failed to lock model auth login session state");
  EXPECT_TRUE(complete_login_session({"model-auth-1-2", true, std::nullopt}));
}

// A sender registered under the id carries trimmed input to its receiver. Once the receiver is
// destroyed, the command reports a delivery failure.
TEST_F(LoginCommandsTest, InputReachesTheRunnerTrimmedUntilItIsGone) {
  auto [sender, receiver] = make_text_channel();
  ASSERT_TRUE(register_login_input("model-auth-1-2", sender));
  ASSERT_TRUE(submit_login_session_input({" model-auth-1-2", "  http://localhost/cb?code=1 "}));
  EXPECT_EQ(receiver.try_receive(), "http://localhost/cb?code=1");
  { auto gone = std::move(receiver); }
  EXPECT_EQ(submit_login_session_input({"model-auth-1-2", "x"}).error(),
            "failed to deliver input to model auth login session");
}

// Each completion overwrites the last on the same session. With no message, each outcome gets its
// default text; a given message is trimmed; a blank one becomes empty rather than the default.
TEST_F(LoginCommandsTest, CompletionMessages) {
  struct Case {
    bool success;
    std::optional<std::string> message;
    const char* status;
    const char* expected;
  };
  for (const Case& c :
       {Case{true, std::nullopt, "success", "Model auth login completed."},
        Case{false, std::nullopt, "error", "Model auth login stopped."},
        Case{true, "  Done here. ", "success", "Done here."}, Case{false, "   ", "error", ""}}) {
    ASSERT_TRUE(complete_login_session({"model-auth-1-2", c.success, c.message}));
    auto s = get_login_session_status({"model-auth-1-2"});
    EXPECT_EQ(s->status, c.status);
    EXPECT_EQ(s->message, c.expected);
    EXPECT_TRUE(s->finished);
  }
}

}  // namespace
}  // namespace studio::auth
