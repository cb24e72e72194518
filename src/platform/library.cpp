#include "platform/library.h"

#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>

#include "platform/files.h"

namespace tvl {
namespace {

// dlopen searches the system paths for a name without a slash.
std::string AsPath(std::string p) {
  if (p.find('/') == std::string::npos) p = "./" + p;
  return p;
}

std::string WithSoExtension(std::string_view name) {
  size_t slash = name.find_last_of("\\/");
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash) ||
      dot == (slash == std::string_view::npos ? 0 : slash + 1))
    return std::string(name) + ".so";
  return std::string(name.substr(0, dot)) + ".so";
}

// The real path of a file (symbolic links resolved), or "".
std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
  return real ? std::string(real.get()) : std::string();
}

bool Inside(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

// The file the dynamic linker loaded for a handle.
std::string LoadedPath(void* handle, const std::string& fallback) {
  struct link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && map->l_name[0]) {
    std::string real = RealPath(map->l_name);
    return real.empty() ? std::string(map->l_name) : real;
  }
  return fallback;
}

}  // namespace

void LibraryCache::Report(const std::string& line) {
  if (report) {
    report(line);
    return;
  }
  std::fprintf(stderr, "torvellan: %s\n", line.c_str());
  std::fflush(stderr);
}

void* LibraryCache::Symbol(void* handle, const char* entry) { return handle ? dlsym(handle, entry) : nullptr; }

std::string LibraryCache::PathOf(std::string_view library) const {
  for (const Slot& s : slots_)
    if (s.name == library) return s.path;
  return std::string();
}

LibraryCache::~LibraryCache() {
  for (auto it = slots_.rbegin(); it != slots_.rend(); ++it)
    if (it->handle) dlclose(it->handle);
}

std::vector<std::string> LibraryCache::Candidates(GameFiles& files, std::string_view library) {
  std::vector<std::string> out;
  if (library.empty()) return out;
  auto add = [&](std::string p) {
    for (const std::string& q : out)
      if (q == p) return;
    out.push_back(std::move(p));
  };
  std::string so = files.Resolve(WithSoExtension(library));
  if (!so.empty()) add(AsPath(so));
  std::string given = files.Resolve(library);
  if (!given.empty()) add(AsPath(given));
  if (library.find_first_of("/\\") == std::string_view::npos) add(std::string(library));
  return out;
}

void* LibraryCache::GetProc(GameFiles& files, std::string_view library, const char* entry) {
  for (const Slot& s : slots_)
    if (s.name == library) return s.handle ? dlsym(s.handle, entry) : nullptr;
  if (slots_.size() >= kSlots) return nullptr;
  void* handle = nullptr;
  std::string loaded;
  const std::string root = RealPath(files.root());
  const bool bare = library.find_first_of("/\\") == std::string_view::npos;
  for (const std::string& path : Candidates(files, library)) {
    const bool system_search = bare && path == library;
    if (!system_search) {
      // A file of the game folder: only while it really lies inside it.
      const std::string real = RealPath(path);
      if (real.empty()) continue;
      if (!Inside(real, root)) {
        Report("refusing plug-in library " + path + ": it leads to " + real + ", outside the game folder");
        continue;
      }
    }
    dlerror();
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle) {
      loaded = LoadedPath(handle, path);
      break;
    }
    // A bare name the system does not know is simply absent; a file that
    // exists and fails to load is worth a word.
    if (!system_search) {
      const char* why = dlerror();
      Report("cannot load plug-in library " + path + ": " + (why ? why : "unknown reason"));
    }
  }
  // The same file asked for under another spelling is the same library:
  // said and set up once.
  bool known = false;
  for (const Slot& s : slots_) known = known || (handle && s.handle == handle);
  slots_.push_back(Slot{std::string(library), handle, loaded});
  if (!handle) return nullptr;
  if (known) return dlsym(handle, entry);
  Report("loading plug-in library " + loaded);
  if (on_load) on_load(handle, slots_.back().name, loaded);
  return dlsym(handle, entry);
}

}  // namespace tvl
