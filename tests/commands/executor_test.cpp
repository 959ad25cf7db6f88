// The asynchronous frame: tasks on a small worker pool, blocking work beside them, named threads
// for the two preparation commands, and exactly one answer per call whatever the work does.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <regex>
#include <thread>

#include "call.hpp"
#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"

namespace studio::commands {
namespace {

using testing::call;
using testing::rejected;
using testing::resolved;

// Lets each of `n` parties in only once all of them have arrived (or the limit has passed).
class Rendezvous {
 public:
  explicit Rendezvous(int n) : n_(n) {}
  bool arrive_and_wait() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    all_.notify_all();
    return all_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= n_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  int arrived_ = 0;
  const int n_;
};

std::string answer_text(const Answer& answer) {
  return nlohmann::json::parse(answer.json).get<std::string>();
}

std::future<Answer> start(const Dispatcher& dispatcher, std::string name) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  dispatcher.invoke(InvokeMessage{std::move(name), nlohmann::json::object(), App{},
                                  Resolver([promise](Answer a) { promise->set_value(a); })});
  return future;
}

TEST(Executor, SlowAsynchronousCommandsRunAtTheSameTime) {
  // One task worker only: the blocking work must not hold it, or the second command never starts.
  Executor executor(1);
  Rendezvous meeting(3);
  auto slow = [&meeting]() -> Result<bool> { return meeting.arrive_and_wait(); };
  CommandTable table({async_command<kNothing>("slow_a", "failed: ", slow),
                      async_command<kNothing>("slow_b", "failed: ", slow),
                      async_command<kNothing>("slow_c", "failed: ", slow)});
  Dispatcher dispatcher(table, executor);

  auto a = start(dispatcher, "slow_a");
  auto b = start(dispatcher, "slow_b");
  auto c = start(dispatcher, "slow_c");
  for (auto* f : {&a, &b, &c}) {
    ASSERT_EQ(f->wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(f->get(), resolved("true")) << "a command ran without the others beside it";
  }
}

TEST(Executor, WorkThatThrowsAnswersTheCommandPrefixWithTheTaskFailure) {
  Executor executor(2);
  CommandTable table({
      async_command<kNothing>(
          "throws_error", "failed to list Tessoran backups: ",
          []() -> Result<bool> { throw std::runtime_error("disk \"gone\"\n"); }),
      async_command<kNothing>("throws_other",
                              "failed to save Mossket token: ", []() -> Result<bool> { throw 42; }),
      async_command<kNothing>("still_works", "failed: ", [] { return Result<bool>(true); }),
  });
  Dispatcher dispatcher(table, executor);

  std::string with_message = answer_text(call(dispatcher, "throws_error"));
  EXPECT_TRUE(std::regex_match(
      with_message,
      std::regex(
          R"(failed to list Tessoran backups: task \d+ panicked with message "disk \\"gone\\"\\n")")))
      << with_message;
  std::string without_message = answer_text(call(dispatcher, "throws_other"));
  EXPECT_TRUE(std::regex_match(without_message,
                               std::regex(R"(failed to save Mossket token: task \d+ panicked)")))
      << without_message;
  EXPECT_EQ(call(dispatcher, "still_works"), resolved("true"));
}

TEST(Executor, PreparationCommandsRunOnTheirNamedThreadAndReportADisconnect) {
  Executor executor(2);
  std::atomic<int> announced{0};
  auto thread_name = [](AnyValue) -> Result<std::string> {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::string(name);
  };
  auto throws = [](AnyValue) -> Result<std::string> { throw std::runtime_error("boom"); };
  CommandTable table({
      thread_command<kOptionalRequest>(
          "prepare_named", "prepare-tessoran-runtime", "failed to spawn prepare_named thread: ",
          "prepare_named thread disconnected", thread_name, [&](const AnyValue&) { ++announced; }),
      thread_command<kOptionalRequest>(
          "prepare_throws", "prepare-tessoran-runtime", "failed to spawn prepare_throws thread: ",
          "prepare_throws thread disconnected", throws, no_announcement),
      thread_command<kRequest>(
          "prepare_refused", "prepare-tessoran-runtime",
          "failed to spawn prepare_refused thread: ", "prepare_refused thread disconnected",
          thread_name, [&](const AnyValue&) { ++announced; }),
  });
  Dispatcher dispatcher(table, executor);

  // The system takes 15 bytes of a thread name; the rest is cut.
  EXPECT_EQ(call(dispatcher, "prepare_named"), resolved("\"prepare-tessora\""));
  EXPECT_EQ(announced.load(), 1);

  ::testing::internal::CaptureStderr();
  Answer disconnected = call(dispatcher, "prepare_throws");
  std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(disconnected, rejected("prepare_throws thread disconnected"));
  EXPECT_NE(report.find("thread 'prepare-tessoran-runtime' failed: boom"), std::string::npos)
      << report;

  // A refused argument starts no thread and announces nothing.
  EXPECT_EQ(call(dispatcher, "prepare_refused"),
            rejected(invalid_args_text("request", "prepare_refused",
                                       missing_key_text("prepare_refused", "request"))));
  EXPECT_EQ(announced.load(), 1);
}

TEST(Executor, EveryCallIsAnsweredExactlyOnce) {
  // Racing answers: only the first is delivered.
  std::atomic<int> deliveries{0};
  Resolver resolver([&](Answer) { ++deliveries; });
  std::vector<std::thread> racers;
  for (int i = 0; i < 8; ++i) {
    racers.emplace_back([&, i] {
      if (i % 2) {
        resolver.resolve("null");
      } else {
        resolver.reject_text("no");
      }
    });
  }
  for (auto& t : racers) {
    t.join();
  }
  EXPECT_EQ(deliveries.load(), 1);

  // A handled call that its command drops is still answered; an unmatched one is left to the
  // bridge untouched.
  Executor executor(1);
  CommandRow lost{"lost",
                  CommandKind::Asynchronous,
                  kNothing,
                  WorkPlace::BlockingPool,
                  "failed to lose: ",
                  {},
                  {},
                  [](Executor&, InvokeMessage) {}};
  CommandTable table({lost});
  Dispatcher dispatcher(table, executor);
  EXPECT_EQ(call(dispatcher, "lost"),
            rejected("failed to lose: command lost ended without an answer"));

  std::vector<Answer> answers;
  {
    InvokeMessage unmatched{"missing", nlohmann::json::object(), App{},
                            Resolver([&](Answer a) { answers.push_back(a); })};
    EXPECT_FALSE(dispatcher.invoke_handler(std::move(unmatched)));
  }
  EXPECT_TRUE(answers.empty());
}

TEST(Executor, SynchronousCommandsMayBeCalledFromAnyThread) {
  Executor executor(1);
  CommandTable table({sync_command<kName, std::string>(
      "echo", [](std::string s) -> Result<std::string> { return s; })});
  Dispatcher dispatcher(table, executor);
  std::vector<std::thread> callers;
  std::atomic<int> right{0};
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&, i] {
      std::string name = "caller-" + std::to_string(i);
      if (call(dispatcher, "echo", nlohmann::json{{"name", name}}) ==
          resolved("\"" + name + "\"")) {
        ++right;
      }
    });
  }
  for (auto& t : callers) {
    t.join();
  }
  EXPECT_EQ(right.load(), 4);
}

}  // namespace
}  // namespace studio::commands
