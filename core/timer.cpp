#include "core/timer.h"

#include "core/buffers.h"

#include <mutex>
#include <new>

namespace ifx {

// Platform side: start returns the system's id (0 = refused); stop kills it.
uint64_t PlatformStartTimer(uint32_t intervalMs);
void PlatformStopTimer(uint64_t id);

namespace {

struct Registry {
  std::recursive_mutex lock;
  PointerVector<Timer_impl> timers;
};

// Never destroyed: timers deleted during static destruction still find it.
Registry& GetRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

} // namespace

Timer* Timer::Create(Function function, uint32_t intervalMs) {
  if (!function) return nullptr;
  Timer_impl* timer = new (std::nothrow) Timer_impl(std::move(function), intervalMs);
  if (!timer) return nullptr;
  timer->Start();
  return timer;
}

Timer_impl::Timer_impl(Function function, uint32_t intervalMs)
    : mFunction(std::make_shared<const Function>(std::move(function))), mIntervalMs(intervalMs) {}

Timer_impl::~Timer_impl() {
  Stop();
}

bool Timer_impl::Start() {
  Registry& r = GetRegistry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  if (mId != 0) return true;
  const uint64_t id = PlatformStartTimer(mIntervalMs);
  if (id == 0) return false;
  if (!r.timers.Add(this)) {
    PlatformStopTimer(id);
    return false;
  }
  mId = id;
  mElapsedMs = 0;
  return true;
}

void Timer_impl::Stop() {
  Registry& r = GetRegistry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  if (mId == 0) return;
  PlatformStopTimer(mId);
  const int32_t at = r.timers.Find(this);
  if (at >= 0) r.timers.Remove(at);
  mId = 0;
}

uint64_t Timer_impl::GetId() const {
  std::lock_guard<std::recursive_mutex> guard(GetRegistry().lock);
  return mId;
}

bool Timer_impl::Dispatch(uint64_t id) {
  if (id == 0) return false;
  Registry& r = GetRegistry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  Timer_impl* timer = nullptr;
  for (int32_t i = 0; i < r.timers.Count() && !timer; ++i)
    if (r.timers.Get(i)->mId == id) timer = r.timers.Get(i);
  if (!timer) return false;
  // The function stays alive on this reference even when it deletes its own timer.
  const std::shared_ptr<const Function> function = timer->mFunction;
  try {
    (*function)(*timer);
  } catch (...) {
    // A tick arrives from a system callback: nothing may escape it.
  }
  return true;
}

int32_t Timer_impl::RunningCount() {
  Registry& r = GetRegistry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  return r.timers.Count();
}

#ifndef _WIN32
// ---------------------------------------------------------------------------------------------
// No message loop: ids are handed out here and the clock is driven by hand.

namespace {
uint64_t gNextId = 0; // guarded by the registry lock
}

uint64_t PlatformStartTimer(uint32_t) {
  return ++gNextId;
}
void PlatformStopTimer(uint64_t) {}

void AdvanceTimers(uint32_t ms) {
  Registry& r = GetRegistry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  // Snapshot the ids with their due ticks first: functions may add or remove timers.
  struct Due {
    uint64_t id;
    uint32_t ticks;
  };
  GrowableBuffer due;
  int32_t count = 0;
  for (int32_t i = 0; i < r.timers.Count(); ++i) {
    Timer_impl* t = r.timers.Get(i);
    const uint32_t interval = t->mIntervalMs > 0 ? t->mIntervalMs : 1;
    const uint64_t total = static_cast<uint64_t>(t->mElapsedMs) + ms;
    const uint32_t ticks = static_cast<uint32_t>(total / interval);
    t->mElapsedMs = static_cast<uint32_t>(total % interval);
    if (ticks == 0) continue;
    if (!due.Resize((count + 1) * static_cast<int32_t>(sizeof(Due)))) return;
    static_cast<Due*>(due.Data())[count++] = Due{t->mId, ticks};
  }
  for (int32_t i = 0; i < count; ++i) {
    const Due d = static_cast<const Due*>(due.Data())[i];
    for (uint32_t k = 0; k < d.ticks; ++k)
      if (!Timer_impl::Dispatch(d.id)) break;
  }
}
#endif

} // namespace ifx
