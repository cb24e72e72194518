// Sound header probe: any bytes are either refused or give a known kind and
// a length that is unknown (-1) or not negative. The input is split into a
// head and a tail the way ProbeSoundFile reads a file.
#include <cstdint>
#include <cstdlib>

#include "platform/sound_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tvl;
  SoundInfo info;
  const size_t split = size ? data[0] % (size + 1) : 0;
  const size_t tail = size - split;
  const bool ok = ProbeSound(data, size, size + (size ? data[size - 1] : 0), data + split, tail, &info);
  if (!ok && info.kind != SoundKind::Unknown) abort();
  if (ok && info.kind == SoundKind::Unknown) abort();
  if (info.duration_ms < -1) abort();
  return 0;
}
