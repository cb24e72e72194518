#include "platform/clock.h"

#include <chrono>
#include <thread>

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

void RealClock::SleepMs(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void VirtualClock::Advance(uint32_t ms) {
  now_ += ms;
  if (observer_) observer_(now_);
}

}  // namespace tvl
