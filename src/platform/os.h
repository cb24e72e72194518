// Operating-system services the engine core needs beyond the host window.
#pragma once
#include <cstdint>
#include <string>

namespace tvl {

// Private temporary folder for the process (made with mkdtemp).
std::string MakePrivateTempDir();
void RemoveTree(const std::string& path);

// Single-instance rule per game folder: an exclusive lock on a lock file.
class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock() { Release(); }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  // False when another process holds the lock of this game folder, or when
  // the lock file cannot be opened (held_by_other() tells the two apart).
  bool Acquire(const std::string& game_dir);
  void Release();
  bool held_by_other() const { return held_by_other_; }
  // The lock file of a game folder: /tmp/torvellan-<hash of the path>.lock.
  static std::string LockPathFor(const std::string& game_dir);

 private:
  int fd_ = -1;
  bool held_by_other_ = false;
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
