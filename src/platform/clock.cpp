#include "platform/clock.h"

#include <errno.h>
#include <time.h>

#include <chrono>

#include "platform/signals.h"

namespace tvl {

namespace {
int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

RealClock::RealClock() : start_ns_(SteadyNowNs()) {}

uint32_t RealClock::NowMs() {
  // Wraps after ~49 days; callers compare unsigned differences.
  return static_cast<uint32_t>((SteadyNowNs() - start_ns_) / 1000000);
}

// A shutdown signal wakes the sleep (nanosleep returns early) and ends it.
void RealClock::SleepMs(uint32_t ms) {
  CheckShutdownSignal();
  struct timespec left = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) CheckShutdownSignal();
}

void VirtualClock::Advance(uint32_t ms) {
  now_ += ms;
  if (observer_) observer_(now_);
}

}  // namespace tvl
