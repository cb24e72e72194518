#include "platform/dir_tools.h"

#include <dirent.h>
#include <ftw.h>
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
    // Depth first, never following symbolic links out of the tree.
    nftw((path + "/" + ent->d_name).c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
  ::closedir(d);
}

}  // namespace tvl
