/*
 * Turns a Windows-style command string into an argument list, spawns a program from such a list,
 * and polls a process id until it ends or time runs out. The id StartProgram returns is what
 * WaitProgram takes. The headless flag is only stored and reported here: StartProgram does not
 * consult it, so the launch policy is left to callers.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

extern char** environ;

namespace tvl {

namespace {
std::atomic<bool> g_headless_launches{false};
}

void AllowHeadlessLaunches(bool allow) { g_headless_launches = allow; }
bool HeadlessLaunchesAllowed() { return g_headless_launches; }

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  const size_t n = line.size();
  for (;;) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      const char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      // The run is counted whole because its meaning depends on what follows. Three before a quote
      // give one backslash and a literal quote; two give one backslash and leave the quote for the
      // next turn, which toggles quoting.
      if (c == '\\') {
        size_t slashes = 0;
        while (i < n && line[i] == '\\') ++slashes, ++i;
        if (i < n && line[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2) {
            arg.push_back('"');
            ++i;
          }
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        // A doubled quote inside quotes is a literal quote.
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg.push_back(c);
      ++i;
    }
    // Reached for "" too, which gives an empty argument; an unclosed quote runs to the end of the
    // line.
    out.push_back(std::move(arg));
  }
  return out;
}

long StartProgram(const std::vector<std::string>& argv, const std::string& dir, std::string* error) {
  if (argv.empty() || argv[0].empty()) {
    if (error) *error = "no program named";
    return -1;
  }
  std::vector<char*> args;
  // The pointers borrow argv's strings, which outlive the spawn call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = -1;
  // The error comes back as the return value, not in errno.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    if (error) *error = std::strerror(rc);
    return -1;
  }
  return static_cast<long>(pid);
}

bool WaitProgram(long pid, int timeout_ms, int* exit_status) {
  // A failed start's -1 counts as ended and leaves *exit_status alone; waitpid would take it as
  // "any child".
  if (pid <= 0) return true;
  int waited = 0;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
    if (r == static_cast<pid_t>(pid)) {
      // Signal 9 gives 137.
      if (exit_status) *exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }
    if (r < 0 && errno != EINTR) {
      // Not our child (already reaped): treat it as ended.
      if (exit_status) *exit_status = 0;
      return true;
    }
    // Tested after waitpid, so a timeout of 0 still polls once. A timeout of 5 sleeps 2, 2 and 1
    // ms.
    if (waited >= timeout_ms) return false;
    const int step = timeout_ms - waited < 2 ? timeout_ms - waited : 2;
    timespec ts{0, static_cast<long>(step) * 1000000L};
    nanosleep(&ts, nullptr);
    waited += step;
  }
}

}  // namespace tvl
