// Repeating UI-thread timer.
//
//   Timer::Create(fn, ms)   starts a timer that calls fn(timer) every ms milliseconds on the
//                           thread that runs the message loop; null when fn is empty (or out
//                           of memory). The caller owns the timer; deleting it stops it.
//   Timer::Stop()           stops it; later ticks (even ones already queued) are ignored.
//
// Every running timer sits in one process-wide registry behind a re-entrant lock that is held
// while a timer's function runs, so a function may stop, delete or replace its own timer (and
// create others). An exception thrown by a function is swallowed at the dispatch.
//
// On Windows ticks come from thread timers (SetTimer) and need a message loop. Elsewhere there
// is no clock: AdvanceTimers(ms) moves a virtual clock and fires what is due.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace ifx {

class Timer {
public:
  using Function = std::function<void(Timer&)>;

  static Timer* Create(Function function, uint32_t intervalMs);

  virtual ~Timer() = default;
  virtual void Stop() = 0;
};

class Timer_impl final : public Timer {
public:
  Timer_impl(Function function, uint32_t intervalMs);
  ~Timer_impl() override;
  void Stop() override;

  uint64_t GetId() const;
  uint32_t GetInterval() const { return mIntervalMs; }

  // Registers under the system's timer id; false (not registered) when the system refused.
  bool Start();

  // Calls the function of the running timer with this id. False when no timer has it.
  static bool Dispatch(uint64_t id);
  // Number of running timers in the process.
  static int32_t RunningCount();

private:
  friend void AdvanceTimers(uint32_t ms);

  uint64_t mId = 0; // 0 = not running; guarded by the registry lock
  std::shared_ptr<const Function> mFunction;
  uint32_t mIntervalMs = 0;
  uint32_t mElapsedMs = 0; // virtual clock (builds without a message loop)
};

#ifndef _WIN32
// Moves the virtual clock of every running timer by ms and fires each one as often as its
// interval fits, timers in creation order. Ticks of a timer stopped meanwhile are dropped.
void AdvanceTimers(uint32_t ms);
#endif

} // namespace ifx
