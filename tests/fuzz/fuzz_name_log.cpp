// Name-log reader: arbitrary text is refused or gives at most 10000
// upper-case entries that the writer writes and the reader reads back to
// the same entries.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "persist/persistent_files.h"
#include "script/containers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tvl;
  NameSet log;
  if (!DecodeNameLog(std::string_view(reinterpret_cast<const char*>(data), size), &log)) return 0;
  if (log.names().size() > NameSet::kLimit) abort();
  for (const std::string& n : log.names()) {
    if (n.size() > kNameLogEntryMax) abort();
    for (char c : n)
      if ((c >= 'a' && c <= 'z') || c == '/') abort();
  }
  NameSet back;
  if (!DecodeNameLog(EncodeNameLog(log), &back)) abort();
  if (back.names() != log.names()) abort();
  return 0;
}
