#include "common/text_channel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace studio {
namespace {

using namespace std::chrono_literals;

TEST(TextChannel, KeepsOrderAcrossSendersAndThreads) {
  auto [sender, receiver] = make_text_channel();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([copy = sender, t] {
      for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(copy.send(std::to_string(t) + ":" + std::to_string(i)));
      }
    });
  }
  std::vector<int> next(4, 0);
  for (int received = 0; received < 400; ++received) {
    auto text = receiver.receive_for(5s);
    ASSERT_TRUE(text);
    int t = (*text)[0] - '0';
    EXPECT_EQ(text->substr(2), std::to_string(next[t]++));
  }
  for (auto& thread : threads) {
    thread.join();
  }
}

TEST(TextChannel, SendFailsOnceTheReceiverIsGone) {
  auto [sender, receiver] = make_text_channel();
  EXPECT_TRUE(sender.receiver_alive());
  { TextReceiver gone = std::move(receiver); }
  EXPECT_FALSE(sender.receiver_alive());
  EXPECT_FALSE(sender.send("late"));
}

TEST(TextChannel, ReceiveWaitsForTextOrTime) {
  auto [sender, receiver] = make_text_channel();
  auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(receiver.receive_for(50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - began, 50ms);

  std::thread later([s = sender] {
    std::this_thread::sleep_for(30ms);
    s.send("now");
  });
  EXPECT_EQ(receiver.receive_for(5s), "now");
  later.join();
  EXPECT_FALSE(receiver.try_receive());
}

TEST(TextChannel, ReceiverLearnsWhenEverySenderIsGone) {
  auto [sender, receiver] = make_text_channel();
  TextSender second = sender;
  sender.send("queued");
  { TextSender first = std::move(sender); }
  EXPECT_TRUE(receiver.senders_alive());
  std::thread leave([s = std::move(second)]() mutable {
    std::this_thread::sleep_for(30ms);
    TextSender gone = std::move(s);
  });
  EXPECT_EQ(receiver.receive_for(5s), "queued");
  auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(receiver.receive_for(5s));  // woken by the last sender leaving
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
  EXPECT_FALSE(receiver.senders_alive());
  leave.join();
}

// A receiver that waits on more than this channel is told of every text and of the last sender
// leaving, and lets go of what it was told with when it goes.
TEST(TextChannel, TellsOfArrivalsUntilTheReceiverGoes) {
  auto [sender, receiver] = make_text_channel();
  auto told = std::make_shared<int>(0);
  receiver.on_arrival([told] { ++*told; });
  sender.send("one");
  sender.send("two");  // joins a queue that is not empty: the receiver is still to take it
  EXPECT_EQ(*told, 1);
  EXPECT_EQ(receiver.try_receive(), "one");
  EXPECT_EQ(receiver.try_receive(), "two");
  sender.send("three");
  EXPECT_EQ(*told, 2);
  TextSender second = sender;
  { TextSender first = std::move(sender); }
  EXPECT_EQ(*told, 2);  // a sender is left
  { TextSender last = std::move(second); }
  EXPECT_EQ(*told, 3);

  auto [other_sender, other_receiver] = make_text_channel();
  other_receiver.on_arrival([told] { ++*told; });
  { TextReceiver gone = std::move(other_receiver); }
  EXPECT_EQ(told.use_count(), 2);
  EXPECT_FALSE(other_sender.send("late"));
  EXPECT_EQ(*told, 3);
}

}  // namespace
}  // namespace studio
