// (work in progress)
#include "text/selection.h"
#include "core/engine.h"
namespace tvl {
void InitSelectionSubsystem(Engine&) {}
}  // namespace tvl
