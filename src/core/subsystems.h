// Every subsystem registers its reset steps and hooks on an engine here.
#pragma once

namespace tvl {

struct Engine;

void InitSubsystems(Engine& e);
// The engine core's own game-state reset steps.
void InitCoreSubsystem(Engine& e);

}  // namespace tvl
