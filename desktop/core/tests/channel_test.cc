/*
 * Tests the bounded channel from make_channel, whose sender and receiver share one queue of fixed
 * capacity. It checks that values come out in the order they were sent and that try_receive
 * returns at once, empty or not. It checks that send blocks while the queue is full and resumes
 * when a value is taken. It checks that once the receiver is destroyed, a blocked send returns
 * false, and that post_event calls its notifier only for an event that was delivered.
 */
#include "workspace/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "wait_for.h"
#include "workspace/controller_event.h"

namespace reelhaul {
namespace {

using namespace std::chrono_literals;
using testing::wait_for;

TEST(ChannelTest, ValuesComeOutInOrderAndReceivingNeverWaits) {
  auto channel = make_channel<int>(4);
  EXPECT_FALSE(channel.receiver.try_receive().has_value());
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(channel.sender.send(i));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(channel.receiver.try_receive(), i);
  EXPECT_FALSE(channel.receiver.try_receive().has_value());
}

TEST(ChannelTest, SendWaitsWhileFullAndGoesOnWhenAValueIsTaken) {
  auto channel = make_channel<int>(2);
  ASSERT_TRUE(channel.sender.send(1));
  ASSERT_TRUE(channel.sender.send(2));
  std::atomic<bool> third_sent{false};
  // The thread captures its own copy of the sender, so sending from a second thread needs no
  // access to the test's channel object.
  std::thread sender([&, s = channel.sender] {
    EXPECT_TRUE(s.send(3));
    third_sent = true;
  });
  // The third send is blocked for as long as nothing is taken.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(third_sent.load());
  EXPECT_EQ(channel.receiver.queued(), 2u);
  EXPECT_EQ(channel.receiver.try_receive(), 1);
  // Taking 1 frees one slot, so the blocked send of 3 must finish and land behind 2.
  EXPECT_TRUE(wait_for([&] { return third_sent.load(); }));
  sender.join();
  EXPECT_EQ(channel.receiver.try_receive(), 2);
  EXPECT_EQ(channel.receiver.try_receive(), 3);
}

TEST(ChannelTest, SendToAChannelWhoseReceiverIsGoneIsDroppedAndWakesAWaitingSender) {
  auto channel = make_channel<int>(1);
  Sender<int> sender = channel.sender;
  ASSERT_TRUE(sender.send(1));
  std::atomic<int> outcome{-1};
  std::thread waiting([&] { outcome = sender.send(2) ? 1 : 0; });
  std::this_thread::sleep_for(20ms);
  { Receiver<int> gone = std::move(channel.receiver); }
  EXPECT_TRUE(wait_for([&] { return outcome.load() != -1; }));
  waiting.join();
  // 0 means the blocked send gave up and returned false once the receiver went away.
  EXPECT_EQ(outcome.load(), 0);
  EXPECT_FALSE(sender.send(3));
}

TEST(ChannelTest, PostEventNotifiesOnlyWhenTheEventWasDelivered) {
  auto channel = make_channel<ControllerEvent>(kControllerEventCapacity);
  int wakes = 0;
  Notifier notifier([&] { ++wakes; });
  EXPECT_TRUE(post_event(channel.sender, notifier, ControllerEvent::TransferEnded{true}));
  EXPECT_EQ(wakes, 1);
  auto event = channel.receiver.try_receive();
  ASSERT_TRUE(event.has_value());
  ASSERT_NE(event->get<ControllerEvent::TransferEnded>(), nullptr);
  EXPECT_TRUE(event->get<ControllerEvent::TransferEnded>()->ok);
  { Receiver<ControllerEvent> gone = std::move(channel.receiver); }
  EXPECT_FALSE(post_event(channel.sender, notifier, ControllerEvent::AuthorizationUnavailable{}));
  // Still 1: a post that was not delivered must not call the notifier.
  EXPECT_EQ(wakes, 1);
}

}  // namespace
}  // namespace reelhaul
