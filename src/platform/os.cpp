#include "platform/os.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <vector>

namespace tvl {

std::string MakePrivateTempDir() {
  std::string base = "/tmp";
  const char* env = getenv("TMPDIR");
  if (env && *env && IsDirectoryPath(env)) base = env;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string templ = (base == "/" ? "" : base) + "/torvellan-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return "";
  return std::string(buf.data());
}

namespace {
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);  // keep going: remove what can be removed
  return 0;
}
}  // namespace

void RemoveTree(const std::string& path) {
  if (path.empty() || path == "/") return;
  // Depth first, never following symbolic links out of the tree.
  nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string InstanceLock::LockPathFor(const std::string& game_dir) {
  std::string canon = AbsolutePath(game_dir);
  uint64_t h = 1469598103934665603ull;  // FNV-1a 64
  for (unsigned char c : canon) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char name[64];
  snprintf(name, sizeof(name), "/tmp/torvellan-%016llx.lock", static_cast<unsigned long long>(h));
  return name;
}

bool InstanceLock::Acquire(const std::string& game_dir) {
  Release();
  held_by_other_ = false;
  std::string path = LockPathFor(game_dir);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    held_by_other_ = errno == EWOULDBLOCK;
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void InstanceLock::Release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

LocalDateTime GetLocalDateTime() {
  time_t now = time(nullptr);
  struct tm tm {};
  LocalDateTime out;
  if (!localtime_r(&now, &tm)) return out;
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  return out;
}

std::string CurrentDirectory() {
  std::vector<char> buf(4096);
  for (;;) {
    if (getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE || buf.size() > (1u << 20)) return ".";
    buf.resize(buf.size() * 2);
  }
}

std::string ProgramDirectory() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return CurrentDirectory();
    if (static_cast<size_t>(n) < buf.size()) {
      std::string exe(buf.data(), static_cast<size_t>(n));
      size_t pos = exe.rfind('/');
      if (pos == std::string::npos) return CurrentDirectory();
      return pos == 0 ? "/" : exe.substr(0, pos);
    }
    if (buf.size() > (1u << 20)) return CurrentDirectory();
    buf.resize(buf.size() * 2);
  }
}

std::string AbsolutePath(const std::string& path) {
  std::string p = path.empty() ? "." : path;
  if (char* real = realpath(p.c_str(), nullptr)) {
    std::string out(real);
    free(real);
    return out;
  }
  // The path does not exist (yet): normalise it lexically.
  std::string full = p[0] == '/' ? p : CurrentDirectory() + "/" + p;
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= full.size()) {
    size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string comp = full.substr(i, j - i);
    if (comp == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!comp.empty() && comp != ".") {
      parts.push_back(comp);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& c : parts) out += "/" + c;
  return out.empty() ? "/" : out;
}

bool IsDirectoryPath(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

uint32_t SystemTickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

}  // namespace tvl
