/*
 * Builds a stamp from a single stat call and, separately, keeps a process-wide write counter that
 * stamping itself never reads.
 */
#include "platform/file_stamp.h"

#include <sys/stat.h>

#include <atomic>

namespace tvl {

namespace {
std::atomic<uint64_t> g_writes{0};
}  // namespace

void NoteHostWrite() { g_writes.fetch_add(1, std::memory_order_relaxed); }
uint64_t HostWriteCount() { return g_writes.load(std::memory_order_relaxed); }

FileStamp StampHostFile(const std::string& path) {
  FileStamp s;
  s.path = path;
  struct stat st;
  // On failure only path is filled in, so two stamps of the same missing file compare equal.
  if (::stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.size = st.st_size;
  s.mtime_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  s.ctime_ns = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  s.inode = st.st_ino;
  s.device = st.st_dev;
  return s;
}

}  // namespace tvl
