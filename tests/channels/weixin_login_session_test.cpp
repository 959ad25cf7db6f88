// The Weixin login session: kept lines moving status, message and link; the outcome; the store
// with its pruning, its replacement answer and its broken locks.

#include "channels/weixin_login_session.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace studio::channels {
namespace {

// Builds a fresh shared session with the provider id fixed and the instance scope chosen by the
// caller; the store tests pass different scopes so they can tell which earlier logins an insert
// answers with.
std::shared_ptr<WeixinLoginSession> new_session(const std::string& scope = "demo") {
  WeixinLoginState state;
  state.provider_id = "tessoran-weixin";
  state.instance_scope = scope;
  return std::make_shared<WeixinLoginSession>(std::move(state));
}

// Copies the whole state out under the session's lock; the `.value()` throws when the lock is
// broken, so it is only used on sessions whose lock is still intact.
WeixinLoginState snapshot(WeixinLoginSession& session) {
  return session.with([](WeixinLoginState& state) { return state; }).value();
}

// Feeds one line at a time and checks status, message, link and the number of kept lines after
// each line, so every row depends on the rows before it.
TEST(WeixinLoginSession, KeptLinesInSequence) {
  struct Step {
    const char* line;
    const char* status;
    const char* message;
    const char* link;  // nullptr: none yet
    std::size_t kept;
  };
  const char* first = "https://liteapp.weixin.qq.com/q/A1";
  // Traced: a blank line is trimmed to nothing, so nothing is kept and the default status and
  // message stay. The padded line is trimmed and kept. Its immediate repeat is not kept. The first
  // link moves the status to "waiting", and the later B2 link does not replace it. "Preparing x"
  // is kept again because the line before it differs. The success phrase sets "success", and a
  // later line is still kept without changing that status.
  const Step steps[] = {
      {"   ", "starting", "Preparing Weixin login session...", nullptr, 0},
      {"  Preparing x  ", "running", "Preparing x", nullptr, 1},
      {"Preparing x", "running", "Preparing x", nullptr, 1},  // an immediate repeat
      {"Scan https://liteapp.weixin.qq.com/q/A1.", "waiting",
       "Scan https://liteapp.weixin.qq.com/q/A1.", first, 2},
      {"or https://liteapp.weixin.qq.com/q/B2", "waiting", "or https://liteapp.weixin.qq.com/q/B2",
       first, 3},
      {"Preparing x", "waiting", "Preparing x", first, 4},  // not an immediate repeat
      {"LOGIN SUCCESSFUL", "success", "LOGIN SUCCESSFUL", first, 5},
      {"bye", "success", "bye", first, 6},
  };
  auto session = new_session();
  for (const Step& step : steps) {
    record_weixin_login_line(*session, step.line);
    const WeixinLoginState state = snapshot(*session);
    EXPECT_EQ(state.status, step.status) << step.line;
    EXPECT_EQ(state.message, step.message) << step.line;
    EXPECT_EQ(state.login_url, step.link ? std::optional<std::string>(step.link) : std::nullopt)
        << step.line;
    EXPECT_EQ(state.logs.size(), step.kept) << step.line;
  }
  // The success phrase alone marks the session finished, before any worker has called finish.
  EXPECT_TRUE(snapshot(*session).finished);

  // The worker's outcome replaces the one a success phrase set.
  finish_weixin_login_session(*session, false, "login process exited with code 1");
  const WeixinLoginState ended = snapshot(*session);
  EXPECT_EQ(ended.status, "error");
  EXPECT_FALSE(ended.success);
  EXPECT_TRUE(ended.finished);
  EXPECT_EQ(ended.message, "login process exited with code 1");
  // Finishing with an error keeps the link that was already found.
  EXPECT_EQ(ended.login_url, first);

  // A first line that carries the link goes straight to "waiting"; 300 lines at most.
  auto other = new_session();
  record_weixin_login_line(*other, "https://liteapp.weixin.qq.com/q/C3");
  EXPECT_EQ(snapshot(*other).status, "waiting");
  for (int i = 0; i < 305; ++i) {
    record_weixin_login_line(*other, "line " + std::to_string(i));
  }
  const WeixinLoginState full = snapshot(*other);
  ASSERT_EQ(full.logs.size(), 300u);
  EXPECT_EQ(full.logs.front(), "line 5");
  EXPECT_EQ(full.logs.back(), "line 304");
}

// A callback that throws inside `with` passes the exception on and leaves the lock broken; after
// that, recording and finishing change nothing, and reads report the fixed error text.
TEST(WeixinLoginSession, ABrokenLockIsReportedAndChangesNothing) {
  auto session = new_session();
  EXPECT_THROW((void)session->with([](WeixinLoginState&) -> int { throw std::runtime_error("x"); }),
               std::runtime_error);
  record_weixin_login_line(*session, "line");
  finish_weixin_login_session(*session, true, "done");
  auto read = session->with([](WeixinLoginState& state) { return state.status; });
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "failed to read Weixin login session");
}

// The store is a process-wide singleton, so it is reset before and after each test to keep
// sessions from leaking between tests.
class WeixinLoginStore : public ::testing::Test {
 protected:
  void SetUp() override { store().reset_for_testing(); }
  void TearDown() override { store().reset_for_testing(); }
  static WeixinLoginSessionStore& store() { return WeixinLoginSessionStore::instance(); }
};

TEST_F(WeixinLoginStore, FindsByIdAndAnswersTheInstancesEarlierLogins) {
  auto first = new_session("demo");
  auto elsewhere = new_session("other");
  auto done = new_session("demo");
  finish_weixin_login_session(*done, true, "ok");
  // `insert` answers with the sessions it replaced; the first three inserts have no earlier
  // unfinished login of the same scope, so each list is empty.
  ASSERT_TRUE(store().insert("c", done).value().empty());
  ASSERT_TRUE(store().insert("a", first).value().empty());
  ASSERT_TRUE(store().insert("b", elsewhere).value().empty());

  // The "demo" insert answers with `first` only: `done` shares the scope but is finished, and
  // `elsewhere` has another scope.
  auto replaced = store().insert("d", new_session("demo"));
  ASSERT_TRUE(replaced.has_value());
  // Only the unfinished login of the same instance.
  ASSERT_EQ(replaced->size(), 1u);
  EXPECT_EQ(replaced->front(), first);

  EXPECT_EQ(store().find("b").value(), elsewhere);
  // An unknown id is an error value, not a thrown exception.
  EXPECT_EQ(store().find("zzz").error(), "Weixin login session not found");
}

// After the extra insert there are 31 sessions, 16 of them unfinished, so 4 finished sessions
// remain beside the 16 unfinished ones.
TEST_F(WeixinLoginStore, PrunesFinishedSessionsDownToTwenty) {
  // 30 sessions of which 15 have finished since, then one more: 11 finished ones go.
  std::vector<std::shared_ptr<WeixinLoginSession>> sessions;
  for (int i = 0; i < 30; ++i) {
    sessions.push_back(new_session("scope-" + std::to_string(i)));
    // Every scope differs, so no insert here answers with an earlier login; only success is
    // checked.
    ASSERT_TRUE(store().insert("s" + std::to_string(i), sessions.back()));
  }
  // Even indexes 0 to 28 are finished, which makes 15 finished and 15 unfinished sessions.
  for (int i = 0; i < 30; i += 2) {
    finish_weixin_login_session(*sessions[i], true, "ok");
  }
  ASSERT_TRUE(store().insert("new", new_session("fresh")));
  // The callback gets the store's map under the store lock, and `snapshot` also takes each
  // session's own lock inside it.
  const auto sizes = store().with_sessions_for_testing([](auto& sessions) {
    std::size_t unfinished = 0;
    for (auto& [id, session] : sessions) {
      unfinished += snapshot(*session).finished ? 0 : 1;
    }
    return std::pair(sessions.size(), unfinished);
  });
  EXPECT_EQ(sizes.value(), (std::pair<std::size_t, std::size_t>(20, 16)));

  // Unfinished sessions are never pruned, however many there are.
  store().reset_for_testing();
  // 27 unfinished sessions exceed the limit of 20, yet none is removed.
  for (int i = 0; i < 27; ++i) {
    ASSERT_TRUE(store().insert("u" + std::to_string(i), new_session("scope-" + std::to_string(i))));
  }
  EXPECT_EQ(
      store().with_sessions_for_testing([](auto& sessions) { return sessions.size(); }).value(),
      27u);
}

// A throw inside `with_sessions_for_testing` breaks the store's lock; after that, insert and find
// both answer with the same access error instead of throwing.
TEST_F(WeixinLoginStore, ABrokenStoreLockIsReported) {
  EXPECT_THROW(
      (void)store().with_sessions_for_testing([](auto&) -> int { throw std::runtime_error("x"); }),
      std::runtime_error);
  EXPECT_EQ(store().insert("a", new_session()).error(),
            "failed to access Weixin login session store");
  EXPECT_EQ(store().find("a").error(), "failed to access Weixin login session store");
}

}  // namespace
}  // namespace studio::channels
