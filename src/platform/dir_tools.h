// Reading a folder's entries without a directory stream, and emptying a
// private folder that is used again (the fuzz entry's game folder).
#pragma once
#include <dirent.h>
#include <sys/types.h>

#include <string>

namespace tvl {

// Calls f(name, type) for every entry of the open folder dir_fd but "." and
// "..", type being the d_type of the entry (DT_UNKNOWN when the file system
// does not tell). The entries are read with getdents64 into a buffer on the
// stack: a directory stream of the C library allocates 32 KiB for every
// folder opened, more than reading the small folders of a game costs. False
// when reading failed.
template <typename F>
bool ForEachDirEntry(int dir_fd, F&& f) {
  alignas(8) char buf[8192];
  for (;;) {
    const ssize_t n = ::getdents64(dir_fd, buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t off = 0; off < n;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buf + off);
      off += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      f(name, d->d_type);
    }
  }
}

// Removes everything inside the folder, never following symbolic links, and
// keeps the folder itself. Cheap when it is already empty.
void EmptyDirectory(const std::string& path);

}  // namespace tvl
