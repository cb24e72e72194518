/*
 * Keeps one bit for each script position that has been read, in e.walker.read_flags, and stores
 * the bits at shutdown. CreateReadFlags needs the loaded script, whose length sets the size;
 * positions outside the flags count as unread and marking them does nothing.
 */
#include "persist/read_flags.h"

#include <algorithm>
#include <cstring>

#include "core/engine.h"
#include "persist/persistent_files.h"

namespace tvl {

std::string ReadFlagsFileName(const Engine& e) { return InSaveDir(e, kReadFlagsFile); }

void CreateReadFlags(Engine& e) {
  std::vector<uint8_t>& flags = e.walker.read_flags;
  const size_t size = static_cast<size_t>(e.script.length()) / 8;
  std::vector<uint8_t> fresh(size, 0);
  std::string data;
  // A shorter file leaves the remaining flags 0, and a longer one is cut.
  if (size > 0 && ReadSaveFile(e, ReadFlagsFileName(e), &data))
    std::memcpy(fresh.data(), data.data(), std::min(size, data.size()));
  // Marks already in memory are merged in, but only if the size is unchanged.
  if (flags.size() == size)
    for (size_t i = 0; i < size; ++i) fresh[i] |= flags[i];
  flags = std::move(fresh);
}

bool WriteReadFlags(Engine& e) {
  const std::vector<uint8_t>& flags = e.walker.read_flags;
  if (flags.empty()) return true;
  return WritePersistentFile(e, ReadFlagsFileName(e),
                          std::string_view(reinterpret_cast<const char*>(flags.data()), flags.size()));
}

bool IsRead(const Engine& e, int64_t pos) {
  const std::vector<uint8_t>& flags = e.walker.read_flags;
  if (pos < 0 || static_cast<uint64_t>(pos / 8) >= flags.size()) return false;
  return (flags[static_cast<size_t>(pos / 8)] >> (pos % 8)) & 1;
}

void MarkRead(Engine& e, int64_t pos) {
  std::vector<uint8_t>& flags = e.walker.read_flags;
  if (pos < 0 || static_cast<uint64_t>(pos / 8) >= flags.size()) return;
  // Position 19 is bit 3 of byte 2.
  flags[static_cast<size_t>(pos / 8)] |= static_cast<uint8_t>(1u << (pos % 8));
}

void InitReadFlagsSubsystem(Engine& e) {
  RegisterShutdownStep(e, kShutdownPersistentFiles + 1, "write the read flags", [](Engine& en) { WriteReadFlags(en); });
}

}  // namespace tvl
