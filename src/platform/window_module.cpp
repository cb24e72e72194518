/*
 * Finds the window module, a shared library, relative to the running program's own folder, loads
 * it and has it create the host. Only the first candidate path that is a regular file is tried; if
 * it fails to load, the next is not. Each failure sets *error and returns a default WindowHostPtr,
 * while success leaves *error untouched.
 */
#include "platform/window_module.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/signals.h"

namespace tvl {

namespace {

// The folder of the running program file, from /proc/self/exe.
std::string ProgramFolder() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  // readlink adds no terminating zero, so the length has to come from n.
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  // "/a/b/prog" gives "/a/b"; for "/prog" the slash is at 0 and one character is kept, giving "/",
  // since an empty result means failure to the caller.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::vector<std::string> WindowModuleCandidates() {
  const std::string dir = ProgramFolder();
  if (dir.empty()) return {};
  return {dir + "/" + kWindowModuleName, dir + "/../lib/torvellan/" + kWindowModuleName};
}

WindowHostPtr LoadWindowHost(std::string* error) {
  const std::vector<std::string> candidates = WindowModuleCandidates();
  std::string path;
  for (const std::string& c : candidates)
    if (IsFile(c)) {
      path = c;
      break;
    }
  if (path.empty()) {
    *error = std::string("the window module ") + kWindowModuleName + " is missing (looked for " +
             (candidates.empty() ? std::string("it next to the program") : candidates.front()) +
             (candidates.size() > 1 ? " and " + candidates[1] : std::string()) +
             "); reinstall it, or run with --headless";
    return WindowHostPtr();
  }
  // Kept loaded for the rest of the process: the host's code runs until exit.
  void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = ::dlerror();
    *error = "cannot load the window module " + path + ": " + (why ? why : "unknown error");
    return WindowHostPtr();
  }
  using Create = Host* (*)(int, ShutdownSignalState*);
  using Destroy = void (*)(Host*);
  // dlsym checks names only: these pointer types must match the module's definitions exactly.
  auto create = reinterpret_cast<Create>(::dlsym(lib, "TvlWindowModuleCreateHost"));
  auto destroy = reinterpret_cast<Destroy>(::dlsym(lib, "TvlWindowModuleDestroyHost"));
  if (!create || !destroy) {
    *error = "the window module " + path + " is not a Torvellan window module";
    return WindowHostPtr();
  }
  Host* host = create(kWindowModuleAbi, OwnShutdownSignalState());
  if (!host) {
    *error = "the window module " + path + " belongs to another version of Torvellan";
    return WindowHostPtr();
  }
  // The module that made the host also destroys it, so destroy is looked up before anything is
  // created.
  return WindowHostPtr(host, WindowHostDeleter{destroy});
}

}  // namespace tvl
