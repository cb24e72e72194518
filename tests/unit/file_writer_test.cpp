// The file writer: a failed or interrupted write keeps the old file whole and
// is reported; writes into a game folder stay beneath it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/os.h"

namespace tvl {
namespace {

class TempFolder {
 public:
  TempFolder() : path_(MakePrivateTempDir()) {}
  ~TempFolder() { RemoveTree(path_); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string Read(const std::string& path) {
  std::string data;
  if (!ReadHostFile(path, &data)) return "<missing>";
  return data;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The fault hook fails one named step with ENOSPC.
const char* g_failing_step = nullptr;
int FailStep(const char* step) { return g_failing_step && std::string(step) == g_failing_step ? ENOSPC : 0; }

struct FaultScope {
  explicit FaultScope(const char* step) {
    g_failing_step = step;
    SetWriteFaultHookForTest(FailStep);
  }
  ~FaultScope() {
    SetWriteFaultHookForTest(nullptr);
    g_failing_step = nullptr;
  }
};

// Every step of a replacement that can fail keeps the old content (only a
// failure to flush the folder comes after the rename: the new content is in
// place then, but the write is still reported as failed), and no temporary
// file is left beside it.
TEST(FileWriter, AFailedStepKeepsTheOldFileAndIsReported) {
  struct Case {
    const char* step;
    const char* after;
  };
  const Case cases[] = {
      {"open", "old content"}, {"write", "old content"}, {"sync", "old content"},
      {"rename", "old content"}, {"syncdir", "new content, longer than the old one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    TempFolder dir;
    GameFiles files(dir.path());
    ASSERT_TRUE(files.WriteAll("kidoku.dat", "old content"));
    ASSERT_TRUE(chmod((dir / "kidoku.dat").c_str(), 0640) == 0);
    {
      FaultScope fault(c.step);
      EXPECT_FALSE(files.WriteAll("kidoku.dat", "new content, longer than the old one"));
    }
    EXPECT_EQ(files.last_error(), std::strerror(ENOSPC));
    EXPECT_EQ(Read(dir / "kidoku.dat"), c.after);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"kidoku.dat"});
    struct stat st;
    ASSERT_EQ(stat((dir / "kidoku.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // the old file's permissions survive a replacement

    // The host-path writer is the same writer.
    std::string error;
    {
      FaultScope fault(c.step);
      EXPECT_FALSE(WriteHostFile(dir / "kidoku.dat", "third", &error));
    }
    EXPECT_EQ(error, std::strerror(ENOSPC));
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"kidoku.dat"});
    EXPECT_TRUE(files.WriteAll("kidoku.dat", "fine again"));
    EXPECT_EQ(files.last_error(), "");
    EXPECT_EQ(Read(dir / "kidoku.dat"), "fine again");
  }
}

TEST(FileWriter, NewFilesGetTheUsualPermissions) {
  TempFolder dir;
  const mode_t old_mask = umask(022);
  GameFiles files(dir.path());
  ASSERT_TRUE(files.WriteAll("new.dat", "x"));
  umask(old_mask);
  struct stat st;
  ASSERT_EQ(stat((dir / "new.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A real failure, not an injected one: a file-size limit stops the write
// part-way (as a full disk would) in a child process.
TEST(FileWriter, AFileSizeLimitKeepsTheOldFile) {
  TempFolder dir;
  GameFiles files(dir.path());
  ASSERT_TRUE(files.WriteAll("save.dat", "the old save"));
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    GameFiles child(dir.path());
    const bool ok = child.WriteAll("save.dat", std::string(1 << 20, 'n'));
    _exit(ok ? 1 : child.last_error() == std::strerror(EFBIG) ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write claimed success; 2: another error";
  EXPECT_EQ(Read(dir / "save.dat"), "the old save");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"save.dat"});
}

// A process killed at any moment of a large write leaves the old file or
// the new one, never a torn or empty file.
TEST(FileWriter, AKillDuringALargeWriteLeavesOldOrNew) {
  TempFolder dir;
  const size_t kSize = 8u << 20;
  const std::string a(kSize, 'a'), b(kSize, 'b');
  GameFiles files(dir.path());
  ASSERT_TRUE(files.WriteAll("big.dat", a));
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      GameFiles child(dir.path());
      bool told = false;
      for (int i = 0;; ++i) {
        if (!told) {
          told = true;
          (void)!write(ready[1], "x", 1);
        }
        child.WriteAll("big.dat", i % 2 ? a : b);
      }
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    usleep(static_cast<useconds_t>(3000 + round * 17000));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string now = Read(dir / "big.dat");
    ASSERT_EQ(now.size(), kSize);
    EXPECT_TRUE(now == a || now == b) << "torn file";
  }
}

TEST(FileWriter, AppendsStayAppendsAndReportFailures) {
  TempFolder dir;
  GameFiles files(dir.path());
  ASSERT_TRUE(files.Append("debuglog.txt", "one\n"));
  ASSERT_TRUE(files.Append("DEBUGLOG.TXT", "two\n"));
  {
    FaultScope fault("write");
    EXPECT_FALSE(files.Append("debuglog.txt", "three\n"));
  }
  EXPECT_EQ(files.last_error(), std::strerror(ENOSPC));
  EXPECT_EQ(Read(dir / "debuglog.txt").substr(0, 8), "one\ntwo\n");
  // Not a regular file: a FIFO without a reader is refused at once.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(files.Append("fifo", "x"));
  EXPECT_FALSE(files.WriteAll("fifo", "x"));
  EXPECT_EQ(files.last_error(), "not a regular file");
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
  EXPECT_FALSE(files.WriteAll("folder", "x"));

  std::string error;
  EXPECT_TRUE(AppendHostFile(dir / "trace.txt", "a", &error));
  {
    FaultScope fault("append");
    EXPECT_FALSE(AppendHostFile(dir / "trace.txt", "b", &error));
  }
  EXPECT_EQ(error, std::strerror(ENOSPC));
  EXPECT_EQ(Read(dir / "trace.txt"), "a");
}

// Host paths are the player's own choice: a linked file is replaced where it
// lies (the link stays), and a device is written straight through.
TEST(FileWriter, HostPathsFollowLinksAndWriteDevices) {
  TempFolder dir;
  ASSERT_TRUE(WriteHostFile(dir / "real.json", "old"));
  ASSERT_EQ(symlink("real.json", (dir / "link.json").c_str()), 0);
  ASSERT_TRUE(WriteHostFile(dir / "link.json", "new"));
  struct stat st;
  ASSERT_EQ(lstat((dir / "link.json").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Read(dir / "real.json"), "new");
  EXPECT_TRUE(WriteHostFile("/dev/null", "discarded"));
  std::string error;
  EXPECT_FALSE(WriteHostFile(dir.path(), "x", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(WriteHostFile(dir / "no/such/folder/x", "x", &error));
  EXPECT_EQ(error, std::strerror(ENOENT));
}

}  // namespace
}  // namespace tvl
