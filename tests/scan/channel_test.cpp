#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "scan/channel.h"
#include "scan/worker.h"

namespace tb::scan {
namespace {

using Channel = OneShotChannel<std::string>;

TEST(OneShotChannel, OneMessageOnceWhicheverEndGoesFirst) {
  auto [sender, receiver] = Channel::open();
  EXPECT_EQ(receiver.try_receive(), std::nullopt);  // nothing sent yet: no wait
  sender.send("report");
  sender.send("second");  // only the first is kept
  EXPECT_EQ(receiver.try_receive(), std::optional<std::string>("report"));
  EXPECT_EQ(receiver.try_receive(), std::nullopt);  // taken out

  // A receiver dropped first: the message is discarded, at the latest with
  // the sender.
  auto message = std::make_shared<int>(7);
  const std::weak_ptr<int> watch = message;
  {
    auto [late_sender, dropped] = OneShotChannel<std::shared_ptr<int>>::open();
    { auto gone = std::move(dropped); }
    late_sender.send(std::move(message));
  }
  EXPECT_TRUE(watch.expired());

  // A sender dropped without sending: the receiver finds nothing.
  auto [silent, waiting] = Channel::open();
  { auto gone = std::move(silent); }
  EXPECT_EQ(waiting.try_receive(), std::nullopt);
}

TEST(OneShotChannel, TheMessageCrossesThreads) {
  auto [sender, receiver] = Channel::open();
  std::thread worker([s = std::move(sender)]() mutable { s.send(std::string(4096, 'r')); });
  worker.join();
  const std::optional<std::string> got = receiver.try_receive();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->size(), 4096u);
}

TEST(StartDetachedThread, RunsTheWorkOnAnotherThreadThatNobodyJoins) {
  struct Seen {
    std::atomic<bool> done{false};
    std::thread::id ran_on;
  };
  auto seen = std::make_shared<Seen>();  // outlives this test if the thread is late
  ASSERT_TRUE(start_detached_thread([seen] {
    seen->ran_on = std::this_thread::get_id();
    seen->done.store(true, std::memory_order_release);
  }));
  for (int i = 0; i < 10000 && !seen->done.load(std::memory_order_acquire); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(seen->done.load(std::memory_order_acquire));
  EXPECT_NE(seen->ran_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace tb::scan
