/*
 * Appends bytes to a host file; the file is closed even after a short write.
 */
#include <cstdio>

#include "platform/files.h"

namespace tvl {

bool AppendHostFile(const std::string& path, std::string_view data) {
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace tvl
