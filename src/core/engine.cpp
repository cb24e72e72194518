#include "core/engine.h"

#include <algorithm>

#include "platform/os.h"

namespace tvl {

Engine::Engine() = default;
Engine::~Engine() = default;

void RegisterResetStep(Engine& e, int order, std::string name, std::function<void(Engine&)> fn) {
  ResetStep step{order, std::move(name), std::move(fn)};
  auto it = std::upper_bound(e.reset_steps.begin(), e.reset_steps.end(), step,
                             [](const ResetStep& a, const ResetStep& b) { return a.order < b.order; });
  e.reset_steps.insert(it, std::move(step));
}

void RegisterShutdownStep(Engine& e, int order, std::string name, std::function<void(Engine&)> fn) {
  ResetStep step{order, std::move(name), std::move(fn)};
  auto it = std::upper_bound(e.ordered_shutdown.begin(), e.ordered_shutdown.end(), step,
                             [](const ResetStep& a, const ResetStep& b) { return a.order < b.order; });
  e.ordered_shutdown.insert(it, std::move(step));
}

void GameReset(Engine& e) {
  for (const ResetStep& s : e.reset_steps) s.fn(e);
  // A reset is costly (the whole screen and sprite table): on the virtual
  // clock it counts as a thousand statements, so a script that resets in a
  // loop still reaches a time limit.
  if (e.host) e.clock().StatementTick();
}

}  // namespace tvl
