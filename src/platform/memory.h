// Memory services of the operating system for large buffers.
#pragma once
#include <cstddef>

namespace tvl {

// Asks for huge pages behind the whole 2 MiB pages inside [p, p + n) before
// they are first touched: a fresh 4 KiB page costs a fault of several
// microseconds, so a buffer of tens of megabytes filled at once (the script)
// spends more time faulting than copying. Only a hint: without transparent
// huge pages nothing changes.
void AdviseHugePages(void* p, size_t n);

}  // namespace tvl
