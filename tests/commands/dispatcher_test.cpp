// The dispatcher: the bridge's calls and the window's calls, which never wait for a synchronous
// command on the calling thread or behind another one.

#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "call.hpp"
#include "commands/command_table.hpp"

namespace studio::commands {
namespace {

using testing::call;
using testing::rejected;
using testing::resolved;

// The window's side of a call; `answered` receives the answer.
void invoke_off_caller(const Dispatcher& dispatcher, std::string name,
                       std::shared_ptr<std::promise<Answer>> answered) {
  dispatcher.invoke_off_caller(
      InvokeMessage{std::move(name), nlohmann::json::object(), App{},
                    Resolver([answered](Answer a) { answered->set_value(std::move(a)); })});
}

// A synchronous command that waits for something outside (a host that does not answer, a QR scan)
// must hold up neither the window's thread nor the synchronous command called after it.
TEST(Dispatcher, WindowCallsOfSynchronousCommandsDoNotWaitForOneAnother) {
  Executor executor(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<std::thread::id> blocked_on;
  CommandTable table({
      sync_command<kNothing>("blocks",
                             [&]() -> Result<bool> {
                               blocked_on.set_value(std::this_thread::get_id());
                               released.wait();
                               return true;
                             }),
      sync_command<kNothing>("quick", [] { return Result<std::string>("done"); }),
  });
  Dispatcher dispatcher(table, executor);

  // The window's thread makes both calls, one right after the other. Whatever happens below, the
  // blocked command is let go and that thread joined.
  auto blocking_answer = std::make_shared<std::promise<Answer>>();
  auto quick_answer = std::make_shared<std::promise<Answer>>();
  auto blocking = blocking_answer->get_future();
  auto quick = quick_answer->get_future();
  std::thread window([&] {
    invoke_off_caller(dispatcher, "blocks", blocking_answer);
    invoke_off_caller(dispatcher, "quick", quick_answer);
  });
  const std::thread::id window_id = window.get_id();
  struct LetGo {
    std::promise<void>& release;
    std::thread& window;
    void run() {
      if (window.joinable()) {
        release.set_value();
        window.join();
      }
    }
    ~LetGo() { run(); }
  } at_end{release, window};

  auto blocked_thread = blocked_on.get_future();
  ASSERT_EQ(blocked_thread.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_NE(blocked_thread.get(), window_id) << "ran on the window's thread";
  ASSERT_EQ(quick.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the second synchronous command waited for the first";
  EXPECT_EQ(quick.get(), resolved("\"done\""));
  EXPECT_EQ(blocking.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  at_end.run();
  ASSERT_EQ(blocking.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(blocking.get(), resolved("true"));
}

TEST(Dispatcher, UnknownNamesAreRefusedOnEitherSide) {
  Executor executor(1);
  CommandTable table({});
  Dispatcher dispatcher(table, executor);
  EXPECT_EQ(call(dispatcher, "nope"), rejected("Command nope not found"));
  auto answered = std::make_shared<std::promise<Answer>>();
  auto off_caller = answered->get_future();
  invoke_off_caller(dispatcher, "nope", answered);
  ASSERT_EQ(off_caller.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(off_caller.get(), rejected("Command nope not found"));
}

}  // namespace
}  // namespace studio::commands
