#include "platform/dir_tools.h"

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>
#include <cstdio>

namespace tvl {
namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);  // keep going: remove what can be removed
  return 0;
}

}  // namespace

void EmptyDirectory(const std::string& path) {
  if (path.empty() || path == "/") return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ForEachDirEntry(fd, [&](const char* name, unsigned char type) {
    // Files and links go at once, relative to the folder (a link itself is
    // removed, never what it names); folders and entries of an unknown type
    // are walked depth first, never following symbolic links out of the tree.
    if (type == DT_REG || type == DT_LNK) {
      ::unlinkat(fd, name, 0);
      return;
    }
    nftw((path + "/" + name).c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  });
  ::close(fd);
}

}  // namespace tvl
