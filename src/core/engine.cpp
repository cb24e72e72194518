#include "core/engine.h"

#include <algorithm>

#include "platform/os.h"

namespace tvl {

Engine::Engine() = default;
Engine::~Engine() = default;

namespace {
// Steps run by order, steps of one order as they were registered.
void InsertStep(std::vector<ResetStep>& steps, ResetStep step) {
  if (steps.empty() || steps.back().order <= step.order) {
    steps.push_back(std::move(step));  // the usual case: nothing to move aside
    return;
  }
  auto it = std::upper_bound(steps.begin(), steps.end(), step,
                             [](const ResetStep& a, const ResetStep& b) { return a.order < b.order; });
  steps.insert(it, std::move(step));
}
}  // namespace

void RegisterResetStep(Engine& e, int order, std::string name, std::function<void(Engine&)> fn) {
  InsertStep(e.reset_steps, ResetStep{order, std::move(name), std::move(fn)});
}

void RegisterShutdownStep(Engine& e, int order, std::string name, std::function<void(Engine&)> fn) {
  InsertStep(e.ordered_shutdown, ResetStep{order, std::move(name), std::move(fn)});
}

void GameReset(Engine& e) {
  for (const ResetStep& s : e.reset_steps) s.fn(e);
  // A reset is costly (the whole screen and sprite table): on the virtual
  // clock it counts as a thousand statements, so a script that resets in a
  // loop still reaches a time limit.
  if (e.host) e.clock().StatementTick();
}

}  // namespace tvl
