/*
 * Wraps system calls for folders, paths and time, and holds the single-instance lock of a game
 * folder. Acquire gets its file name from LockPathFor, which hashes the absolute game path and
 * puts the result in the first folder that LockDirectory finds acceptable. The lock belongs to the
 * open descriptor in fd_, so it stays held until Release or the end of the process. The path
 * helpers fall back to a usable answer, such as "." or the current folder, instead of reporting an
 * error.
 */
#include "platform/os.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <vector>

namespace tvl {

std::string MakePrivateTempDir(bool prefer_memory) {
  std::string base = "/tmp";
  const char* env = getenv("TMPDIR");
  if (env && *env && IsDirectoryPath(env)) base = env;
  else if (prefer_memory && IsDirectoryPath("/dev/shm")) base = "/dev/shm";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // A base of "/" becomes empty here so that the result does not begin with two slashes.
  std::string templ = (base == "/" ? "" : base) + "/torvellan-XXXXXX";
  // mkdtemp writes the chosen name over the six X characters, so it needs a writable buffer with
  // its own terminator.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return "";
  return std::string(buf.data());
}

namespace {
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);  // keep going: remove what can be removed
  // Any other value would end the nftw walk at this entry.
  return 0;
}
}  // namespace

void RemoveTree(const std::string& path) {
  // MakePrivateTempDir returns "" on failure, so its result can be passed here unchecked.
  if (path.empty() || path == "/") return;
  // Depth first, never following symbolic links out of the tree.
  nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

namespace {

// Makes `dir` (its parent must exist) when missing and checks that it is a
// folder of this user that nobody else can write, not a symbolic link.
bool PrivateFolder(const std::string& dir, std::string* why) {
  // An existing entry is no error yet; the checks below decide whether it will do. why must not be
  // null.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = dir + ": " + strerror(errno);
    return false;
  }
  struct stat st;
  // lstat looks at a link itself, so a symbolic link to a folder fails the S_ISDIR test.
  if (::lstat(dir.c_str(), &st) != 0) {
    *why = dir + ": " + strerror(errno);
    return false;
  }
  // 022 covers the write bits of group and others: mode 0755 passes, while 0775 leaves 020 and is
  // refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
    *why = dir + " is not a private folder of this user";
    return false;
  }
  return true;
}

std::string EnvDir(const char* name) {
  const char* v = getenv(name);
  std::string s = v ? v : "";
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return !s.empty() && s[0] == '/' ? s : "";  // relative values are ignored
}

}  // namespace

std::string InstanceLock::LockDirectory(std::string* why) {
  std::string first_problem, problem;
  // Each failed candidate overwrites problem; the caller is told about the first one, the
  // preferred place.
  auto note = [&]() {
    if (first_problem.empty()) first_problem = problem;
  };
  const std::string runtime = EnvDir("XDG_RUNTIME_DIR");
  if (!runtime.empty()) {
    // The runtime folder itself must be the user's own too.
    if (PrivateFolder(runtime, &problem) && PrivateFolder(runtime + "/torvellan", &problem))
      return runtime + "/torvellan";
    note();
  }
  std::string cache = EnvDir("XDG_CACHE_HOME");
  const std::string home = EnvDir("HOME");
  if (cache.empty() && !home.empty()) {
    cache = home + "/.cache";
    // Only the default ~/.cache is created here. PrivateFolder makes a single level, so an
    // XDG_CACHE_HOME that does not exist fails below and /tmp is tried next.
    if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) cache.clear();
  }
  if (!cache.empty()) {
    if (PrivateFolder(cache + "/torvellan", &problem)) return cache + "/torvellan";
    note();
  }
  const std::string tmp = "/tmp/torvellan-" + std::to_string(::geteuid());
  if (PrivateFolder(tmp, &problem)) return tmp;
  note();
  if (why) *why = first_problem;
  return "";
}

std::string InstanceLock::LockPathFor(const std::string& game_dir, std::string* why) {
  const std::string dir = LockDirectory(why);
  if (dir.empty()) return "";
  // Resolving the path first gives one lock for all spellings of an existing folder, including
  // those through symbolic links.
  std::string canon = AbsolutePath(game_dir);
  uint64_t h = 1469598103934665603ull;  // FNV-1a 64
  // unsigned char keeps bytes from 128 up from being sign-extended into the upper bits of the
  // hash.
  for (unsigned char c : canon) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char name[64];
  snprintf(name, sizeof(name), "/%016llx.lock", static_cast<unsigned long long>(h));
  return dir + name;
}

bool InstanceLock::Acquire(const std::string& game_dir) {
  // A lock already held is given up first, even if taking the new one then fails.
  Release();
  held_by_other_ = false;
  failure_.clear();
  std::string why;
  const std::string path = LockPathFor(game_dir, &why);
  if (path.empty()) {
    failure_ = "no private folder for the single-instance lock (" + why + ")";
    return false;
  }
  // O_NOFOLLOW refuses a symbolic link as the last component, and O_CLOEXEC keeps programs started
  // later from inheriting the descriptor and keeping the lock alive.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    failure_ = "cannot open the single-instance lock " + path + ": " + strerror(errno);
    return false;
  }
  struct stat st;
  // fstat examines the file that was actually opened, whatever the path names by now.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    failure_ = "the single-instance lock " + path + " is not a file of this user";
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    // EWOULDBLOCK means the lock is held elsewhere. failure_ then stays empty, which lets callers
    // tell this case from a real error.
    held_by_other_ = err == EWOULDBLOCK;
    if (!held_by_other_) failure_ = "cannot lock " + path + ": " + strerror(err);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

// The lock file stays on disk. If it were deleted, one process could hold the removed file while
// another locks a new one of the same name.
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
  // On failure the caller gets a date of all zeros.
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
    // Only a buffer that is too small is worth another try; it doubles from 4096 bytes up to a
    // last attempt with 2 MiB.
    if (errno != ERANGE || buf.size() > (1u << 20)) return ".";
    buf.resize(buf.size() * 2);
  }
}

std::string ProgramDirectory() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return CurrentDirectory();
    // readlink cuts a long target silently and adds no terminator, so a completely filled buffer
    // may be incomplete and is retried at twice the size.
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
    // With "/games/./a/../b", "." is skipped and ".." removes "a", which gives "/games/b". A ".."
    // at the root has nothing to remove and is dropped.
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
  // stat follows symbolic links, so a link to a folder counts as a folder.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

uint32_t SystemTickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The sum is formed in 64 bits and then cut to 32, so the count wraps to 0 after about 49.7
  // days. 5 s and 250000000 ns give 5250.
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

}  // namespace tvl
