#include "platform/files.h"

#include "platform/file_stamp.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool WriteFd(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteHostFileFlags(const std::string& path, std::string_view data, int flags) {
  if (path.empty()) return false;
  NoteHostWrite();  // file times are coarse: a rewrite may keep its stamp
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
  if (fd < 0) return false;
  bool ok = WriteFd(fd, data);
  if (::close(fd) != 0) ok = false;
  return ok;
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
  DIR* d = ::opendir(dir.c_str());
  if (!d) return kEmpty;  // not cached: the folder may appear later
  DirIndex index;
  // Among names equal up to case, the smallest one (byte order) wins, so the
  // choice does not depend on the order of the directory entries.
  auto add = [](std::unordered_map<std::string, std::string>* m, std::string key,
                const std::string& real) {
    auto [pos, inserted] = m->emplace(std::move(key), real);
    if (!inserted && real < pos->second) pos->second = real;
  };
  while (struct dirent* e = ::readdir(d)) {
    std::string real = e->d_name;
    if (real == "." || real == "..") continue;
    add(&index.lower_to_real, LowerName(real), real);
    if (has_code_page_) add(&index.utf8_lower_to_real, AsciiLowerString(real), real);
  }
  ::closedir(d);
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

bool GameFiles::WriteWithFlag(std::string_view name, std::string_view data, int flag) {
  std::string path = PathForWrite(name);
  if (path.empty()) return false;
  bool existed = PathExists(path);
  bool ok = WriteHostFileFlags(path, data, flag);
  if (!existed) ForgetListing(path, false);  // a new file: its listing is stale
  return ok;
}

bool GameFiles::WriteAll(std::string_view name, std::string_view data) { return WriteWithFlag(name, data, O_TRUNC); }

bool GameFiles::Append(std::string_view name, std::string_view data) { return WriteWithFlag(name, data, O_APPEND); }

bool GameFiles::Remove(std::string_view name) {
  std::string path = Resolve(name);
  if (path.empty()) return false;
  bool dir = IsDir(path);
  bool ok = dir ? ::rmdir(path.c_str()) == 0 : ::unlink(path.c_str()) == 0;
  ForgetListing(path, dir);
  return ok;
}

bool GameFiles::MakeDirectory(std::string_view name) {
  std::string path = PathForWrite(name);
  if (path.empty()) return false;
  if (IsDir(path)) return true;
  bool ok = ::mkdir(path.c_str(), 0777) == 0;
  ForgetListing(path, true);
  return ok;
}

bool AppendHostFileTo(const std::string& path, std::string* out) {
  if (path.empty()) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  const size_t start = out->size();
  size_t used = start;
  size_t chunk = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 65536;
  bool ok = true;
  for (;;) {
    if (out->size() < used + chunk) out->resize(used + chunk);
    ssize_t n = ::read(fd, out->data() + used, out->size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
    chunk = 65536;
  }
  ::close(fd);
  out->resize(ok ? used : start);
  return ok;
}

bool ReadHostFile(const std::string& path, std::string* out) {
  out->clear();
  if (path.empty()) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  if (S_ISREG(st.st_mode) && st.st_size > 0) out->reserve(static_cast<size_t>(st.st_size));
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
    out->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!ok) out->clear();
  return ok;
}

bool WriteHostFile(const std::string& path, std::string_view data) {
  return WriteHostFileFlags(path, data, O_TRUNC);
}

bool HostFileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && StatPath(path, &st) && !S_ISDIR(st.st_mode);
}

}  // namespace tvl
