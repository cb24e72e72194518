#include "platform/dir_tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>

namespace tvl {
namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);  // keep going: remove what can be removed
  return 0;
}

}  // namespace

void EmptyDirectory(const std::string& path) {
  if (path.empty() || path == "/") return;
  DIR* d = ::opendir(path.c_str());
  if (!d) return;
  while (const dirent* ent = ::readdir(d)) {
    if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
    // Files and links go at once, relative to the folder (a link itself is
    // removed, never what it names); folders and entries of an unknown type
    // are walked depth first, never following symbolic links out of the tree.
    if (ent->d_type == DT_REG || ent->d_type == DT_LNK) {
      ::unlinkat(::dirfd(d), ent->d_name, 0);
      continue;
    }
    nftw((path + "/" + ent->d_name).c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
  ::closedir(d);
}

}  // namespace tvl
