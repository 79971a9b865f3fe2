// Timers without a message loop: the clock is moved by hand.
#include "core/timer.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace ifx;

TEST(Timer, EmptyFunctionIsRefused) {
  EXPECT_EQ(Timer::Create(nullptr, 20), nullptr);
  EXPECT_EQ(Timer::Create(Timer::Function(), 20), nullptr);
}

TEST(Timer, EachTimerCallsOnlyItsOwnFunctionAtItsOwnRate) {
  std::vector<Timer*> fastSeen, slowSeen;
  std::unique_ptr<Timer> fast(Timer::Create([&](Timer& t) { fastSeen.push_back(&t); }, 20));
  std::unique_ptr<Timer> slow(Timer::Create([&](Timer& t) { slowSeen.push_back(&t); }, 50));
  ASSERT_TRUE(fast && slow);
  AdvanceTimers(30);
  AdvanceTimers(70);
  EXPECT_EQ(fastSeen, std::vector<Timer*>(5, fast.get()));
  EXPECT_EQ(slowSeen, std::vector<Timer*>(2, slow.get()));
}

TEST(Timer, StopFromInsideItsOwnFunctionEndsTheTicks) {
  int calls = 0;
  std::unique_ptr<Timer> t(Timer::Create(
      [&](Timer& self) {
        ++calls;
        self.Stop();
        self.Stop(); // a second stop does nothing
      },
      10));
  const int32_t running = Timer_impl::RunningCount();
  AdvanceTimers(100);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(static_cast<Timer_impl*>(t.get())->GetId(), 0u);
  EXPECT_EQ(Timer_impl::RunningCount(), running - 1);
  t->Stop();
  AdvanceTimers(100);
  EXPECT_EQ(calls, 1);
}

TEST(Timer, ReplacingOrDeletingTheTimerFromItsOwnFunctionIsSafe) {
  // The owner swaps in a new timer from inside the tick, as a plug-in recreating its idle
  // timer would. AddressSanitizer reports any use of the deleted timer or its function.
  std::unique_ptr<Timer> owner;
  int oldCalls = 0, newCalls = 0;
  int captured = 42;
  owner.reset(Timer::Create(
      [&, captured](Timer&) {
        ++oldCalls;
        owner.reset(Timer::Create([&](Timer&) { ++newCalls; }, 10));
        EXPECT_EQ(captured, 42); // the running function's captures are still alive
      },
      10));
  AdvanceTimers(10);
  AdvanceTimers(30);
  EXPECT_EQ(oldCalls, 1);
  EXPECT_EQ(newCalls, 3);
}

TEST(Timer, ExceptionsStayInsideTheTickAndStoppedIdsAreIgnored) {
  int calls = 0;
  std::unique_ptr<Timer> t(Timer::Create(
      [&](Timer&) {
        ++calls;
        throw std::runtime_error("tick failed");
      },
      10));
  const uint64_t id = static_cast<Timer_impl*>(t.get())->GetId();
  ASSERT_NE(id, 0u);
  EXPECT_NO_THROW(AdvanceTimers(20));
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(Timer_impl::Dispatch(id));
  t->Stop();
  EXPECT_FALSE(Timer_impl::Dispatch(id)); // a tick queued before the stop
  EXPECT_EQ(calls, 3);
}
