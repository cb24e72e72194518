// Operating-system services the engine core needs beyond the host window.
#pragma once
#include <cstdint>
#include <string>

namespace tvl {

// Private temporary folder for the process (made with mkdtemp).
// A new folder only the player can use, under TMPDIR or /tmp. prefer_memory:
// under /dev/shm when TMPDIR is not set (files there are flushed for free).
std::string MakePrivateTempDir(bool prefer_memory = false);
void RemoveTree(const std::string& path);

// Single-instance rule per game folder: an exclusive lock on a lock file in
// a folder that only the player can write, so that nobody else can take or
// block the lock of their games.
class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock() { Release(); }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  // False when another process holds the lock of this game folder
  // (held_by_other()), or when the lock cannot be taken for another cause
  // (failure() says which, in one line).
  bool Acquire(const std::string& game_dir);
  void Release();
  bool held_by_other() const { return held_by_other_; }
  const std::string& failure() const { return failure_; }
  // The folder of the lock files, the first that is (or can be made) a
  // folder of this user that nobody else can write and that is not a
  // symbolic link: $XDG_RUNTIME_DIR/torvellan, $XDG_CACHE_HOME/torvellan
  // (default ~/.cache/torvellan), /tmp/torvellan-<uid>. New folders are made
  // 0700. "" with *why when none is usable.
  static std::string LockDirectory(std::string* why = nullptr);
  // The lock file of a game folder: <lock folder>/<hash of the path>.lock;
  // "" with *why when there is no lock folder.
  static std::string LockPathFor(const std::string& game_dir, std::string* why = nullptr);

 private:
  int fd_ = -1;
  bool held_by_other_ = false;
  std::string failure_;
};

struct LocalDateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
LocalDateTime GetLocalDateTime();

// Directory that holds the running program file.
std::string ProgramDirectory();
std::string CurrentDirectory();
std::string AbsolutePath(const std::string& path);
bool IsDirectoryPath(const std::string& path);

// Millisecond tick count of the system, for seeding the random generator.
uint32_t SystemTickCount();

}  // namespace tvl
