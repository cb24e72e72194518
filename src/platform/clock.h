// Millisecond clock used by every wait of the engine.
#pragma once
#include <cstdint>
#include <functional>

namespace tvl {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start; compared as unsigned differences.
  virtual uint32_t NowMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  // Called by the statement walker once every 1000 statements. The virtual
  // clock advances by 1 ms so that a script polling the timer in its own loop
  // always makes progress; the real clock ignores it.
  virtual void StatementTick() {}
  virtual bool IsVirtual() const { return false; }
};

// Wall-clock time (steady clock).
class RealClock final : public Clock {
 public:
  RealClock();
  uint32_t NowMs() override;
  void SleepMs(uint32_t ms) override;

 private:
  int64_t start_ns_;
};

// Time that moves only when the engine sleeps, pumps an empty queue or walks.
// Every advance notifies the observer (the headless host), which delivers
// the events whose time has come and may end the run.
class VirtualClock final : public Clock {
 public:
  uint32_t NowMs() override { return static_cast<uint32_t>(now_); }
  void SleepMs(uint32_t ms) override { Advance(ms); }
  void StatementTick() override {
    ++statement_ticks_;
    Advance(1);
  }
  bool IsVirtual() const override { return true; }
  // StatementTick calls so far (each stands for about 1000 statements).
  uint64_t statement_ticks() const { return statement_ticks_; }
  void Advance(uint32_t ms);
  uint64_t Now64() const { return now_; }
  void SetObserver(std::function<void(uint64_t)> fn) { observer_ = std::move(fn); }

 private:
  uint64_t now_ = 0;
  uint64_t statement_ticks_ = 0;
  std::function<void(uint64_t)> observer_;
};

}  // namespace tvl
