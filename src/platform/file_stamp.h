// What identifies the contents of a file cheaply: whether it exists, its
// size, modification time and file number. Two equal stamps are taken to
// mean an unchanged file (the cache of decoded pictures relies on it).
#pragma once
#include <cstdint>
#include <string>

namespace tvl {

struct FileStamp {
  std::string path;
  bool exists = false;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  uint64_t inode = 0;
  uint64_t device = 0;
  bool operator==(const FileStamp& o) const {
    return path == o.path && exists == o.exists && size == o.size && mtime_ns == o.mtime_ns &&
           ctime_ns == o.ctime_ns && inode == o.inode && device == o.device;
  }
};

// The stamp of a host path as it is now (exists false when it cannot be read).
FileStamp StampHostFile(const std::string& path);

// File times have the resolution of the kernel's coarse clock, so a file
// rewritten at once with the same size can keep its stamp. The engine's own
// writers count their writes; a stamp taken before a write is not trusted.
void NoteHostWrite();
uint64_t HostWriteCount();

}  // namespace tvl
