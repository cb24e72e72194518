#include "core/engine.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/os.h"

namespace tvl {

Engine::Engine() = default;
Engine::~Engine() = default;

void StepList::Add(ResetStep step) {
  if (steps_.empty()) steps_.reserve(64);  // about as many as the subsystems register
  if (!steps_.empty() && steps_.back().order > step.order) ordered_ = false;
  steps_.push_back(std::move(step));
}

const std::vector<ResetStep>& StepList::Ordered() {
  if (!ordered_) {
    // The positions are put in order and every step is moved once: sorting
    // the steps themselves would move each of them many times.
    std::vector<std::pair<int, size_t>> keys;
    keys.reserve(steps_.size());
    for (size_t i = 0; i < steps_.size(); ++i) keys.emplace_back(steps_[i].order, i);
    std::sort(keys.begin(), keys.end());  // equal orders stay in registration order
    std::vector<ResetStep> sorted;
    sorted.reserve(std::max<size_t>(steps_.size(), 64));
    for (const auto& k : keys) sorted.push_back(std::move(steps_[k.second]));
    steps_ = std::move(sorted);
    ordered_ = true;
  }
  return steps_;
}

void RegisterResetStep(Engine& e, int order, std::string name, std::function<void(Engine&)> fn) {
  e.reset_steps.Add(ResetStep{order, std::move(name), std::move(fn)});
}

void RegisterShutdownStep(Engine& e, int order, std::string name, std::function<void(Engine&)> fn) {
  e.ordered_shutdown.Add(ResetStep{order, std::move(name), std::move(fn)});
}

void GameReset(Engine& e) {
  for (const ResetStep& s : e.reset_steps.Ordered()) s.fn(e);
  // A reset is costly (the whole screen and sprite table): on the virtual
  // clock it counts as a thousand statements, so a script that resets in a
  // loop still reaches a time limit.
  if (e.host) e.clock().StatementTick();
}

}  // namespace tvl
