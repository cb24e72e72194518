#include "platform/files.h"

#include "platform/dir_tools.h"
#include "platform/file_stamp.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace tvl {

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string AsciiLowerString(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string Join(const std::string& dir, std::string_view comp) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(comp);
  return out;
}

std::string ParentOf(const std::string& path) {
  size_t pos = path.rfind('/');
  if (pos == std::string::npos) return ".";
  if (pos == 0) return "/";
  return path.substr(0, pos);
}

bool StatPath(const std::string& path, struct stat* st) { return ::stat(path.c_str(), st) == 0; }

bool PathExists(const std::string& path) {
  struct stat st;
  return StatPath(path, &st);
}

bool IsDir(const std::string& path) {
  struct stat st;
  return StatPath(path, &st) && S_ISDIR(st.st_mode);
}

// ---------------------------------------------------------------- writing

WriteFaultHook g_fault_hook = nullptr;
bool g_force_component_walk = false;

int Fault(const char* step) { return g_fault_hook ? g_fault_hook(step) : 0; }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor and returns 0 or the close error.
  int Close() {
    int fd = fd_;
    fd_ = -1;
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

 private:
  int fd_;
};

int WriteFdRaw(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

// Writes all of data; 0 or the errno of the failure.
int WriteFd(int fd, std::string_view data) {
  if (int err = Fault("write")) {
    WriteFdRaw(fd, data.substr(0, data.size() / 2));
    return err;
  }
  return WriteFdRaw(fd, data);
}

std::string ErrorText(int err) {
  switch (err) {
    case ELOOP:
    case EXDEV:
      return "refused to write through a symbolic link";
    case EINVAL:
      return "not a regular file";
    default:
      return std::strerror(err);
  }
}

// A name for the temporary file beside the target, unlikely to be taken;
// the exclusive create below makes sure it is not.
std::string TempLeaf() {
  static std::atomic<uint64_t> counter{0};
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t x = (static_cast<uint64_t>(::getpid()) << 40) ^ (counter.fetch_add(1) << 20) ^
               static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(ts.tv_sec) << 30);
  char buf[40];
  std::snprintf(buf, sizeof buf, ".tvl-%013llx.tmp", static_cast<unsigned long long>(x & 0xfffffffffffffull));
  return buf;
}

// Replaces the file `leaf` of the open folder dir_fd: the data goes to a
// new file beside it, which is flushed and renamed over the old one, and the
// folder is flushed. The old file keeps its permissions; a new one gets
// 0666 less the umask. A symbolic link or anything but a regular file at
// the leaf is refused. Returns 0 or the errno of the failure; on failure the
// old file is untouched and the temporary file is gone.
int ReplaceAt(int dir_fd, const std::string& leaf, std::string_view data) {
  if (leaf.empty() || leaf == "." || leaf == "..") return EINVAL;
  NoteHostWrite();  // file times are coarse: a rewrite may keep its stamp
  struct stat st;
  bool existed = false;
  mode_t mode = 0666;
  if (::fstatat(dir_fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return ELOOP;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    existed = true;
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return errno;
  }
  if (int err = Fault("open")) return err;
  Fd fd;
  std::string tmp;
  for (int attempt = 0; attempt < 64 && !fd.ok(); ++attempt) {
    tmp = TempLeaf();
    fd.Reset(::openat(dir_fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      existed ? 0600 : 0666));
    if (!fd.ok() && errno != EEXIST) return errno;
  }
  if (!fd.ok()) return EEXIST;
  auto discard = [&](int err) {
    fd.Reset();
    ::unlinkat(dir_fd, tmp.c_str(), 0);
    return err;
  };
  if (existed) ::fchmod(fd.get(), mode);  // best effort: the content matters more
  if (int err = WriteFd(fd.get(), data)) return discard(err);
  if (int err = Fault("sync")) return discard(err);
  if (::fsync(fd.get()) != 0) return discard(errno);
  if (int err = fd.Close()) return discard(err);
  if (int err = Fault("rename")) return discard(err);
  if (::renameat(dir_fd, tmp.c_str(), dir_fd, leaf.c_str()) != 0) return discard(errno);
  // The new name must reach the disk too. File systems that cannot flush a
  // folder say EINVAL; the rename itself has happened then.
  if (int err = Fault("syncdir")) return err;
  if (::fsync(dir_fd) != 0 && errno != EINVAL) return errno;
  return 0;
}

// Appends to the regular file `leaf` of dir_fd (created when missing),
// never through a symbolic link. 0 or the errno.
int AppendAt(int dir_fd, const std::string& leaf, std::string_view data) {
  if (leaf.empty() || leaf == "." || leaf == "..") return EINVAL;
  NoteHostWrite();
  if (int err = Fault("append")) return err;
  // O_NONBLOCK: a FIFO without a reader fails at once instead of blocking.
  Fd fd(::openat(dir_fd, leaf.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!fd.ok()) return errno;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (int err = WriteFd(fd.get(), data)) return err;
  return fd.Close();
}

// The path the kernel gives for an open descriptor; "" when /proc is missing.
std::string FdPath(int fd) {
  char link[64], buf[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, buf, sizeof buf);
  return n > 0 && static_cast<size_t>(n) < sizeof buf ? std::string(buf, static_cast<size_t>(n)) : "";
}

// Opens the folder `rel` ('/'-separated components, none empty, "." or
// "..") beneath root_fd without following any symbolic link, as a
// descriptor for the *at calls. openat2 resolves it in one step where the
// kernel has it; elsewhere (ENOSYS, or EPERM from a sandbox) each component
// is opened with O_NOFOLLOW and the result is checked to lie under the root.
// Returns the descriptor or -errno.
int OpenDirBeneath(int root_fd, const std::string& rel) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (rel.empty()) {
    int fd = ::openat(root_fd, ".", flags);
    return fd >= 0 ? fd : -errno;
  }
  if (!g_force_component_walk) {
    struct open_how how;
    std::memset(&how, 0, sizeof how);
    how.flags = flags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = ::syscall(SYS_openat2, root_fd, rel.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno != ENOSYS && errno != EPERM) return -errno;
  }
  Fd cur(::openat(root_fd, ".", flags));
  if (!cur.ok()) return -errno;
  size_t start = 0;
  while (start < rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    const std::string comp = rel.substr(start, end - start);
    if (comp.empty() || comp == "." || comp == "..") return -EINVAL;
    int next = ::openat(cur.get(), comp.c_str(), flags | O_NOFOLLOW);
    if (next < 0) {
      // A symbolic link gives ELOOP, or ENOTDIR together with O_DIRECTORY.
      int err = errno;
      struct stat st;
      if (::fstatat(cur.get(), comp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) err = ELOOP;
      return -err;
    }
    cur.Reset(next);
    start = end + 1;
  }
  // A folder renamed meanwhile could have carried the walk elsewhere.
  const std::string root_path = FdPath(root_fd), dir_path = FdPath(cur.get());
  const std::string prefix = root_path == "/" ? root_path : root_path + "/";
  if (!root_path.empty() && !dir_path.empty() && dir_path.compare(0, prefix.size(), prefix) != 0) return -EXDEV;
  return cur.Release();
}
}  // namespace

void GameFiles::SetRoot(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  root_ = root.empty() ? std::string(1, '.') : std::move(root);
  dirs_.clear();
}

// Splits a script name into path components. Fails for names that would
// leave the game folder (absolute paths, drive letters, "..") or that hold
// a NUL byte; "." and empty components are dropped.
bool GameFiles::SplitName(std::string_view name, std::vector<std::string>* parts) const {
  parts->clear();
  if (name.empty()) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return false;
  std::string cur;
  auto flush = [&]() -> bool {
    if (cur == "..") return false;
    if (!cur.empty() && cur != ".") parts->push_back(cur);
    cur.clear();
    return true;
  };
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '\0') return false;
    if (has_code_page_ && IsLeadByte(static_cast<uint8_t>(c), code_page_) && i + 1 < name.size()) {
      if (name[i + 1] == '\0') return false;
      cur.push_back(c);
      cur.push_back(name[i + 1]);
      ++i;
      continue;
    }
    if (c == '/' || c == '\\') {
      if (!flush()) return false;
    } else {
      cur.push_back(c);
    }
  }
  if (!flush()) return false;
  return !parts->empty();
}

// ASCII lower case; with a code page, double-byte characters are kept as
// they are (their second byte may look like a capital letter).
std::string GameFiles::LowerName(std::string_view s) const {
  if (!has_code_page_) return AsciiLowerString(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (IsLeadByte(static_cast<uint8_t>(c), code_page_) && i + 1 < s.size()) {
      out.push_back(c);
      out.push_back(s[i + 1]);
      ++i;
    } else {
      out.push_back(AsciiLower(c));
    }
  }
  return out;
}

const GameFiles::DirIndex& GameFiles::Listing(const std::string& dir) {
  auto it = dirs_.find(dir);
  if (it != dirs_.end()) return it->second;
  static const DirIndex kEmpty;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return kEmpty;  // not cached: the folder may appear later
  DirIndex index;
  // Among names equal up to case, the smallest one (byte order) wins, so the
  // choice does not depend on the order of the directory entries.
  auto add = [](std::unordered_map<std::string, std::string>* m, std::string key,
                const std::string& real) {
    auto [pos, inserted] = m->emplace(std::move(key), real);
    if (!inserted && real < pos->second) pos->second = real;
  };
  ForEachDirEntry(fd, [&](const char* name, unsigned char) {
    const std::string real = name;
    add(&index.lower_to_real, LowerName(real), real);
    if (has_code_page_) add(&index.utf8_lower_to_real, AsciiLowerString(real), real);
  });
  ::close(fd);
  return dirs_.emplace(dir, std::move(index)).first->second;
}

// Finds the entry of `dir` that a script component names: the exact name
// first, then a case-insensitive match, then (with a code page) the same two
// for the component converted to UTF-8.
bool GameFiles::MatchComponent(const std::string& dir, const std::string& comp, bool need_dir,
                               std::string* real) {
  auto usable = [&](const std::string& name) {
    std::string path = Join(dir, name);
    return need_dir ? IsDir(path) : PathExists(path);
  };
  if (usable(comp)) {
    *real = comp;
    return true;
  }
  const DirIndex& index = Listing(dir);
  auto it = index.lower_to_real.find(LowerName(comp));
  if (it != index.lower_to_real.end() && usable(it->second)) {
    *real = it->second;
    return true;
  }
  if (!has_code_page_) return false;
  bool non_ascii = false;
  for (char c : comp) non_ascii |= static_cast<uint8_t>(c) >= 0x80;
  if (!non_ascii) return false;
  std::string utf8 = ToUtf8(comp, code_page_);
  if (utf8 == comp) return false;
  if (usable(utf8)) {
    *real = utf8;
    return true;
  }
  auto it2 = index.utf8_lower_to_real.find(AsciiLowerString(utf8));
  if (it2 != index.utf8_lower_to_real.end() && usable(it2->second)) {
    *real = it2->second;
    return true;
  }
  return false;
}

std::string GameFiles::ResolveComponents(std::string_view name, bool for_write) {
  std::vector<std::string> parts;
  if (!SplitName(name, &parts)) return "";
  std::string path = root_;
  size_t i = 0;
  for (; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    std::string real;
    if (!MatchComponent(path, parts[i], !last, &real)) break;
    path = Join(path, real);
  }
  if (i == parts.size()) return path;
  if (!for_write) return "";
  // The rest does not exist yet: keep it as the script wrote it.
  for (; i < parts.size(); ++i) path = Join(path, parts[i]);
  return path;
}

std::string GameFiles::Resolve(std::string_view name) { return ResolveComponents(name, false); }

std::string GameFiles::PathForWrite(std::string_view name) { return ResolveComponents(name, true); }

bool GameFiles::IsDirectory(std::string_view name) {
  std::string path = Resolve(name);
  return !path.empty() && IsDir(path);
}

int64_t GameFiles::Size(std::string_view name) {
  std::string path = Resolve(name);
  struct stat st;
  if (path.empty() || !StatPath(path, &st) || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool GameFiles::ReadAll(std::string_view name, std::string* out) {
  std::string path = Resolve(name);
  if (path.empty()) return false;
  return ReadHostFile(path, out);
}

bool GameFiles::AppendAllTo(std::string_view name, std::string* out) {
  std::string path = Resolve(name);
  if (path.empty()) return false;
  return AppendHostFileTo(path, out);
}

void GameFiles::ForgetListing(const std::string& host_path, bool subtree) {
  dirs_.erase(ParentOf(host_path));
  if (!subtree) return;
  std::string prefix = host_path + "/";
  for (auto it = dirs_.begin(); it != dirs_.end();) {
    if (it->first == host_path || it->first.compare(0, prefix.size(), prefix) == 0)
      it = dirs_.erase(it);
    else
      ++it;
  }
}

// Every change to the tree beneath the root: the parent folder is opened
// beneath the root without following symbolic links (OpenDirBeneath), and
// the leaf is handled relative to it, never through a link either. Reads
// (Resolve, ReadAll) do follow links; only writes are confined.
bool GameFiles::WriteOperation(std::string_view name, std::string_view data, WriteOp op) {
  last_error_.clear();
  auto fail = [&](std::string why) {
    last_error_ = std::move(why);
    return false;
  };
  const std::string path = op == WriteOp::Remove ? Resolve(name) : PathForWrite(name);
  if (path.empty()) return fail(op == WriteOp::Remove ? "no such file" : "not a name inside the game folder");
  const std::string prefix = root_.back() == '/' ? root_ : root_ + "/";
  if (path.compare(0, prefix.size(), prefix) != 0) return fail("not a name inside the game folder");
  const std::string rel = path.substr(prefix.size());
  const size_t slash = rel.rfind('/');
  const std::string parent = slash == std::string::npos ? "" : rel.substr(0, slash);
  const std::string leaf = slash == std::string::npos ? rel : rel.substr(slash + 1);

  Fd root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.ok()) return fail(ErrorText(errno));
  Fd dir;
  {
    int fd = OpenDirBeneath(root.get(), parent);
    if (fd < 0) return fail(ErrorText(-fd));
    dir.Reset(fd);
  }
  struct stat st;
  const bool existed = ::fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  int err = 0;
  switch (op) {
    case WriteOp::Replace:
      err = ReplaceAt(dir.get(), leaf, data);
      if (!existed) ForgetListing(path, false);  // a new file: its listing is stale
      break;
    case WriteOp::Append:
      err = AppendAt(dir.get(), leaf, data);
      if (!existed) ForgetListing(path, false);
      break;
    case WriteOp::Remove: {
      // A symbolic link is removed itself, never what it points to.
      NoteHostWrite();
      const bool is_dir = existed && S_ISDIR(st.st_mode);
      if (::unlinkat(dir.get(), leaf.c_str(), is_dir ? AT_REMOVEDIR : 0) != 0) err = errno;
      ForgetListing(path, is_dir);
      break;
    }
    case WriteOp::MakeDirectory:
      if (existed) {
        if (S_ISLNK(st.st_mode)) err = ELOOP;
        else if (!S_ISDIR(st.st_mode)) err = ENOTDIR;
        break;
      }
      if (::mkdirat(dir.get(), leaf.c_str(), 0777) != 0) err = errno;
      ForgetListing(path, true);
      break;
  }
  return err == 0 || fail(ErrorText(err));
}

bool GameFiles::WriteAll(std::string_view name, std::string_view data) {
  return WriteOperation(name, data, WriteOp::Replace);
}

bool GameFiles::Append(std::string_view name, std::string_view data) {
  return WriteOperation(name, data, WriteOp::Append);
}

bool GameFiles::Remove(std::string_view name) { return WriteOperation(name, {}, WriteOp::Remove); }

bool GameFiles::MakeDirectory(std::string_view name) { return WriteOperation(name, {}, WriteOp::MakeDirectory); }

int OpenForReading(const std::string& path, uint64_t* size, ReadRefusal* why) {
  if (why) *why = ReadRefusal::None;
  auto refuse = [&](ReadRefusal r) {
    if (why) *why = r;
    return -1;
  };
  if (path.empty()) return refuse(ReadRefusal::Missing);
  // O_NONBLOCK: opening a FIFO without a writer must not wait; the file
  // type is checked right after, and only regular files are read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return refuse(errno == ENOENT || errno == ENOTDIR ? ReadRefusal::Missing : ReadRefusal::Error);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return refuse(ReadRefusal::Error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return refuse(ReadRefusal::NotRegular);
  }
  *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

namespace {

// Reads up to n bytes at the file position; the count read (short at the
// end of the file), or -1 on an error.
int64_t ReadFully(int fd, char* dst, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t k = ::read(fd, dst + got, n - got);
    if (k < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (k == 0) break;
    got += static_cast<size_t>(k);
  }
  return static_cast<int64_t>(got);
}

}  // namespace

const char* ReadRefusalText(ReadRefusal r) {
  switch (r) {
    case ReadRefusal::None: return "no error";
    case ReadRefusal::Missing: return "no such file";
    case ReadRefusal::NotRegular: return "not a regular file";
    case ReadRefusal::TooLarge: return "too large";
    case ReadRefusal::Error: return "read error";
  }
  return "read error";
}

// The file's bytes as its size at opening tells (a file that grows while it
// is read is cut there): the buffer is sized once, and a size above the cap
// is refused before anything is allocated.
bool AppendHostFileTo(const std::string& path, std::string* out, uint64_t max_bytes, ReadRefusal* why) {
  uint64_t size = 0;
  int fd = OpenForReading(path, &size, why);
  if (fd < 0) return false;
  if (size > max_bytes) {
    ::close(fd);
    if (why) *why = ReadRefusal::TooLarge;
    return false;
  }
  const size_t start = out->size();
  int64_t got = 0;
  if (size > 0) {
    out->resize(start + static_cast<size_t>(size));
    got = ReadFully(fd, out->data() + start, static_cast<size_t>(size));
  } else {
    // Files of the kernel (/proc) tell no size: read them to their end.
    char block[16384];
    for (;;) {
      int64_t k = ReadFully(fd, block, sizeof block);
      if (k <= 0 || static_cast<uint64_t>(got + k) > max_bytes) {
        if (k != 0) got = -1;
        break;
      }
      out->append(block, static_cast<size_t>(k));
      got += k;
    }
  }
  ::close(fd);
  if (got < 0) {
    out->resize(start);
    if (why) *why = ReadRefusal::Error;
    return false;
  }
  out->resize(start + static_cast<size_t>(got));
  return true;
}

bool ReadHostFile(const std::string& path, std::string* out, uint64_t max_bytes, ReadRefusal* why) {
  out->clear();
  return AppendHostFileTo(path, out, max_bytes, why);
}

bool ReadHostStream(const std::string& path, std::string* out, uint64_t max_bytes) {
  out->clear();
  if (path.empty()) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= max_bytes)
    out->reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    if (out->size() + static_cast<size_t>(n) > max_bytes) {
      ok = false;  // a stream without end (a device) stops here
      break;
    }
    out->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!ok) out->clear();
  return ok;
}

bool WriteHostFile(const std::string& path, std::string_view data, std::string* error) {
  auto result = [&](int err) {
    if (err && error) *error = ErrorText(err);
    return err == 0;
  };
  if (path.empty()) return result(ENOENT);
  std::string target = path;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return result(EISDIR);
    if (!S_ISREG(st.st_mode)) {
      // A terminal, a pipe, /dev/null: nothing to replace, write straight.
      Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
      if (!fd.ok()) return result(errno);
      if (int err = WriteFd(fd.get(), data)) return result(err);
      return result(fd.Close());
    }
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      char* real = ::realpath(path.c_str(), nullptr);
      if (!real) return result(errno);
      target = real;
      std::free(real);
    }
  } else if (errno != ENOENT) {
    return result(errno);
  } else if (::lstat(path.c_str(), &st) == 0) {
    return result(ENOENT);  // a link to nothing
  }
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
  Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.ok()) return result(errno);
  return result(ReplaceAt(dir_fd.get(), leaf, data));
}

bool AppendHostFile(const std::string& path, std::string_view data, std::string* error) {
  auto result = [&](int err) {
    if (err && error) *error = ErrorText(err);
    return err == 0;
  };
  if (path.empty()) return result(ENOENT);
  if (int err = Fault("append")) return result(err);
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (!fd.ok()) return result(errno);
  if (int err = WriteFd(fd.get(), data)) return result(err);
  return result(fd.Close());
}

bool WriteFileBeneath(const std::string& root, const std::string& rel, std::string_view data, bool make_folders,
                      std::string* error) {
  auto result = [&](int err) {
    if (err && error) *error = ErrorText(err);
    return err == 0;
  };
  std::vector<std::string> comps;
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    comps.push_back(rel.substr(start, end - start));
    const std::string& c = comps.back();
    if (c.empty() || c == "." || c == "..") return result(EINVAL);
    start = end + 1;
  }
  Fd dir(::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return result(errno);
  // One folder at a time, each opened beneath the one before.
  for (size_t i = 0; i + 1 < comps.size(); ++i) {
    if (make_folders && ::mkdirat(dir.get(), comps[i].c_str(), 0777) != 0 && errno != EEXIST) return result(errno);
    int fd = OpenDirBeneath(dir.get(), comps[i]);
    if (fd < 0) return result(-fd);
    dir.Reset(fd);
  }
  return result(ReplaceAt(dir.get(), comps.back(), data));
}

void ReportWriteFailure(std::string_view name, std::string_view reason) {
  std::fprintf(stderr, "torvellan: cannot write %.*s: %.*s\n", static_cast<int>(name.size()), name.data(),
               static_cast<int>(reason.size()), reason.data());
  std::fflush(stderr);
}

void SetWriteFaultHookForTest(WriteFaultHook hook) { g_fault_hook = hook; }

void ForceComponentWalkForTest(bool force) { g_force_component_walk = force; }

bool HostFileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && StatPath(path, &st) && !S_ISDIR(st.st_mode);
}

}  // namespace tvl
