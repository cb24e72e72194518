// (work in progress)
#include "graphics/buttons.h"
#include "core/engine.h"
namespace tvl {
void InitButtonSubsystem(Engine&) {}
}  // namespace tvl
