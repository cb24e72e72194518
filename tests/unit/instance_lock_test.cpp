// The single-instance lock lives in a folder only the player can write; a
// lock that cannot be taken for another cause than a second copy says why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/os.h"

namespace tvl {
namespace {

// Sets an environment variable for the scope of a test.
class EnvScope {
 public:
  EnvScope(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) {
      had_ = true;
      old_ = old;
    }
    if (value.empty()) unsetenv(name);
    else setenv(name, value.c_str(), 1);
  }
  ~EnvScope() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(InstanceLock, LivesInThePrivateRuntimeFolder) {
  const std::string run = MakePrivateTempDir(), game = MakePrivateTempDir();
  EnvScope xdg("XDG_RUNTIME_DIR", run);
  EXPECT_EQ(InstanceLock::LockDirectory(), run + "/torvellan");
  InstanceLock first, second;
  ASSERT_TRUE(first.Acquire(game)) << first.failure();
  const std::string path = InstanceLock::LockPathFor(game);
  EXPECT_EQ(path.rfind(run + "/torvellan/", 0), 0u) << path;
  EXPECT_EQ(ModeOf(run + "/torvellan"), 0700u);
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_FALSE(second.Acquire(game));
  EXPECT_TRUE(second.held_by_other());
  EXPECT_EQ(second.failure(), "");
  first.Release();
  EXPECT_TRUE(second.Acquire(game));
  RemoveTree(run);
  RemoveTree(game);
}

// A runtime or cache folder that another user could write to, or that is a
// link, is passed over for the next place.
TEST(InstanceLock, FoldersOthersCouldWriteArePassedOver) {
  const std::string base = MakePrivateTempDir();
  const std::string run = base + "/run", cache = base + "/cache", elsewhere = base + "/elsewhere";
  ASSERT_EQ(mkdir(run.c_str(), 0777), 0);
  ASSERT_EQ(chmod(run.c_str(), 0777), 0);  // writable by everybody
  ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
  EnvScope xdg("XDG_RUNTIME_DIR", run);
  EnvScope xdg_cache("XDG_CACHE_HOME", cache);
  EXPECT_EQ(InstanceLock::LockDirectory(), cache + "/torvellan");
  EXPECT_FALSE(IsDirectoryPath(run + "/torvellan"));
  // The cache folder of the lock is a link: the last place is taken.
  RemoveTree(cache + "/torvellan");
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), (cache + "/torvellan").c_str()), 0);
  EXPECT_EQ(InstanceLock::LockDirectory(), "/tmp/torvellan-" + std::to_string(geteuid()));
  if (geteuid() == 0) {
    // A runtime folder of another user.
    ASSERT_EQ(chmod(run.c_str(), 0700), 0);
    ASSERT_EQ(chown(run.c_str(), 65534, 65534), 0);
    unlink((cache + "/torvellan").c_str());
    EXPECT_EQ(InstanceLock::LockDirectory(), cache + "/torvellan");
  }
  RemoveTree(base);
}

// A lock file that is a link, or one that belongs to somebody else, is not
// taken, and the reason is not the second-copy one.
TEST(InstanceLock, AnUnusableLockFileSaysWhy) {
  const std::string run = MakePrivateTempDir(), game = MakePrivateTempDir(), other = MakePrivateTempDir();
  EnvScope xdg("XDG_RUNTIME_DIR", run);
  const std::string path = InstanceLock::LockPathFor(game);
  ASSERT_FALSE(path.empty());
  ASSERT_EQ(symlink((other + "/target").c_str(), path.c_str()), 0);
  InstanceLock lock;
  EXPECT_FALSE(lock.Acquire(game));
  EXPECT_FALSE(lock.held_by_other());
  EXPECT_NE(lock.failure().find("cannot open the single-instance lock " + path), std::string::npos)
      << lock.failure();
  EXPECT_FALSE(HostFileExists(other + "/target"));  // nothing created through the link
  unlink(path.c_str());
  if (geteuid() == 0) {
    ASSERT_TRUE(WriteHostFile(path, ""));
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(lock.Acquire(game));
    EXPECT_FALSE(lock.held_by_other());
    EXPECT_EQ(lock.failure(), "the single-instance lock " + path + " is not a file of this user");
  }
  RemoveTree(run);
  RemoveTree(game);
  RemoveTree(other);
}

}  // namespace
}  // namespace tvl
