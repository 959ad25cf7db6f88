/*
 * Tests the shared login session and the two stores keyed by session id. A LoginSession guards
 * ModelAuthLoginSession behind a lock reached through with(), which answers an error instead of
 * running once a holder has thrown. The finish, input-delivered, id and pruning helpers are
 * checked on fresh, finished and poisoned sessions. The store tests register sessions and input
 * senders and check the exact texts, also after both stores are poisoned.
 */
#include "auth/login_session.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <stdexcept>

namespace studio::auth {
namespace {

// Throws inside with() to leave the session lock poisoned, so later with() calls answer the lock
// error.
void poison(LoginSession& session) {
  EXPECT_THROW((void)session.with([](ModelAuthLoginSession&) -> int {
    throw std::runtime_error("a holder failed");
  }),
               std::runtime_error);
}

ModelAuthLoginSession state_of(LoginSession& session) {
  return *session.with([](const ModelAuthLoginSession& s) { return s; });
}

TEST(LoginSession, StartsAsTheStartCommandMakesIt) {
  auto session = make_login_session("openai", "provider");
  auto s = state_of(*session);
  EXPECT_EQ(s.provider_id, "openai");
  EXPECT_EQ(s.login_mode, "provider");
  EXPECT_EQ(s.status, "starting");
  EXPECT_EQ(s.message, "Starting model auth login...");
  EXPECT_FALSE(s.finished || s.success || s.awaiting_input);
}

// A second finish replaces status, message and success and clears the input wait. It leaves logs,
// address and prompt as they were.
TEST(LoginSession, FinishingTwiceKeepsTheLaterOutcomeAndTheFields) {
  auto session = make_login_session("openai", "provider");
  (void)session->with([](ModelAuthLoginSession& s) {
    s.logs.push_back("line");
    s.login_url = "https://x";
    s.input_prompt = "Paste the redirect URL";
    s.awaiting_input = true;
  });
  finish_login_session(*session, true, "first");
  finish_login_session(*session, false, "second");
  auto s = state_of(*session);
  EXPECT_EQ(s.status, "error");
  EXPECT_EQ(s.message, "second");
  EXPECT_TRUE(s.finished);
  EXPECT_FALSE(s.success || s.awaiting_input);
  EXPECT_EQ(s.logs, std::deque<std::string>{"line"});
  EXPECT_EQ(s.login_url, "https://x");
  EXPECT_EQ(s.input_prompt, "Paste the redirect URL");
}

// Delivered input clears the wait and prompt and sets running, but a finished session keeps its
// final status.
TEST(LoginSession, DeliveredInputClearsThePromptAndRunsUnlessFinished) {
  auto session = make_login_session("openai", "provider");
  (void)session->with([](ModelAuthLoginSession& s) {
    s.status = "waiting_input";
    s.awaiting_input = true;
    s.input_prompt = "Paste";
  });
  mark_login_input_delivered(*session);
  auto s = state_of(*session);
  EXPECT_EQ(s.status, "running");
  EXPECT_FALSE(s.awaiting_input);
  EXPECT_FALSE(s.input_prompt);

  finish_login_session(*session, true, "done");
  mark_login_input_delivered(*session);
  EXPECT_EQ(state_of(*session).status, "success");
}

// Once the session is poisoned, updates are dropped, and the finished check gives no id even
// though the session finished earlier.
TEST(LoginSession, PoisonedSessionIgnoresUpdatesAndIsNeverCountedFinished) {
  auto session = make_login_session("openai", "provider");
  finish_login_session(*session, true, "done");
  poison(*session);
  finish_login_session(*session, false, "ignored");
  mark_login_input_delivered(*session);
  EXPECT_FALSE(login_session_id_if_finished("id", *session));
  EXPECT_EQ(session->with([](auto&) { return 0; }).error(),
            "failed to lock model auth login session state");
}

// Ids take the form model-auth-<number>-<number>, and fifty generated in a row must all differ.
TEST(LoginSessionId, NamesTheProcessAndNeverRepeats) {
  std::set<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    std::string id = new_login_session_id();
    EXPECT_TRUE(std::regex_match(id, std::regex("model-auth-[0-9]+-[0-9]+"))) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 50u);
}

// A map of `total` sessions of which the first `finished` are finished.
LoginSessionMap sessions_with(int total, int finished) {
  LoginSessionMap sessions;
  for (int i = 0; i < total; ++i) {
    auto session = make_login_session("p", "provider");
    if (i < finished) {
      finish_login_session(*session, true, "done");
    }
    sessions["s" + std::to_string(i)] = session;
  }
  return sessions;
}

// Take 24 sessions with 10 finished: nothing is removed, leaving 25. Take 30 with 15 finished: 11
// finished ones go, leaving 20. Take 30 with only 3 finished: those 3 go, leaving 28. Unfinished
// sessions and the new one are never removed.
TEST(LoginSessionPruning, RemovesOnlyFinishedSessionsDownToTwenty) {
  struct Case {
    int total;
    int finished;
    std::size_t after_insert;
  };
  // The inserted session is unfinished and never pruned.
  for (const Case& c :
       {Case{24, 10, 25}, Case{25, 0, 26}, Case{30, 15, 20}, Case{30, 3, 28}, Case{40, 40, 20}}) {
    auto sessions = sessions_with(c.total, c.finished);
    insert_login_session_with_pruning(sessions, "new", make_login_session("p", "provider"));
    EXPECT_EQ(sessions.size(), c.after_insert) << c.total << "/" << c.finished;
    EXPECT_TRUE(sessions.contains("new"));
    for (int i = c.finished; i < c.total; ++i) {
      EXPECT_TRUE(sessions.contains("s" + std::to_string(i))) << "unfinished s" << i;
    }
  }
}

// A poisoned session cannot be read as finished, so it stays. Of the 27 sessions, 7 finished ones
// are removed, leaving 20 with s0 among them.
TEST(LoginSessionPruning, KeepsAPoisonedFinishedSession) {
  auto sessions = sessions_with(26, 26);
  poison(*sessions["s0"]);
  insert_login_session_with_pruning(sessions, "new", make_login_session("p", "provider"));
  EXPECT_EQ(sessions.size(), 20u);
  EXPECT_TRUE(sessions.contains("s0"));
}

// The stores answer fixed texts: not-found for an unknown session and no-input for a session
// without a sender. Once each store's lock is poisoned, they answer lock or access texts instead.
TEST(LoginStores, AnswerTheirTextsAndTheLockTextsOncePoisoned) {
  reset_login_stores_for_testing();
  auto session = make_login_session("p", "provider");
  ASSERT_TRUE(register_login_session("a", session));
  EXPECT_EQ(find_login_session("a").value(), session);
  EXPECT_EQ(find_login_session("b").error(), "model auth login session not found: b");
  EXPECT_EQ(find_login_input("a").error(), "model auth login session does not accept input");

  auto [sender, receiver] = make_text_channel();
  ASSERT_TRUE(register_login_input("a", sender));
  // The sender returned by lookup reaches the paired receiver.
  ASSERT_TRUE(find_login_input("a").value().send("x"));
  EXPECT_EQ(receiver.try_receive(), "x");
  remove_login_input("a");
  EXPECT_FALSE(find_login_input("a"));

  // Each store is poisoned separately by throwing inside its own with().
  EXPECT_THROW((void)login_session_registry().with([](auto&) -> int { throw 1; }), int);
  EXPECT_THROW((void)login_input_store().with([](auto&) -> int { throw 1; }), int);
  EXPECT_EQ(find_login_session("a").error(), "failed to lock model auth login sessions");
  EXPECT_EQ(register_login_session("c", session).error(),
            "failed to lock model auth login sessions");
  EXPECT_EQ(find_login_input("a").error(), "failed to access model auth login input store");
  remove_login_input("a");  // skipped silently
  // Clears the poisoned stores so later tests start empty.
  reset_login_stores_for_testing();
}

}  // namespace
}  // namespace studio::auth
