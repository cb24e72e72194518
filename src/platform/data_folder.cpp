/*
 * Looks up, creates and inspects folders with POSIX calls, reporting failure as an empty string or
 * false. The functions share no state, and each answer holds only for the moment of the call.
 */
#include "platform/data_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace tvl {

std::string UserDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative or empty value counts as unset, so HOME is tried next.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/torvellan";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/share/torvellan";
  return "";
}

bool IsWritableFolder(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return ::access(path.c_str(), W_OK | X_OK) == 0;
}

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  // Cuts the path before each slash and at its end: "/a/b" makes "/a", then "/a/b". Starting at 1
  // passes over the root slash.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    struct stat st;
    if (::stat(part.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
      continue;
    }
    // EEXIST is accepted because the folder may appear between stat and mkdir.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::string FolderName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // A lone "/" survives the loop above and gives "".
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool FileModifiedLocal(const std::string& path, LocalDateTime* out) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  struct tm tm;
  const time_t t = st.st_mtime;
  if (!::localtime_r(&t, &tm)) return false;
  out->year = tm.tm_year + 1900;
  out->month = tm.tm_mon + 1;
  out->day = tm.tm_mday;
  out->hour = tm.tm_hour;
  out->minute = tm.tm_min;
  out->second = tm.tm_sec;
  return true;
}

}  // namespace tvl
