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

std::future<Answer> start_off_caller(const Dispatcher& dispatcher, std::string name) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  dispatcher.invoke_off_caller(
      InvokeMessage{std::move(name), nlohmann::json::object(), App{},
                    Resolver([promise](Answer a) { promise->set_value(a); })});
  return future;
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

  auto blocking = start_off_caller(dispatcher, "blocks");
  auto blocked_thread = blocked_on.get_future().get();
  EXPECT_NE(blocked_thread, std::this_thread::get_id()) << "ran on the calling thread";

  auto quick = start_off_caller(dispatcher, "quick");
  ASSERT_EQ(quick.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the second synchronous command waited for the first";
  EXPECT_EQ(quick.get(), resolved("\"done\""));
  EXPECT_EQ(blocking.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  release.set_value();
  ASSERT_EQ(blocking.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(blocking.get(), resolved("true"));
}

TEST(Dispatcher, UnknownNamesAreRefusedOnEitherSide) {
  Executor executor(1);
  CommandTable table({});
  Dispatcher dispatcher(table, executor);
  EXPECT_EQ(call(dispatcher, "nope"), rejected("Command nope not found"));
  auto off_caller = start_off_caller(dispatcher, "nope");
  ASSERT_EQ(off_caller.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(off_caller.get(), rejected("Command nope not found"));
}

}  // namespace
}  // namespace studio::commands
