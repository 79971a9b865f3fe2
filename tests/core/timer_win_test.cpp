// Real thread timers, driven by this thread's message loop.
#include "core/timer.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

using namespace ifx;

namespace {
// Pumps messages until done() holds. The message cap only guards against a hang.
bool PumpUntil(const std::function<bool()>& done) {
  MSG msg;
  // Each GetMessageW call blocks until a message arrives, so the loop depends on the timers
  // posting ticks. A return of 0 (WM_QUIT) or -1 (error) ends the pump with false.
  for (int i = 0; i < 100000 && !done(); ++i) {
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) return false;
    DispatchMessageW(&msg);
  }
  // Checked again because the message cap can end the loop before done() holds.
  return done();
}
} // namespace

TEST(WindowsTimer, TwoTimersEachCallOnlyTheirOwnFunction) {
  const DWORD thread = GetCurrentThreadId();
  std::vector<Timer*> fastSeen, slowSeen;
  std::vector<DWORD> threads;
  std::unique_ptr<Timer> fast(Timer::Create(
      [&](Timer& t) {
        fastSeen.push_back(&t);
        threads.push_back(GetCurrentThreadId());
      },
      20));
  std::unique_ptr<Timer> slow(Timer::Create(
      [&](Timer& t) {
        slowSeen.push_back(&t);
        threads.push_back(GetCurrentThreadId());
      },
      50));
  ASSERT_TRUE(fast && slow);
  ASSERT_NE(static_cast<Timer_impl*>(fast.get())->GetId(), 0u);
  // Real timing makes exact counts vary, so the loop waits for minimum counts and the checks below
  // test only which timer each tick passed in.
  ASSERT_TRUE(PumpUntil([&] { return fastSeen.size() >= 4 && slowSeen.size() >= 2; }));
  EXPECT_EQ(fastSeen, std::vector<Timer*>(fastSeen.size(), fast.get()));
  EXPECT_EQ(slowSeen, std::vector<Timer*>(slowSeen.size(), slow.get()));
  EXPECT_EQ(threads, std::vector<DWORD>(threads.size(), thread)) << "ticks run on the message-loop thread";
}

TEST(WindowsTimer, StopInsideTheTickAndThrowingFunctionsAreSafe) {
  int stopping = 0, throwing = 0, witness = 0;
  std::unique_ptr<Timer> a(Timer::Create(
      [&](Timer& self) {
        ++stopping;
        self.Stop();
      },
      10));
  std::unique_ptr<Timer> b(Timer::Create(
      [&](Timer&) {
        ++throwing;
        throw 1;
      },
      10));
  std::unique_ptr<Timer> c(Timer::Create([&](Timer&) { ++witness; }, 10));
  // c neither stops nor throws, so it acts as the clock: after six of its ticks, a, which stopped
  // itself, should show exactly one call.
  ASSERT_TRUE(PumpUntil([&] { return witness >= 6; }));
  EXPECT_EQ(stopping, 1);
  EXPECT_GE(throwing, 2) << "a throwing function keeps its timer and the process alive";
}
